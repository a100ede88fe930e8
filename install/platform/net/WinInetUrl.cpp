// InternetCrackUrlA: splits "scheme://user:password@host:port/path?extra" into its parts.
#include "WinError.h"
#include "WinInet.h"
#include "WinMachineUtil.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

struct Scheme {
    const char *name;
    INTERNET_SCHEME number;
    INTERNET_PORT port;
};

const Scheme schemes[] = {
    {"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT},
    {"gopher", INTERNET_SCHEME_GOPHER, 70},
    {"file", INTERNET_SCHEME_FILE, 0},
    {"news", INTERNET_SCHEME_NEWS, 0},
    {"mailto", INTERNET_SCHEME_MAILTO, 0},
};

bool sameText(std::string_view a, const char *b) {
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (wpx::asciiLower(a[i]) != b[i])
            return false;
    return true;
}

// Hands one part to the caller as the record asks for it; false (ERROR_INSUFFICIENT_BUFFER set,
// the length raised to what is needed) when the caller's buffer is too small.
bool deliver(std::string_view part, LPSTR &pointer, DWORD &length) {
    if (length == 0 && pointer == nullptr)
        return true;
    if (pointer == nullptr) {
        pointer = const_cast<LPSTR>(part.data());
        length = static_cast<DWORD>(part.size());
        return true;
    }
    if (part.size() + 1 > length) {
        length = static_cast<DWORD>(part.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(pointer, part.data(), part.size());
    pointer[part.size()] = '\0';
    length = static_cast<DWORD>(part.size());
    return true;
}

struct Parts {
    std::string_view scheme, user, password, host, path, extra;
    INTERNET_SCHEME number = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
};

// The authority "user:password@host:port"; false with the Windows code set when it is malformed.
bool splitAuthority(std::string_view authority, Parts &parts) {
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        size_t colon = userInfo.find(':');
        parts.user = userInfo.substr(0, colon);
        if (colon != std::string_view::npos)
            parts.password = userInfo.substr(colon + 1);
        authority = authority.substr(at + 1);
    }
    size_t portColon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return wpx::failWith(ERROR_INTERNET_INVALID_URL);
        parts.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return wpx::failWith(ERROR_INTERNET_INVALID_URL);
            portColon = close + 1;
        }
    } else {
        portColon = authority.find(':');
        parts.host = authority.substr(0, portColon);
    }
    if (portColon != std::string_view::npos) {
        std::string_view digits = authority.substr(portColon + 1);
        if (digits.empty() || digits.size() > 5)
            return wpx::failWith(ERROR_INTERNET_INVALID_URL);
        unsigned port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return wpx::failWith(ERROR_INTERNET_INVALID_URL);
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port == 0 || port > 65535)
            return wpx::failWith(ERROR_INTERNET_INVALID_URL);
        parts.port = static_cast<INTERNET_PORT>(port);
    }
    return true;
}

bool split(std::string_view url, Parts &parts) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return wpx::failWith(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    parts.scheme = url.substr(0, colon);
    for (char c : parts.scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return wpx::failWith(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    for (const Scheme &known : schemes)
        if (sameText(parts.scheme, known.name)) {
            parts.number = known.number;
            parts.port = known.port;
        }
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        if (!splitAuthority(rest.substr(0, end), parts))
            return false;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if ((parts.number == INTERNET_SCHEME_HTTP || parts.number == INTERNET_SCHEME_HTTPS) &&
            parts.host.empty())
            return wpx::failWith(ERROR_INTERNET_INVALID_URL);
    }
    size_t extra = rest.find_first_of("?#");
    parts.path = rest.substr(0, extra);
    if (extra != std::string_view::npos)
        parts.extra = rest.substr(extra);
    return true;
}

} // namespace

BOOL InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSA lpUrlComponents) {
    if (lpszUrl == nullptr || lpUrlComponents == nullptr ||
        lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTSA) || dwFlags != 0)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    std::string_view url(lpszUrl, dwUrlLength != 0 ? dwUrlLength : std::strlen(lpszUrl));
    Parts parts;
    if (!split(url, parts))
        return FALSE;
    URL_COMPONENTSA &c = *lpUrlComponents;
    c.nScheme = parts.number;
    c.nPort = parts.port;
    bool delivered = deliver(parts.scheme, c.lpszScheme, c.dwSchemeLength);
    delivered = deliver(parts.host, c.lpszHostName, c.dwHostNameLength) && delivered;
    delivered = deliver(parts.user, c.lpszUserName, c.dwUserNameLength) && delivered;
    delivered = deliver(parts.password, c.lpszPassword, c.dwPasswordLength) && delivered;
    delivered = deliver(parts.path, c.lpszUrlPath, c.dwUrlPathLength) && delivered;
    delivered = deliver(parts.extra, c.lpszExtraInfo, c.dwExtraInfoLength) && delivered;
    return delivered ? TRUE : FALSE;
}
