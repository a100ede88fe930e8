// URL syntax test of URLMon.
#include "Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a table of texts through IsValidURL and compares the exact HRESULT. S_FALSE is a success
// code too, so a SUCCEEDED check could not tell a refused URL from an accepted one.
TEST(WinUrlMonTest, IsValidUrlAcceptsAbsoluteUrlsOnly) {
    struct Case {
        std::u16string url;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {u"https://dl.orviksoft.com/update/1.8.0/1.8.0_93-b27.xml", S_OK},
        {u"http://127.0.0.1:8080/a.msi", S_OK},
        {u"HTTPS://host", S_OK},
        {u"https://user@host:443/x?y#z", S_OK},
        {u"https://[::1]:8443/cfg.xml", S_OK},
        {u"file:///C:/cfg.xml", S_OK},
        {u"mailto:someone@example.com", S_OK},
        {u"notaurl", S_FALSE},
        {u"", S_FALSE},
        {u"://host/x", S_FALSE},
        {u"1http://host/", S_FALSE},
        {u"http:", S_FALSE},
        {u"http:host/path", S_FALSE},
        {u"https:///path", S_FALSE},
        {u"https://user@:443/", S_FALSE},
        {u"https://host/a b", S_FALSE},
        {u"ht tp://host/", S_FALSE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidURL(nullptr, c.url.c_str(), 0), c.expected)
            << std::string(c.url.begin(), c.url.end());
    // A null pointer is an argument error, while the empty string in the table is a valid argument
    // that is no URL and gives S_FALSE.
    EXPECT_EQ(IsValidURL(nullptr, nullptr, 0), E_INVALIDARG);
}

} // namespace
