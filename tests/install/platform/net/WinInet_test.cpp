// The emulated WinINet calls as the installer's code uses them, against the local test server.
#include "InternetTest.h"

#include <cstring>

namespace {

using wpxtest::HttpStep;

// Takes the length separately because a part points into the middle of the URL, where no zero ends
// it. A null pointer becomes "<null>" so that the comparison fails readably instead of
// constructing a string from null.
std::string part(const char *text, DWORD length) {
    return text != nullptr ? std::string(text, length) : std::string("<null>");
}

TEST(InternetCrackUrl, PartsAsPointersIntoTheUrl) {
    struct Case {
        const char *url;
        INTERNET_SCHEME scheme;
        INTERNET_PORT port;
        const char *host, *user, *password, *path, *extra;
    };
    // A port missing from the URL comes from the scheme (80, 443 or 21), and is 0 for a scheme
    // that is not known. The host keeps its case but loses the brackets of an IPv6 address, and
    // the extra part runs from the "?" through the fragment.
    const Case cases[] = {
        {"https://user:pw@Host.Example:8443/p/a.xml?x=1#f", INTERNET_SCHEME_HTTPS, 8443, "Host.Example",
         "user", "pw", "/p/a.xml", "?x=1#f"},
        {"http://h", INTERNET_SCHEME_HTTP, 80, "h", "", "", "", ""},
        {"HTTPS://h/x", INTERNET_SCHEME_HTTPS, 443, "h", "", "", "/x", ""},
        {"http://h?only=query", INTERNET_SCHEME_HTTP, 80, "h", "", "", "", "?only=query"},
        {"ftp://h/f", INTERNET_SCHEME_FTP, 21, "h", "", "", "/f", ""},
        {"http://[::1]:81/x", INTERNET_SCHEME_HTTP, 81, "::1", "", "", "/x", ""},
        {"other://h/x", INTERNET_SCHEME_UNKNOWN, 0, "h", "", "", "/x", ""},
    };
    for (const Case &c : cases) {
        URL_COMPONENTSA parts{};
        parts.dwStructSize = sizeof parts;
        // A null pointer with a nonzero length asks for a pointer into the URL. Left at zero, as
        // parts{} sets them, the lengths would ask for nothing and the parts would not be
        // reported.
        parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength = 1;
        parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
        ASSERT_TRUE(InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url << " " << GetLastError();
        EXPECT_EQ(c.scheme, parts.nScheme) << c.url;
        EXPECT_EQ(c.port, parts.nPort) << c.url;
        // A length of zero counts as an empty part whatever the pointer is, so the test does not
        // fix whether an absent part is null or points somewhere in the URL.
        auto text = [](const char *p, DWORD n) { return n == 0 ? std::string() : part(p, n); };
        EXPECT_EQ(c.host, text(parts.lpszHostName, parts.dwHostNameLength)) << c.url;
        EXPECT_EQ(c.user, text(parts.lpszUserName, parts.dwUserNameLength)) << c.url;
        EXPECT_EQ(c.password, text(parts.lpszPassword, parts.dwPasswordLength)) << c.url;
        EXPECT_EQ(c.path, text(parts.lpszUrlPath, parts.dwUrlPathLength)) << c.url;
        EXPECT_EQ(c.extra, text(parts.lpszExtraInfo, parts.dwExtraInfoLength)) << c.url;
    }
}

TEST(InternetCrackUrl, ErrorsAndCallerBuffers) {
    // Ports must lie in 1 to 65535, so 0 and 65536 both fail, as do a missing host and an unclosed
    // bracket. Only text without a scheme gets the error of its own.
    const std::pair<const char *, DWORD> bad[] = {
        {"no url", ERROR_INTERNET_UNRECOGNIZED_SCHEME}, {"http://h:0/", ERROR_INTERNET_INVALID_URL},
        {"http://h:abc/", ERROR_INTERNET_INVALID_URL},  {"http://h:65536/", ERROR_INTERNET_INVALID_URL},
        {"http:///path", ERROR_INTERNET_INVALID_URL},   {"http://[::1/", ERROR_INTERNET_INVALID_URL},
    };
    for (const auto &c : bad) {
        URL_COMPONENTSA parts{};
        parts.dwStructSize = sizeof parts;
        // The sentinel replaces whatever error the previous case left, so the check below passes
        // only if this call set the error itself.
        SetLastError(wpxtest::kLastErrorSentinel);
        EXPECT_FALSE(InternetCrackUrlA(c.first, 0, 0, &parts)) << c.first;
        EXPECT_EQ(c.second, GetLastError()) << c.first;
    }
    // A buffer of the caller receives a copy, or the size it would need.
    char host[8];
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    // With a buffer given, the length is its capacity on entry rather than a mere request for a
    // pointer.
    parts.dwHostNameLength = sizeof host;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(InternetCrackUrlA("http://longhost.test/", 0, 0, &parts));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    // "longhost.test" has 13 characters, and the size needed counts the terminating zero: 14.
    EXPECT_EQ(14u, parts.dwHostNameLength);
    EXPECT_TRUE(InternetCrackUrlA("http://short/ignored", 12, 0, &parts)); // only the first 12 characters
    EXPECT_STREQ("short", host);
    EXPECT_EQ(5u, parts.dwHostNameLength);
}

class WinInetTest : public InternetTest {
protected:
    WinInetTest() : InternetTest("svc.test") {}
    // Gives a header's value or "<error N>" as one string, so a table of cases can expect either.
    // The buffer works both ways: for HTTP_QUERY_CUSTOM it carries the header's name in, and the
    // value overwrites it. A null index asks for the first match.
    std::string query(HINTERNET request, DWORD level, const char *name = nullptr, DWORD *index = nullptr) {
        char buffer[512] = {};
        if (name != nullptr)
            std::strcpy(buffer, name);
        DWORD size = sizeof buffer;
        if (!HttpQueryInfoA(request, level, buffer, &size, index))
            return "<error " + std::to_string(GetLastError()) + ">";
        // Built from the size rather than up to the first zero, because a numeric query returns
        // raw bytes that may themselves be zero.
        return std::string(buffer, size);
    }
};

TEST_F(WinInetTest, HandleTypesAndStates) {
    HINTERNET session = keep(InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(HttpSendRequestA(session, nullptr, 0, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE), GetLastError());
    HINTERNET request = openRequest("/");
    DWORD got = 1;
    char byte;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(InternetReadFile(request, &byte, 1, &got));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE), GetLastError());
    // 12019 is ERROR_INTERNET_INCORRECT_HANDLE_STATE, the same refusal the read got: the request
    // was opened but not sent.
    EXPECT_EQ("<error 12019>", query(request, HTTP_QUERY_STATUS_CODE));

    // Not passed to keep(), since the test closes this handle itself and TearDown would close it a
    // second time.
    HINTERNET closed = InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    EXPECT_TRUE(InternetCloseHandle(closed));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(InternetCloseHandle(closed));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr,
              InternetConnectA(closed, "svc.test", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(WinInetTest, HeaderQueries) {
    // The two X-Dup headers differ in case on purpose: the index queries further down must find
    // both under one name.
    server.script("/h", {HttpStep()
                             .withReason("All Good")
                             .withHeader("X-Num", "42")
                             .withHeader("X-Big", "4294967296")
                             .withHeader("X-Text", "abc")
                             .withHeader("X-Dup", "one")
                             .withHeader("x-dup", "two")
                             .withBody("0123456789")});
    HINTERNET request = openRequest("/h");
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0)) << GetLastError();

    DWORD number = 0, size = sizeof number;
    ASSERT_TRUE(
        HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr));
    EXPECT_EQ(200u, number);
    EXPECT_EQ(4u, size);
    struct Case {
        DWORD level;
        const char *name;
        std::string expected;
    };
    // A numeric query yields a 32-bit value in little-endian order, so 42 comes back as the bytes
    // 2a 00 00 00. X-Big is 2^32, one more than fits. Error 12153 means a header that cannot be
    // read as a number, 12150 a header that is not there.
    const Case cases[] = {
        {HTTP_QUERY_STATUS_CODE, nullptr, "200"},
        {HTTP_QUERY_STATUS_TEXT, nullptr, "All Good"},
        {HTTP_QUERY_VERSION, nullptr, "HTTP/1.1"},
        {HTTP_QUERY_CONTENT_LENGTH, nullptr, "10"},
        {HTTP_QUERY_CUSTOM, "x-num", "42"},
        {HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_NUMBER, "X-Num", std::string("\x2a\0\0\0", 4)},
        {HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_NUMBER, "X-Big", "<error 12153>"}, // beyond 32 bits
        {HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_NUMBER, "X-Text", "<error 12153>"},
        {HTTP_QUERY_CUSTOM, "X-None", "<error 12150>"},
        {HTTP_QUERY_LOCATION, nullptr, "<error 12150>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, query(request, c.level, c.name)) << c.level << " " << (c.name ? c.name : "");

    std::string raw = query(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    EXPECT_EQ(0u, raw.find("HTTP/1.1 200 All Good\r\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("\r\nX-Num: 42\r\n")) << raw;
    // The block closes with an empty line, so the last "\r\n\r\n" starts exactly 4 characters
    // before the end.
    EXPECT_EQ(raw.size() - 4, raw.rfind("\r\n\r\n")) << raw;

    // Repeated headers by index; the index moves on.
    DWORD index = 0;
    // The index is read and written: 0 finds "one" and becomes 1, which finds "two", and the next
    // query has nothing left and reports 12150.
    EXPECT_EQ("one", query(request, HTTP_QUERY_CUSTOM, "X-Dup", &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ("two", query(request, HTTP_QUERY_CUSTOM, "X-Dup", &index));
    EXPECT_EQ("<error 12150>", query(request, HTTP_QUERY_CUSTOM, "X-Dup", &index));

    // Too small a buffer: the size needed, with the terminating zero.
    char small[4];
    size = sizeof small;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, small, &size, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    // "All Good" has 8 characters, 9 with the zero.
    EXPECT_EQ(9u, size);

    // The body in pieces of the size asked for, then 0 at its end.
    std::string body;
    std::vector<DWORD> pieces;
    for (;;) {
        char buffer[4];
        DWORD got = 0;
        // The end of the body is a successful read of 0 bytes, not a failure. The assertion also
        // leaves the test on a failed read, which would otherwise look like that end.
        ASSERT_TRUE(InternetReadFile(request, buffer, sizeof buffer, &got)) << GetLastError();
        // Recorded before the check for the end, so the final 0 is part of the sequence: 10 bytes
        // through a 4-byte buffer give 4, 4, 2, 0.
        pieces.push_back(got);
        if (got == 0)
            break;
        body.append(buffer, got);
    }
    EXPECT_EQ("0123456789", body);
    EXPECT_EQ((std::vector<DWORD>{4, 4, 2, 0}), pieces);
}

TEST_F(WinInetTest, RequestHeadersFollowTheCaller) {
    server.script("/r", {HttpStep()});
    // The null entry ends the list; the types before it are joined into one Accept header.
    LPCSTR accept[] = {"text/xml", "application/xml", nullptr};
    HINTERNET request = openRequest("/r", "orvupdate", accept, "POST");
    const char extra[] = "X-One: 1\r\nContent-Type: text/xml\r\n";
    char body[] = "<a/>";
    // A header length of -1 means the text ends at its zero. The body has no such form, so its 4
    // bytes are counted without the terminator.
    ASSERT_TRUE(HttpSendRequestA(request, extra, static_cast<DWORD>(-1), body, 4)) << GetLastError();
    wpxtest::RecordedRequest sent = server.requests().back();
    EXPECT_EQ("POST", sent.method);
    EXPECT_EQ("<a/>", sent.body);
    EXPECT_EQ("text/xml, application/xml", sent.header("Accept").value_or("<none>"));
    EXPECT_EQ("orvupdate", sent.header("User-Agent").value_or("<none>"));
    EXPECT_EQ("1", sent.header("X-One").value_or("<none>"));
    EXPECT_EQ("text/xml", sent.header("Content-Type").value_or("<none>"));

    // No agent and no accept types: neither header.
    HINTERNET bare = openRequest("/r", nullptr, nullptr, nullptr);
    ASSERT_TRUE(HttpSendRequestA(bare, nullptr, 0, nullptr, 0)) << GetLastError();
    sent = server.requests().back();
    EXPECT_EQ("GET", sent.method); // a null verb is GET
    EXPECT_FALSE(sent.header("Accept").has_value());
    EXPECT_FALSE(sent.header("User-Agent").has_value());
}

TEST_F(WinInetTest, ConnectedStateAndMessageTable) {
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(static_cast<DWORD>(INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED), flags);
    // Changes the profile while the test runs; the next call must already see it, and must write
    // the flags even though it returns false.
    machine().reprofile({{"Online", "0"}});
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(static_cast<DWORD>(INTERNET_CONNECTION_OFFLINE), flags);

    char text[256];
    // Both sources are named, so the module's table can supply the text. The length returned
    // leaves out the terminating zero but includes the line break that ends the message.
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, wpx::wininetModule(),
                       ERROR_INTERNET_NAME_NOT_RESOLVED, 0, text, sizeof text, nullptr);
    EXPECT_EQ("The server name or address could not be resolved\r\n", std::string(text, length));
    // The system's own table does not hold WinINet's texts.
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_NAME_NOT_RESOLVED, 0,
                                 text, sizeof text, nullptr));
}

} // namespace
