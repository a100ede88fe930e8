// One HTTP exchange on libcurl for a WinINet request handle: the request goes out when send() is
// called, which returns once the response headers are in; read() then streams the body. The body is
// buffered only up to a bound (the transfer pauses beyond it), so a large answer costs no memory
// until it is read. Not shared between threads.
#pragma once

#include "WinTypes.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace wpx {

struct HttpRequestSpec {
    std::string url;       // scheme://host[:port]/object
    std::string connectTo; // curl CONNECT_TO entry: the mapped address the host is reached at
    std::string address;   // that address: any other peer is refused
    std::string method;    // verb text
    std::string body;      // sent when not empty (and always for POST)
    bool hasUserAgent = false;
    std::string userAgent;
    std::vector<std::string> headers; // "Name: value" lines; "Name:" removes a header curl would add
    std::string caFile;               // empty: the host's default store
    std::chrono::nanoseconds connectTimeout{};
    std::chrono::nanoseconds idleTimeout{};
    // Once connected, fewer than stallMinimumBytes moved in any stallWindow of waiting for the peer
    // ends the exchange like the idle time-out. A zero window checks nothing.
    std::chrono::nanoseconds stallWindow{};
    int64_t stallMinimumBytes = 0;
};

struct HttpResponseHead {
    std::string version; // "HTTP/1.1"
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string raw; // status line and header lines, each ending in "\r\n"
};

class HttpTransfer {
public:
    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer &) = delete;
    HttpTransfer &operator=(const HttpTransfer &) = delete;

    // Sends the request (ending any earlier exchange) and waits for the final response head.
    // Returns ERROR_SUCCESS or the WinINet error code.
    DWORD send(const HttpRequestSpec &plan);
    bool hasResponse() const { return headComplete; }
    const HttpResponseHead &head() const { return response; }
    // Fills out[0..size) as far as the body goes; got = bytes stored. An error of the transfer is
    // returned only once every byte that arrived before it has been read.
    DWORD read(char *out, size_t size, size_t &got);
    // Waits until body bytes are there to read or the body has ended; count = bytes ready (0 at
    // the end). A failed transfer with nothing left to read gives its error.
    DWORD available(size_t &count);

private:
    using Clock = std::chrono::steady_clock;

    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static int onProgress(void *self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);
    static int onConnected(void *self, char *peerAddress, char *localAddress, int peerPort, int localPort);

    void detach();
    bool configure(const HttpRequestSpec &plan);
    // Runs the transfer until ready() holds or it ends (finished, with result set).
    template <class Ready> void drive(Ready ready);
    size_t buffered() const { return body.size() - bodyStart; }
    DWORD errorCode() const;

    void *easy = nullptr;        // CURL *
    void *multi = nullptr;       // CURLM *
    void *connectList = nullptr; // curl_slist *, kept for the transfer's lifetime
    void *headerList = nullptr;
    bool attached = false;
    bool headComplete = false;
    bool finished = false;
    bool paused = false;
    bool connected = false;
    int result = 0;           // CURLcode of a finished transfer
    DWORD failure = 0;        // a WinINet code decided here (time-out, refused peer), over result
    std::string expectedPeer; // the mapped address, in the form inet_ntop gives
    HttpResponseHead response;
    std::string body;
    size_t bodyStart = 0;
    int64_t seenDown = 0, seenUp = 0;
    Clock::time_point lastActivity;
    std::chrono::nanoseconds idleTimeout{};
    std::chrono::nanoseconds stallWindow{};
    int64_t stallMinimumBytes = 0;
    std::chrono::nanoseconds waitedInWindow{}; // time spent waiting for the peer in the current window
    int64_t bytesAtWindowStart = 0;
    // Whether the bytes moved in the window just completed were too few; starts the next window.
    bool stalledAfter(std::chrono::nanoseconds waited);
};

} // namespace wpx
