// WinINet handles (session, connection, request) and the calls on them. Requests are carried out by
// wpx::HttpTransfer; this file decides what is sent and where, and answers header queries.
#include "WinInet.h"

#include "WinError.h"
#include "WinInetTransfer.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinState.h"
#include "WinTime.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Machine-time limits (the profile's time scale applies).
constexpr DWORD connectTimeoutMs = 60000;
constexpr DWORD idleTimeoutMs = 30000;
// A transfer that moves fewer bytes than this in the window is stalled, even if never quite silent:
// a download at less than a kibibyte per second would hold a silent run for hours.
constexpr DWORD stallWindowMs = 60000;
// 61440 bytes over the 60000 ms window is 1024 bytes per second; changing either constant alone
// changes the rate below which a transfer counts as stalled.
constexpr int64_t stallMinimumBytes = 60 * 1024;

} // namespace

// Sessions, connections and requests: the objects of the process's internet handle table
// (wpx::Process), apart from the kernel handles.
struct wpx::InternetObject {
    // Makes the type polymorphic, which the dynamic_pointer_cast in findObject requires.
    virtual ~InternetObject() = default;
};

namespace {

using wpx::InternetObject;

struct Session : InternetObject {
    // Unset when the caller passed a null agent, which is kept apart from an empty string:
    // describe passes the difference on as hasUserAgent.
    std::optional<std::string> agent;
};

// Holds a copy of the session's agent, not a link to the session, so closing the session's handle
// leaves the connection usable.
struct Connection : InternetObject {
    std::optional<std::string> agent;
    std::string host;
    INTERNET_PORT port = 0;
};

// Agent, host and port are copies from the connection, so a request does not depend on its parent
// handles. HttpOpenRequestA fills the fields before the handle is given out; after that the calls
// work on the transfer, under the lock.
struct Request : InternetObject {
    std::optional<std::string> agent;
    std::string host;
    INTERNET_PORT port = 0;
    std::string verb;
    std::string object;
    std::optional<std::string> accept;
    DWORD flags = 0;
    std::unique_ptr<wpx::HttpTransfer> transfer;
    std::mutex lock; // one call at a time on a request
};

// Puts the object into the process's handle table. A 0 from the table becomes a null handle with
// ERROR_NOT_ENOUGH_MEMORY, and success clears the last error.
HINTERNET registerObject(std::shared_ptr<InternetObject> object) {
    wpx::Process &self = wpx::process();
    uintptr_t handle;
    {
        std::lock_guard<std::mutex> guard(self.internetLock);
        handle = self.internet.add(object); // a copy: when the table is full, `object` goes after the lock
    }
    SetLastError(handle == 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS);
    return reinterpret_cast<HINTERNET>(handle);
}

// The object behind a handle of type T; null with the last error set otherwise.
template <class T> std::shared_ptr<T> findObject(HINTERNET handle) {
    // The shared pointer is copied under the table lock, so the object stays alive for the caller
    // even if another thread closes the handle right afterwards. The lock is dropped before any
    // work on the object.
    std::shared_ptr<InternetObject> object;
    {
        wpx::Process &self = wpx::process();
        std::lock_guard<std::mutex> guard(self.internetLock);
        if (auto *found = self.internet.find(reinterpret_cast<uintptr_t>(handle)))
            object = *found;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Tells a live handle of the wrong kind from an unknown one: a session handle given to
    // HttpSendRequestA ends here, not with ERROR_INVALID_HANDLE.
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return typed;
}

// Where the host map sends a host: an IP literal and, when given, a port replacing the URL's.
struct MappedHost {
    std::string address;
    // 0 means that the map gave no port; describe then keeps the request's port.
    int port = 0;
};

// inet_pton parses numeric addresses and looks up no names, so a host name is refused. The 16
// bytes are the size of an IPv6 address, the larger of the two.
bool isAddress(const std::string &text) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// "address", "address:port", "[v6]" or "[v6]:port"; nothing when malformed.
std::optional<MappedHost> parseTarget(const std::string &target) {
    MappedHost mapped;
    std::string port;
    if (!target.empty() && target.front() == '[') {
        size_t close = target.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        mapped.address = target.substr(1, close - 1);
        if (close + 1 < target.size()) {
            if (target[close + 1] != ':')
                return std::nullopt;
            port = target.substr(close + 2);
        }
    } else if (std::count(target.begin(), target.end(), ':') == 1) {
        // Exactly one colon separates address and port. An unbracketed IPv6 address has at least
        // two, so it goes whole to the branch below and needs the bracketed form to carry a port.
        size_t colon = target.find(':');
        mapped.address = target.substr(0, colon);
        port = target.substr(colon + 1);
    } else {
        mapped.address = target;
    }
    if (!isAddress(mapped.address))
        return std::nullopt;
    if (!port.empty()) {
        // At most five digits keeps std::stoi within int; the range check below then refuses
        // values such as 0 and 70000.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        mapped.port = std::stoi(port);
        if (mapped.port < 1 || mapped.port > 65535)
            return std::nullopt;
    }
    return mapped;
}

// The profile's HostMap entry for a host (names compared without regard to case).
std::optional<MappedHost> lookUpHost(const std::string &host) {
    // The value is a comma-separated list of name=target entries; entries without an equals sign
    // or a name are passed over. The first entry with the host's name decides: if its target is
    // malformed, the result is nothing and later entries are not tried.
    std::string map = wpx::profileValue("HostMap");
    size_t start = 0;
    while (start <= map.size()) {
        size_t end = map.find(',', start);
        std::string entry = map.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            const std::string name = wpx::trimmed(entry.substr(0, equals), " \t");
            const std::string target = wpx::trimmed(entry.substr(equals + 1), " \t");
            if (!name.empty() && wpx::asciiLower(name) == wpx::asciiLower(host))
                return parseTarget(target);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string hostForUrl(const std::string &host) {
    // A colon in the host marks an IPv6 literal, which needs brackets so that its colons are not
    // read as the start of a port.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Extra request headers "Name: value\r\n..." as separate lines.
std::vector<std::string> splitHeaders(LPCSTR headers, DWORD length) {
    std::vector<std::string> lines;
    if (headers == nullptr)
        return lines;
    // A length of -1 means text that ends at its NUL; any other length is taken as the exact
    // count.
    std::string text(headers, length == static_cast<DWORD>(-1) ? std::strlen(headers) : length);
    size_t start = 0;
    while (start < text.size()) {
        // Splitting at either character leaves an empty piece between CR and LF. It has no colon,
        // so the test below drops it, and a bare LF works as a line end too.
        size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find(':') != std::string::npos)
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

bool namesHeader(const std::vector<std::string> &lines, const std::string &name) {
    for (const std::string &line : lines)
        if (wpx::asciiLower(line.substr(0, line.find(':'))) == wpx::asciiLower(name))
            return true;
    return false;
}

// Turns a request and its mapped target into the plan for one send. The URL keeps the host the
// program asked for, while address and connectTo carry the mapped one, so the map changes where
// the connection goes and not what is requested.
wpx::HttpRequestSpec describe(const Request &request, const MappedHost &mapped,
                              const std::vector<std::string> &extra, std::string body) {
    bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
    // Port 0 stands for the default of the scheme: 443 with INTERNET_FLAG_SECURE, 80 without.
    int port = request.port != 0 ? request.port
                                 : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    std::string object =
        request.object.empty() || request.object.front() != '/' ? "/" + request.object : request.object;

    wpx::HttpRequestSpec plan;
    plan.url = std::string(secure ? "https://" : "http://") + hostForUrl(request.host) + ":" +
               std::to_string(port) + object;
    plan.address = mapped.address;
    // Requested host and port, then the host and port to connect to, in curl's connect-to form. A
    // request on port 443 mapped to port 8443 pairs 443 with 8443; with no mapped port it pairs
    // 443 with 443.
    plan.connectTo = hostForUrl(request.host) + ":" + std::to_string(port) + ":" +
                     hostForUrl(mapped.address) + ":" + std::to_string(mapped.port != 0 ? mapped.port : port);
    plan.method = request.verb;
    plan.body = std::move(body);
    plan.hasUserAgent = request.agent.has_value();
    plan.userAgent = request.agent.value_or("");
    // A header with nothing after its colon tells curl to leave out the one it would add itself,
    // so a request without accept types does not get curl's default.
    plan.headers.push_back(request.accept ? "Accept: " + *request.accept : "Accept:");
    // curl's own additions that WinINet does not make, unless the caller sends them.
    for (const char *name : {"Content-Type", "Expect"})
        if (!namesHeader(extra, name))
            plan.headers.push_back(std::string(name) + ":");
    plan.headers.insert(plan.headers.end(), extra.begin(), extra.end());
    plan.caFile = wpx::profileValue("CaFile");
    plan.connectTimeout = wpx::realDuration(connectTimeoutMs);
    plan.idleTimeout = wpx::realDuration(idleTimeoutMs);
    plan.stallWindow = wpx::realDuration(stallWindowMs);
    plan.stallMinimumBytes = stallMinimumBytes;
    return plan;
}

// Copies a text result the way HttpQueryInfoA hands it out.
BOOL deliverText(const std::string &text, LPVOID buffer, LPDWORD length) {
    // The size asked for counts the terminating NUL, the size delivered does not: for "200" a null
    // or short buffer gets 4 in *length, and a successful copy reports 3.
    if (buffer == nullptr || *length < text.size() + 1) {
        *length = static_cast<DWORD>(text.size() + 1);
        return wpx::failWith(ERROR_INSUFFICIENT_BUFFER);
    }
    // Copied by size and not as a C string, because the HTTP_QUERY_RAW_HEADERS text has NULs
    // inside.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<DWORD>(text.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL deliverNumber(const std::string &text, LPVOID buffer, LPDWORD length) {
    const std::string digits = wpx::trimmed(text, " \t");
    // Ten digits are enough for the largest DWORD, 4294967295, and cannot overflow std::stoull. A
    // larger ten-digit value, such as 4294967296, is caught by the next check.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return wpx::failWith(ERROR_HTTP_INVALID_HEADER);
    unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull)
        return wpx::failWith(ERROR_HTTP_INVALID_HEADER);
    // Checked after the value, so text that is not a number gives ERROR_HTTP_INVALID_HEADER
    // whatever the buffer's size.
    if (buffer == nullptr || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        return wpx::failWith(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD number = static_cast<DWORD>(value);
    std::memcpy(buffer, &number, sizeof number);
    *length = sizeof(DWORD);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

const char *headerNameOfLevel(DWORD level) {
    switch (level) {
    case HTTP_QUERY_CONTENT_TYPE:
        return "Content-Type";
    case HTTP_QUERY_CONTENT_LENGTH:
        return "Content-Length";
    case HTTP_QUERY_DATE:
        return "Date";
    case HTTP_QUERY_LAST_MODIFIED:
        return "Last-Modified";
    case HTTP_QUERY_CONTENT_ENCODING:
        return "Content-Encoding";
    case HTTP_QUERY_LOCATION:
        return "Location";
    case HTTP_QUERY_SERVER:
        return "Server";
    default:
        return nullptr;
    }
}

// Guards the handler kept inside dialogHandler; it is taken before that function is called.
std::mutex dialogLock;
wpx::InternetErrorDialogHandler &dialogHandler() {
    static wpx::InternetErrorDialogHandler handler;
    return handler;
}

} // namespace

// The proxy and flag arguments are ignored: with INTERNET_OPEN_TYPE_PROXY, too, the session holds
// nothing but the agent.
HINTERNET InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR, LPCSTR, DWORD) {
    if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT &&
        dwAccessType != INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    wpx::wininetModule(); // the message table is there before the first error
    auto session = std::make_shared<Session>();
    if (lpszAgent != nullptr)
        session->agent = lpszAgent;
    return registerObject(session);
}

// Makes no contact with the server; it checks its arguments and records host and port. A host that
// the map does not name therefore fails at HttpSendRequestA, not here.
HINTERNET InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName, INTERNET_PORT nServerPort, LPCSTR,
                           LPCSTR, DWORD dwService, DWORD, DWORD_PTR) {
    auto session = findObject<Session>(hInternet);
    if (!session)
        return nullptr;
    if (lpszServerName == nullptr || lpszServerName[0] == '\0') {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    if (dwService != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>();
    connection->agent = session->agent;
    connection->host = lpszServerName;
    connection->port = nServerPort;
    return registerObject(connection);
}

HINTERNET HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName, LPCSTR, LPCSTR,
                           LPCSTR *lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR) {
    auto connection = findObject<Connection>(hConnect);
    if (!connection)
        return nullptr;
    auto request = std::make_shared<Request>();
    request->agent = connection->agent;
    request->host = connection->host;
    request->port = connection->port;
    // A null or empty verb means GET. A null object name becomes a slash, while an empty or
    // relative one is kept here and gets its leading slash in describe.
    request->verb = lpszVerb != nullptr && lpszVerb[0] != '\0' ? lpszVerb : "GET";
    request->object = lpszObjectName != nullptr ? lpszObjectName : "/";
    request->flags = dwFlags;
    if (lplpszAcceptTypes != nullptr && lplpszAcceptTypes[0] != nullptr) {
        std::string accept;
        // The array ends with a null pointer; text/html and image/png are joined as "text/html,
        // image/png".
        for (LPCSTR *type = lplpszAcceptTypes; *type != nullptr; ++type)
            accept += (accept.empty() ? "" : ", ") + std::string(*type);
        request->accept = accept;
    }
    // Made here and not at the send, so that a read or query that comes first has a transfer to
    // ask for hasResponse and does not meet a null pointer.
    request->transfer = std::make_unique<wpx::HttpTransfer>();
    return registerObject(request);
}

BOOL HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                      DWORD dwOptionalLength) {
    auto request = findObject<Request>(hRequest);
    if (!request)
        return FALSE;
    // Declared after request, so it is released first: the mutex is unlocked before the last
    // reference to the request can go, even if the handle was closed meanwhile. The other calls on
    // a request keep this order.
    std::lock_guard<std::mutex> guard(request->lock);
    // Fail closed: an offline machine, or a host the map does not name, is never contacted.
    std::optional<MappedHost> mapped = lookUpHost(request->host);
    // An offline machine, an unlisted host and a malformed map target all look to the program like
    // a name that does not resolve.
    if (wpx::profileInt("Online", 1) == 0 || !mapped)
        return wpx::failWith(ERROR_INTERNET_NAME_NOT_RESOLVED);
    std::string body;
    if (lpOptional != nullptr && dwOptionalLength > 0)
        body.assign(static_cast<const char *>(lpOptional), dwOptionalLength);
    DWORD code = request->transfer->send(
        describe(*request, *mapped, splitHeaders(lpszHeaders, dwHeadersLength), std::move(body)));
    if (code != ERROR_SUCCESS)
        return wpx::failWith(code);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                    LPDWORD lpdwIndex) {
    auto request = findObject<Request>(hRequest);
    if (!request)
        return FALSE;
    if (lpdwBufferLength == nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(request->lock);
    if (!request->transfer->hasResponse())
        return wpx::failWith(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    DWORD modifiers = dwInfoLevel & HTTP_QUERY_MODIFIER_FLAGS_MASK;
    DWORD level = dwInfoLevel & HTTP_QUERY_HEADER_MASK;
    // HTTP_QUERY_FLAG_NUMBER is the one modifier handled; a query with another, such as
    // HTTP_QUERY_FLAG_SYSTEMTIME, is refused and not answered as text.
    if ((modifiers & ~static_cast<DWORD>(HTTP_QUERY_FLAG_NUMBER)) != 0)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    const wpx::HttpResponseHead &head = request->transfer->head();
    // Which occurrence of a repeated header to return, counted from 0. Fixed values such as the
    // status code do not depend on it.
    DWORD wanted = lpdwIndex != nullptr ? *lpdwIndex : 0;

    std::optional<std::string> value;
    switch (level) {
    case HTTP_QUERY_STATUS_CODE:
        value = std::to_string(head.status);
        break;
    case HTTP_QUERY_STATUS_TEXT:
        value = head.reason;
        break;
    case HTTP_QUERY_VERSION:
        value = head.version;
        break;
    case HTTP_QUERY_RAW_HEADERS_CRLF:
        value = head.raw + "\r\n";
        break;
    case HTTP_QUERY_RAW_HEADERS: {
        // Each CRLF becomes a NUL, and the terminator from deliverText adds the closing one: lines
        // A and B come out as A, NUL, B, NUL, NUL.
        std::string raw;
        for (size_t start = 0; start < head.raw.size();) {
            size_t end = head.raw.find("\r\n", start);
            raw += head.raw.substr(start, end - start) + '\0';
            start = end + 2;
        }
        value = raw;
        break;
    }
    default: {
        std::string name;
        if (level == HTTP_QUERY_CUSTOM) {
            if (lpBuffer == nullptr)
                return wpx::failWith(ERROR_INVALID_PARAMETER);
            // In a custom query the buffer brings the header's name in and takes the value out, so
            // the name is copied before anything is written. strnlen stops at the buffer's length
            // when there is no NUL.
            const char *text = static_cast<const char *>(lpBuffer);
            name.assign(text, strnlen(text, *lpdwBufferLength));
        } else if (const char *known = headerNameOfLevel(level)) {
            name = known;
        } else {
            return wpx::failWith(ERROR_HTTP_HEADER_NOT_FOUND);
        }
        DWORD seen = 0;
        // The count grows on a name match alone, since && skips it for other headers. With wanted
        // 1 and two Set-Cookie headers, the first compares 0 with 1 and is passed over; the second
        // compares 1 with 1 and is taken.
        for (const auto &header : head.headers)
            if (wpx::asciiLower(header.first) == wpx::asciiLower(name) && seen++ == wanted) {
                value = header.second;
                break;
            }
    }
    }
    if (!value)
        return wpx::failWith(ERROR_HTTP_HEADER_NOT_FOUND);
    BOOL ok = modifiers & HTTP_QUERY_FLAG_NUMBER ? deliverNumber(*value, lpBuffer, lpdwBufferLength)
                                                 : deliverText(*value, lpBuffer, lpdwBufferLength);
    // Moves on after success alone, so a call that failed for a short buffer can be repeated for
    // the same header. A loop over a repeated header ends with ERROR_HTTP_HEADER_NOT_FOUND.
    if (ok && lpdwIndex != nullptr)
        *lpdwIndex = wanted + 1;
    return ok;
}

BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead) {
    auto request = findObject<Request>(hFile);
    if (!request)
        return FALSE;
    if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead > 0))
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    *lpdwNumberOfBytesRead = 0;
    std::lock_guard<std::mutex> guard(request->lock);
    if (!request->transfer->hasResponse())
        return wpx::failWith(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // Handed to the caller even when the read fails, so bytes counted before an error are reported
    // along with it.
    size_t got = 0;
    DWORD code = request->transfer->read(static_cast<char *>(lpBuffer), dwNumberOfBytesToRead, got);
    *lpdwNumberOfBytesRead = static_cast<DWORD>(got);
    if (code != ERROR_SUCCESS)
        return wpx::failWith(code);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD dwFlags,
                                DWORD_PTR dwContext) {
    auto request = findObject<Request>(hFile);
    if (!request)
        return FALSE;
    if (lpdwNumberOfBytesAvailable == nullptr || dwFlags != 0 || dwContext != 0)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    *lpdwNumberOfBytesAvailable = 0;
    std::lock_guard<std::mutex> guard(request->lock);
    if (!request->transfer->hasResponse())
        return wpx::failWith(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    size_t count = 0;
    // The count is a size_t, which can be wider than a DWORD; the limit below reports 4294967295
    // for a larger count and not its low 32 bits.
    DWORD code = request->transfer->available(count);
    if (code != ERROR_SUCCESS)
        return wpx::failWith(code);
    *lpdwNumberOfBytesAvailable = static_cast<DWORD>(std::min<size_t>(count, 0xFFFFFFFFu));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Takes all three kinds of handle. A call still running on the object in another thread has its
// own reference, and the object then lives until that call returns.
BOOL InternetCloseHandle(HINTERNET hInternet) {
    std::shared_ptr<InternetObject> object;
    {
        wpx::Process &self = wpx::process();
        std::lock_guard<std::mutex> guard(self.internetLock);
        if (!self.internet.remove(reinterpret_cast<uintptr_t>(hInternet), &object))
            return wpx::failWith(ERROR_INVALID_HANDLE);
    }
    object.reset(); // a request's transfer ends here, outside the table lock
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Reads the same Online value, with the same default of 1, as HttpSendRequestA, so a machine
// reported offline also fails its sends.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
    bool online = wpx::profileInt("Online", 1) != 0;
    if (lpdwFlags != nullptr)
        *lpdwFlags =
            online ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : INTERNET_CONNECTION_OFFLINE;
    return online ? TRUE : FALSE;
}

DWORD InternetErrorDlg(HWND hWnd, HINTERNET hRequest, DWORD dwError, DWORD dwFlags, LPVOID *) {
    // Copied under the lock but called after its release: a handler that calls
    // setInternetErrorDialogHandler would otherwise block on the lock. With no handler set, the
    // answer is ERROR_CANCELLED.
    wpx::InternetErrorDialogHandler handler;
    {
        std::lock_guard<std::mutex> guard(dialogLock);
        handler = dialogHandler();
    }
    return handler ? handler(hWnd, hRequest, dwError, dwFlags) : static_cast<DWORD>(ERROR_CANCELLED);
}

namespace wpx {

// Replaces the handler for the whole process; an empty one brings back the ERROR_CANCELLED answer.
// An InternetErrorDlg call that has already copied the old handler finishes with it.
void setInternetErrorDialogHandler(InternetErrorDialogHandler handler) {
    std::lock_guard<std::mutex> guard(dialogLock);
    dialogHandler() = std::move(handler);
}

} // namespace wpx
