// HttpConnection: one HTTP(S) request over WinINet, its response, and the two network probes.
#include "common/NetUtils.h"

#include "common/Logger.h"
#include "common/WpxError.h"

#include <cstring>
#include <tuple>

// The constructor copies this value, so a change reaches only connections created afterwards.
std::string defaultUserAgent = "orvik_installer";

namespace {

// 1048576 bytes. saveToBuffer tests both the announced length and the bytes received against it,
// and a body of exactly this size still passes.
constexpr long long maxContentSize = 1024 * 1024;
// Plain-http root of the maker's public web site, asked when the system reports no connection.
const char *const connectivityProbeUrl = "http://www.orviksoft.com/";

// Send and dialog flags as the installer passes them: filter for errors, change options, generate data.
constexpr DWORD errorDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                   FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

const char *verbText(HttpConnection::Method method) {
    switch (method) {
    case HttpConnection::GET:
        return "GET";
    case HttpConnection::POST:
        return "POST";
    case HttpConnection::HEAD:
        return "HEAD";
    }
    return nullptr;
}

// The pointers from InternetCrackUrl lead into the URL itself and have no zero after the part, so
// the length decides where it ends. A part that is absent gives an empty string.
std::string urlPart(const char *text, DWORD length) {
    return text != nullptr ? std::string(text, length) : std::string();
}

// Keeps the error's own type inside WpxError. The line is a parameter because __LINE__ used here
// would name this function and not the place of the failure.
template <class E> [[noreturn]] void raise(const E &error, const char *function, int line) {
    throw WpxError<E>(error, SourceLocation{__FILE__, function, line});
}

[[noreturn]] void raiseNetworkError(const char *text, DWORD code, const char *function, int line) {
    raise(HttpConnection::network_error(text, static_cast<int>(code)), function, line);
}

} // namespace

namespace HandleGuards {

void closeInternetHandle(HINTERNET handle) {
    if (handle != nullptr)
        InternetCloseHandle(handle);
}

} // namespace HandleGuards

// The texts for WinINet's own error codes are in wininet's message table, so that module is passed
// to the formatter. The number is kept too, for callers that need to tell errors apart.
HttpConnection::network_error::network_error(const std::string &text, int error)
    : exception(text + ": " + formatSystemError(static_cast<DWORD>(error), wpx::wininetModule())),
      error(error) {}

HttpConnection::http_error::http_error(int status)
    : exception("Http error, status: " + std::to_string(status)), status(status) {}

// A negative size stands for a total that is not known, as when saveToBuffer gives up in the
// middle of a body.
HttpConnection::content_is_too_big::content_is_too_big(long long size)
    : exception("Content size exceeds maximum size (1 MB), size is " +
                (size < 0 ? std::string("unknown") : std::to_string(size) + " bytes")) {}

HttpConnection::HttpConnection(const std::string &url) : url(url), userAgent(defaultUserAgent) {}

// connect refuses an http URL unless this flag is set.
HttpConnection &HttpConnection::allowHttp() {
    httpAllowed = true;
    return *this;
}

// Governs both dialogs: the one after a failed send and the one after status 401 or 407.
HttpConnection &HttpConnection::setInteractive(bool value) {
    interactive = value;
    return *this;
}

HttpConnection &HttpConnection::setMethod(Method value) {
    method = value;
    return *this;
}

HttpConnection &HttpConnection::setUserAgent(const std::string &value) {
    userAgent = value;
    return *this;
}

// Copies the bytes, so the caller may free them at once. Null or a size of 0 or less removes a
// body set earlier.
HttpConnection &HttpConnection::setRequestBody(const char *data, int size) {
    if (data == nullptr || size <= 0)
        body.clear();
    else
        body.assign(data, data + size);
    return *this;
}

// Sends the request. A failure may be shown to the user when interactive; when the dialog asks for
// the request to be sent again (or has supplied a client certificate), it is sent once more, so the
// caller gets either a response with a status or an error.
void HttpConnection::sendRequest(HINTERNET request) const {
    // Shared by both attempts so that the second one carries the same body. The cast is there
    // because the parameter is not const.
    auto send = [&] {
        return HttpSendRequestA(request, nullptr, 0, body.empty() ? nullptr : const_cast<char *>(body.data()),
                                static_cast<DWORD>(body.size())) != FALSE;
    };
    if (send())
        return;
    // Read before any other call, since later API calls can overwrite the thread's last error.
    DWORD error = GetLastError();
    if (interactive) {
        DWORD answer = InternetErrorDlg(GetDesktopWindow(), request, error, errorDialogFlags, nullptr);
        bool again = answer == ERROR_INTERNET_FORCE_RETRY ||
                     (answer == ERROR_SUCCESS && error == ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED);
        if (again) {
            if (send())
                return;
            // The second failure replaces the first in the exception, and no further dialog
            // follows.
            error = GetLastError();
        }
    }
    raiseNetworkError("HttpSendRequest failed", error, "HttpConnection::connect", __LINE__);
}

// Checks the URL, opens the internet, connection and request handles, sends the request and hands
// the handles to the returned Response. With checkStatus a status other than 200 throws; without
// it the caller gets the response whatever its status and must look for itself.
HttpConnection::Response HttpConnection::connect(bool checkStatus) {
    static const char *const function = "HttpConnection::connect";
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    // A length of 1 with a null pointer asks InternetCrackUrl to return a pointer into the URL and
    // the real length. Parts left at 0 would not be returned.
    parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength = 1;
    parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts))
        raiseNetworkError("InternetCrackUrl failed", GetLastError(), function, __LINE__);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        raise(exception("Invalid scheme"), function, __LINE__);
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && !httpAllowed)
        raise(exception("Http is disabled"), function, __LINE__);

    std::string host = urlPart(parts.lpszHostName, parts.dwHostNameLength);
    std::string user = urlPart(parts.lpszUserName, parts.dwUserNameLength);
    std::string password = urlPart(parts.lpszPassword, parts.dwPasswordLength);
    // A request needs a path, so an empty one becomes "/". The query comes back separately and is
    // joined on again: "/a" and "?b=1" give "/a?b=1".
    std::string object = parts.dwUrlPathLength > 0 ? urlPart(parts.lpszUrlPath, parts.dwUrlPathLength) : "/";
    object += urlPart(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    // Destroyed in reverse order on a throw: request, connection, internet.
    OwnedInternetHandle internet(
        InternetOpenA(userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (internet.get() == nullptr)
        raiseNetworkError("InternetOpen failed", GetLastError(), function, __LINE__);
    // The port comes from the URL or, when it names none, from the scheme's default. User and
    // password are empty strings when the URL has none.
    OwnedInternetHandle connection(InternetConnectA(internet.get(), host.c_str(), parts.nPort, user.c_str(),
                                                    password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.get() == nullptr)
        raiseNetworkError("InternetConnect failed", GetLastError(), function, __LINE__);
    LPCSTR acceptTypes[] = {"*/*", nullptr};
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI;
    // TLS is switched on by this flag; using the https port alone would not do it.
    if (secure)
        flags |= INTERNET_FLAG_SECURE;
    OwnedInternetHandle request(HttpOpenRequestA(connection.get(), verbText(method), object.c_str(), nullptr,
                                                 nullptr, acceptTypes, flags, 0));
    if (request.get() == nullptr)
        raiseNetworkError("HttpOpenRequest failed", GetLastError(), function, __LINE__);

    sendRequest(request.get());

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    // The number flag makes WinINet write a DWORD instead of digits as text, which is why a plain
    // DWORD can be the buffer.
    if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                        nullptr))
        raiseNetworkError("cannot get response status code", GetLastError(), function, __LINE__);
    // These statuses come with a send that succeeded, so sendRequest has not seen them and the
    // dialog is raised here.
    if ((status == 401 || status == 407) && interactive)
        InternetErrorDlg(GetDesktopWindow(), request.get(), ERROR_INTERNET_INCORRECT_PASSWORD,
                         errorDialogFlags, nullptr);

    // release empties the three local holders, so each handle has one owner and the Response
    // closes them from here on, also when a check below throws.
    Response response(internet.release(), true, connection.release(), true, request.release(), true);
    if (checkStatus) {
        // -1 stands for a status that cannot be read and ends as http_error(-1). Other success
        // codes, such as 204, are refused as well.
        int checked = response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, -1);
        if (checked != 200) {
            // A 403 can have many causes; the status text picks out this one and gives it an error
            // type of its own.
            if (checked == 403 &&
                response.getStringHeaderValue(HTTP_QUERY_STATUS_TEXT, "").find("Export Denied") !=
                    std::string::npos)
                raise(export_compliance_error(), function, __LINE__);
            raise(http_error(checked), function, __LINE__);
        }
    }
    return response;
}

HttpConnection::Response::Response(HINTERNET internetHandle, bool ownsInternet, HINTERNET connectionHandle,
                                   bool ownsConnection, HINTERNET requestHandle, bool ownsRequest)
    : internet(internetHandle, ownsInternet), connection(connectionHandle, ownsConnection),
      request(requestHandle, ownsRequest) {}

// Closes the handles held so far from the innermost outwards, as the request was opened from the
// connection and the connection from the internet handle. Without the self test, an assignment to
// itself would close the handles it is meant to keep.
HttpConnection::Response &HttpConnection::Response::operator=(Response &&other) noexcept {
    if (this != &other) {
        request.close();
        connection.close();
        internet.close();
        internet = std::move(other.internet);
        connection = std::move(other.connection);
        request = std::move(other.request);
    }
    return *this;
}

// buffer serves both ways: for HTTP_QUERY_CUSTOM it carries the header's name in, and on success
// it holds the value, cut to its exact length without a closing zero. On failure its content is of
// no use and the reason is logged.
bool HttpConnection::Response::getHeaderValue(std::vector<char> &buffer, DWORD infoLevel,
                                              const char *name) const {
    auto putName = [&] {
        if (name == nullptr)
            return;
        size_t size = std::strlen(name) + 1;
        if (buffer.size() < size)
            buffer.resize(size);
        std::memcpy(buffer.data(), name, size);
    };
    // size goes in as the room available and comes back as the length of the value or, when the
    // room was too small, as the bytes needed.
    auto query = [&] {
        DWORD size = static_cast<DWORD>(buffer.size());
        bool ok = HttpQueryInfoA(request.get(), infoLevel, buffer.data(), &size, nullptr) != FALSE;
        return std::make_pair(ok, size);
    };
    putName();
    auto [ok, size] = query();
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // A text query that starts with an empty buffer gets its size from the first call. "Export
    // Denied" needs 14 bytes with its zero, and the resize after the second call cuts the buffer
    // to 13.
    if (!ok && error == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        // The name has to be written again because the buffer is also the output area and may no
        // longer hold it.
        putName();
        std::tie(ok, size) = query();
        error = ok ? ERROR_SUCCESS : GetLastError();
    }
    if (ok) {
        buffer.resize(size);
        return true;
    }
    WPX_LOG(Logger::ERROR_LEVEL, "HttpConnection::Response::getHeaderValue",
            "Cannot get header value (" + std::to_string(infoLevel) +
                (name != nullptr ? std::string(", name=") + name : std::string()) +
                "): " + formatSystemError(error, wpx::wininetModule()));
    return false;
}

int HttpConnection::Response::getIntHeaderValue(DWORD infoLevel, int defaultValue) const {
    std::vector<char> buffer(sizeof(int));
    if (!getHeaderValue(buffer, infoLevel | HTTP_QUERY_FLAG_NUMBER, nullptr))
        return defaultValue;
    // Guards the copy below, which reads exactly sizeof(int) bytes.
    if (buffer.size() != sizeof(int)) {
        WPX_LOG(Logger::ERROR_LEVEL, "HttpConnection::Response::getIntHeaderValue",
                "getHeaderValue(" + std::to_string(infoLevel) +
                    ") returned unexpected size: " + std::to_string(buffer.size()));
        return defaultValue;
    }
    int value = 0;
    // Copied bytewise because a char buffer may not be read through an int pointer.
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

std::string HttpConnection::Response::getStringHeaderValue(DWORD infoLevel,
                                                           const std::string &defaultValue) const {
    std::vector<char> buffer;
    if (!getHeaderValue(buffer, infoLevel, nullptr))
        return defaultValue;
    // Built from the range, as the buffer has no closing zero to stop at.
    return std::string(buffer.begin(), buffer.end());
}

std::string HttpConnection::Response::getCustomHeaderValue(const std::string &name,
                                                           const std::string &defaultValue) const {
    // Starts with room for the name; getHeaderValue adds the byte for its zero, so a name of 4
    // characters gets 5 bytes.
    std::vector<char> buffer(name.size());
    if (!getHeaderValue(buffer, HTTP_QUERY_CUSTOM, name.c_str()))
        return defaultValue;
    return std::string(buffer.begin(), buffer.end());
}

// May return fewer bytes than asked for; 0 means the end of the body. Callers must offer at least
// one byte of room, or the result looks like the end.
DWORD HttpConnection::Response::readContent(char *buffer, DWORD size) {
    DWORD got = 0;
    if (!InternetReadFile(request.get(), buffer, size, &got))
        raiseNetworkError("InternetReadFile failed", GetLastError(), "HttpConnection::Response::readContent",
                          __LINE__);
    return got;
}

void HttpConnection::Response::saveToBuffer(std::vector<char> &out) {
    static const char *const function = "HttpConnection::Response::saveToBuffer";
    // -1 when the server sends no length, as with chunked bodies. A length above 2147483647 also
    // turns negative in the int, and then the limit inside the loop applies.
    int length = getIntHeaderValue(HTTP_QUERY_CONTENT_LENGTH, -1);
    if (length > maxContentSize)
        raise(content_is_too_big(length), function, __LINE__);
    // The extra 1024 bytes spare a body of the announced length any growth: 5000 bytes get a
    // buffer of 6024, and after the last byte 1024 are free, enough for the read that returns 0.
    out.resize(length < 0 ? 65536 : static_cast<size_t>(length) + 1024);
    size_t total = 0;
    while (DWORD got = readContent(out.data() + total, static_cast<DWORD>(out.size() - total))) {
        total += got;
        // Checked again while reading because the length may be absent or wrong. On this throw,
        // out still holds what was read so far and unused space.
        if (static_cast<long long>(total) > maxContentSize)
            raise(content_is_too_big(-1), function, __LINE__);
        // Keeps room for the next read. With 64600 bytes in a buffer of 65536, 936 are free, so it
        // grows to 80984.
        if (out.size() - total < 1000)
            out.resize(total + 16384);
    }
    out.resize(total);
}

std::string HttpConnection::Response::saveToString() {
    std::vector<char> buffer;
    saveToBuffer(buffer);
    return std::string(buffer.begin(), buffer.end());
}

namespace NetUtils {

bool isConnected() {
    DWORD flags = 0;
    // The configured bit can be set even when the system is offline at the moment, and it is taken
    // as connected. The probe below runs only when both tests fail.
    if (InternetGetConnectedState(&flags, 0) || (flags & INTERNET_CONNECTION_CONFIGURED) != 0)
        return true;
    try {
        // HEAD fetches the headers without a body, and no dialog may appear. connect gets false so
        // that a 407 comes back as a status and not as an exception.
        HttpConnection::Response response = HttpConnection(connectivityProbeUrl)
                                                .allowHttp()
                                                .setInteractive(false)
                                                .setMethod(HttpConnection::HEAD)
                                                .connect(false);
        int status = response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, -1);
        // A 407 comes from a proxy that answered, which is proof enough of a working network.
        return status == 200 || status == 407;
    } catch (const std::exception &e) {
        WPX_LOG(Logger::INFO_LEVEL, "NetUtils::isConnected", std::string("not connected: ") + e.what());
        return false;
    }
}

// Turns the outcome of a HEAD request into one of the kResource codes. Standard exceptions end
// here, so a malformed URL yields kResourceRequestFailed just as a failed connection does.
int isResourceReachable(const std::string &url, bool interactive) {
    int result = kResourceReachable;
    std::string reason;
    try {
        int status = -1;
        {
            // The inner block ends the response's life, so its handles are closed before the
            // status is judged.
            HttpConnection::Response response = HttpConnection(url)
                                                    .allowHttp()
                                                    .setInteractive(interactive)
                                                    .setMethod(HttpConnection::HEAD)
                                                    .connect(false);
            status = response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, -1);
        }
        if (status == 200) {
            result = kResourceReachable;
        } else if (status == 407) {
            result = kResourceProxyAuthRequired;
            reason = "ProxyAuthRequired";
        } else if (status == 400 || status == 404) {
            result = kResourceNotFound;
            reason = "NotFound";
        } else {
            // Takes the remaining statuses, 401, 403 and 500 among them, and also -1 for one that
            // could not be read.
            result = kResourceOtherStatus;
            reason = "HttpError (" + std::to_string(status) + ")";
        }
    } catch (const std::exception &e) {
        result = kResourceRequestFailed;
        reason = e.what();
    }
    if (result != kResourceReachable)
        WPX_LOG(Logger::WARNING_LEVEL, "NetUtils::isResourceReachable", "Resource is unreachable: " + reason);
    return result;
}

} // namespace NetUtils
