// A local HTTP or HTTPS server on 127.0.0.1 for installer tests. Each path answers with a script of
// steps, one per request, the last step repeated; a path without a script answers 404. Every request
// is logged (method, target, headers, body). One request per connection ("Connection: close"); a
// request whose Content-Length cannot be read is logged and answered 400.
//
//   wpxtest::TestHttpServer server;                               // plain HTTP
//   server.script("/cfg.xml", {HttpStep().withStatus(503), HttpStep().withBody("<xml/>")});
//   machine().reprofile({{"HostMap", "dl.test=127.0.0.1"}});
//   ... request server.url("dl.test", "/cfg.xml") ...
//   EXPECT_EQ(server.requests().at(0).method, "GET");
//
//   wpxtest::TestCertificateAuthority ca;                         // HTTPS: the machine trusts ca
//   wpxtest::TestHttpServer tls(ca.issue({"dl.test"}));
#pragma once

#include "TestCertificates.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wpxtest {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One scripted answer, built with chained calls: HttpStep().withStatus(403).withReason("Denied").
struct HttpStep {
    int status = 200;
    std::string reason; // the status line's phrase; empty: the usual one for the status
    HttpHeaders headers;
    std::string body;
    // Content-Length announced instead of the body's size; a larger value makes a truncated body
    // (the connection closes after the bytes there are).
    long long announcedLength = -1;
    bool chunked = false;                    // no Content-Length: the body in chunked encoding
    std::chrono::milliseconds delay{0};      // silence before the status line
    bool held = false;                       // then more silence, until the server releases it
    size_t sliceSize = 0;                    // slow body: pieces of this size...
    std::chrono::milliseconds sliceDelay{0}; // ...with this pause before each

    HttpStep &withStatus(int value) { return status = value, *this; }
    HttpStep &withReason(std::string value) { return reason = std::move(value), *this; }
    HttpStep &withHeader(std::string name, std::string value) {
        return headers.emplace_back(std::move(name), std::move(value)), *this;
    }
    HttpStep &withBody(std::string value) { return body = std::move(value), *this; }
    HttpStep &announcing(long long length) { return announcedLength = length, *this; }
    HttpStep &inChunks() { return chunked = true, *this; }
    HttpStep &after(std::chrono::milliseconds silence) { return delay = silence, *this; }
    HttpStep &heldUntilReleased() { return held = true, *this; }
    HttpStep &inSlices(size_t size, std::chrono::milliseconds pause) {
        sliceSize = size;
        sliceDelay = pause;
        return *this;
    }
};

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string version;
    HttpHeaders headers;
    std::string body;
    // The first header of that name (without regard to case), or nothing.
    std::optional<std::string> header(const std::string &name) const;
};

class TestHttpServer {
public:
    // Plain HTTP.
    TestHttpServer();
    // HTTPS with that identity.
    explicit TestHttpServer(const TlsIdentity &identity);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    int port() const { return listenPort; }
    bool secure() const { return tls != nullptr; }
    // "<scheme>://<host>:<port><path>"
    std::string url(const std::string &host, const std::string &pathAndQuery) const;

    // The answers for a path (the target without its query), from the first step again.
    void script(const std::string &path, std::vector<HttpStep> steps);
    std::vector<RecordedRequest> requests() const;
    // Connections accepted so far.
    size_t connections() const;
    // Lets every held answer go, those waiting now and those to come.
    void release();

private:
    void start();
    void acceptLoop();
    void serve(int fd, size_t id);
    // Joins the workers that have served their connection.
    void joinFinishedWorkers();
    // The step for a request to path; for a HEAD request without the body (its length announced), so
    // that a large body is not copied for an answer that never sends it.
    HttpStep nextStep(const std::string &path, bool head);
    // Waits unless the server stops first; false when it stops.
    bool pause(std::chrono::milliseconds duration);
    // Waits until release() or the server stops; false when it stops.
    bool awaitRelease();

    void *tls = nullptr; // SSL_CTX *
    int listenFd = -1;
    int listenPort = 0;
    mutable std::mutex lock;
    std::condition_variable stopped;
    bool stopping = false;
    bool released = false;
    std::vector<std::pair<std::string, std::vector<HttpStep>>> scripts;
    std::vector<std::pair<std::string, size_t>> served; // steps used per path
    std::vector<RecordedRequest> log;
    size_t accepted = 0;
    std::vector<int> openFds;
    std::map<size_t, std::thread> workers; // by id
    size_t nextWorker = 0;
    std::vector<size_t> finishedWorkers;
    std::thread acceptor;
};

} // namespace wpxtest
