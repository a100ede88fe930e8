#include "WinUrlMon.h"

#include "WinError.h"
#include "WinMachineUtil.h"

#include <string>

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The host part of an authority: after any user information, before a port.
std::u16string hostOf(const std::u16string &authority) {
    std::u16string host =
        authority.substr(authority.rfind(u'@') == std::u16string::npos ? 0 : authority.rfind(u'@') + 1);
    if (!host.empty() && host.front() == u'[')
        return host.find(u']') == std::u16string::npos ? std::u16string() : host;
    return host.substr(0, host.find(u':'));
}

} // namespace

HRESULT IsValidURL(IBindCtx *, LPCWSTR szURL, DWORD) {
    if (szURL == nullptr)
        return E_INVALIDARG;
    const std::u16string url(szURL);
    const size_t colon = url.find(u':');
    if (colon == std::u16string::npos || colon == 0 || !isAsciiLetter(url[0]))
        return S_FALSE;
    for (size_t i = 1; i < colon; ++i)
        if (!isSchemeChar(url[i]))
            return S_FALSE;
    const std::u16string rest = url.substr(colon + 1);
    if (rest.empty())
        return S_FALSE;
    for (char16_t c : rest)
        if (c <= u' ' || c == 0x7F)
            return S_FALSE;
    const std::u16string scheme = wpx::asciiLower(url.substr(0, colon));
    const bool file = scheme == u"file";
    if (scheme != u"http" && scheme != u"https" && scheme != u"ftp" && !file)
        return S_OK;
    if (rest.compare(0, 2, u"//") != 0)
        return S_FALSE;
    const std::u16string authority = rest.substr(2, rest.find_first_of(u"/?#", 2) - 2);
    return (file || !hostOf(authority).empty()) ? S_OK : S_FALSE;
}
