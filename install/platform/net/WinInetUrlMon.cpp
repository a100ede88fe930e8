// URLDownloadToFileA: one GET over the WinINet calls of this machine, the body written to a file
// that is removed again when the download does not complete.
#include "WinError.h"
#include "WinFile.h"
#include "WinInet.h"

#include <string>
#include <vector>

namespace {

struct InternetHandle {
    HINTERNET handle = nullptr;
    ~InternetHandle() {
        if (handle != nullptr)
            InternetCloseHandle(handle);
    }
};

// The request for url, sent and answered with 200; null otherwise.
bool sendGet(const char *url, InternetHandle &session, InternetHandle &connection, InternetHandle &request) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url, 0, 0, &parts))
        return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return false;
    std::string host(parts.lpszHostName, parts.dwHostNameLength);
    std::string object = std::string(parts.lpszUrlPath, parts.dwUrlPathLength) +
                         std::string(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty() || object.front() != '/')
        object = std::string(1, '/') + object;
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;
    session.handle =
        InternetOpenA("Mozilla/4.0 (compatible; URLMon)", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session.handle == nullptr)
        return false;
    connection.handle = InternetConnectA(session.handle, host.c_str(), parts.nPort, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0);
    if (connection.handle == nullptr)
        return false;
    request.handle =
        HttpOpenRequestA(connection.handle, "GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0);
    if (request.handle == nullptr || !HttpSendRequestA(request.handle, nullptr, 0, nullptr, 0))
        return false;
    DWORD status = 0;
    DWORD size = sizeof status;
    return HttpQueryInfoA(request.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                          nullptr) &&
           status == 200;
}

bool copyBody(HINTERNET request, HANDLE file) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got))
            return false;
        if (got == 0)
            return true;
        DWORD written = 0;
        if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got)
            return false;
    }
}

} // namespace

HRESULT URLDownloadToFileA(IUnknown *, LPCSTR szURL, LPCSTR szFileName, DWORD, void *) {
    if (szURL == nullptr || szURL[0] == '\0' || szFileName == nullptr || szFileName[0] == '\0')
        return E_INVALIDARG;
    InternetHandle session, connection, request;
    if (!sendGet(szURL, session, connection, request))
        return INET_E_DOWNLOAD_FAILURE;
    HANDLE file =
        CreateFileA(szFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return INET_E_DOWNLOAD_FAILURE;
    bool complete = copyBody(request.handle, file);
    CloseHandle(file);
    if (!complete) {
        DeleteFileA(szFileName);
        return INET_E_DOWNLOAD_FAILURE;
    }
    return S_OK;
}
