// The installer's HTTP client for single requests (HttpConnection) and the connectivity and
// reachability probes built on it (NetUtils). Every failure of a request is an exception of the
// HttpConnection error family, wrapped in WpxError with the place of the throw.
#pragma once

#include "Windows.h"
#include "common/HandleGuards.h"

#include <stdexcept>
#include <string>
#include <vector>

// The user agent of every new connection.
extern std::string defaultUserAgent;

namespace HandleGuards {
void closeInternetHandle(HINTERNET handle); // skips null
} // namespace HandleGuards

using OwnedInternetHandle = OwnedResource<HINTERNET, HandleGuards::closeInternetHandle>;

class HttpConnection {
public:
    enum Method { GET = 0, POST = 1, HEAD = 2 };

    class exception : public std::runtime_error {
    public:
        explicit exception(const std::string &text) : std::runtime_error(text) {}
    };

    // "<text>: system error <code> (<WinINet's text for it>)"
    class network_error : public exception {
    public:
        network_error(const std::string &text, int error);
        int getError() const { return error; }

    private:
        int error;
    };

    // "Http error, status: <status>"
    class http_error : public exception {
    public:
        explicit http_error(int status);
        int getStatus() const { return status; }

    private:
        int status;
    };

    // A 403 whose status text says "Export Denied".
    class export_compliance_error : public http_error {
    public:
        export_compliance_error() : http_error(403) {}
    };

    // "Content size exceeds maximum size (1 MB), size is <size> bytes" ("unknown" when negative)
    class content_is_too_big : public exception {
    public:
        explicit content_is_too_big(long long size);
    };

    // The three WinINet handles of a performed request; closes the request, then the connection, then
    // the internet handle, each when owned.
    class Response {
    public:
        Response(HINTERNET internet, bool ownsInternet, HINTERNET connection, bool ownsConnection,
                 HINTERNET request, bool ownsRequest);
        Response(Response &&other) noexcept = default;
        Response &operator=(Response &&other) noexcept;
        Response(const Response &) = delete;
        Response &operator=(const Response &) = delete;
        ~Response() = default;

        // One query; on success the buffer holds exactly the bytes returned. With a name (custom
        // headers) the name is passed in the buffer. Failures are logged, never thrown.
        bool getHeaderValue(std::vector<char> &buffer, DWORD infoLevel, const char *name) const;
        int getIntHeaderValue(DWORD infoLevel, int defaultValue) const;
        std::string getStringHeaderValue(DWORD infoLevel, const std::string &defaultValue) const;
        std::string getCustomHeaderValue(const std::string &name, const std::string &defaultValue) const;
        // Bytes read by one InternetReadFile; 0 at the end of the body.
        DWORD readContent(char *buffer, DWORD size);
        // The whole body, refused beyond 1 MB.
        void saveToBuffer(std::vector<char> &out);
        std::string saveToString();

    private:
        // Declared in opening order: destroyed request first.
        OwnedInternetHandle internet;
        OwnedInternetHandle connection;
        OwnedInternetHandle request;
    };

    explicit HttpConnection(const std::string &url);

    HttpConnection &allowHttp();
    HttpConnection &setInteractive(bool interactive);
    HttpConnection &setMethod(Method method);
    HttpConnection &setUserAgent(const std::string &userAgent);
    HttpConnection &setRequestBody(const char *data, int size);

    // Performs the request; with checkStatus any status but 200 is thrown as http_error (or
    // export_compliance_error).
    Response connect(bool checkStatus);

private:
    void sendRequest(HINTERNET request) const;

    std::string url;
    bool httpAllowed = false;
    bool interactive = false;
    Method method = GET;
    std::string userAgent;
    std::vector<char> body;
};

namespace NetUtils {

// Whether the machine is online: the system says so, or a probe of the maker's web site answers.
bool isConnected();

// isResourceReachable's answers: the HEAD request got 200; 407; 400 or 404; no answer (the request
// failed); any other status.
constexpr int kResourceReachable = 0;
constexpr int kResourceProxyAuthRequired = 1;
constexpr int kResourceNotFound = 2;
constexpr int kResourceRequestFailed = 3;
constexpr int kResourceOtherStatus = 4;
// One of the answers above, after a HEAD request of the URL; every answer but the first is logged.
int isResourceReachable(const std::string &url, bool interactive);

} // namespace NetUtils
