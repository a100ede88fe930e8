/*
 * Serves scripted answers over loopback sockets, one thread per connection. The acceptor thread
 * polls the listening socket, registers each new connection and starts a worker, which reads one
 * request, logs it, picks the next step for its path and writes the answer with the delays and
 * slices the step asks for. Tests, acceptor and workers share the scripts, log, descriptors and
 * thread table under `lock`; the condition variable `stopped` wakes waiting workers both for a
 * release and for shutdown. Workers report their id when done, and the acceptor or the destructor
 * joins them.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace wpxtest {

namespace {

// Tested before each read, so a head can pass it by up to one read buffer before the request is
// dropped.
constexpr size_t maxHeadSize = 64 * 1024;

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t\r");
    // Text of only blanks has no first character to keep and gives an empty string.
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

const char *usualReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One accepted connection, plain or TLS.
class Channel {
public:
    // Borrows the descriptor: `serve` closes it after the channel is gone. With a context, the TLS
    // handshake happens here and may block; if it fails, `ok()` is false and no request is read.
    Channel(int fd, SSL_CTX *context) : fd(fd) {
        if (context != nullptr) {
            ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1)
                failed = true;
        }
    }
    ~Channel() {
        if (ssl != nullptr) {
            // OpenSSL does not allow SSL_shutdown after a failed handshake.
            if (!failed)
                SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }
    bool ok() const { return !failed; }
    // Bytes read (0 at the end or on an error).
    size_t read(char *buffer, size_t size) {
        if (ssl != nullptr) {
            int got = SSL_read(ssl, buffer, static_cast<int>(size));
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
        ssize_t got = ::recv(fd, buffer, size, 0);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    bool write(const std::string &data) {
        size_t done = 0;
        while (done < data.size()) {
            // A send may take only part of the data, so the loop goes on from `done`. MSG_NOSIGNAL
            // covers plain sockets; SSL_write has no such flag and relies on `start` ignoring
            // SIGPIPE.
            long sent = ssl != nullptr
                            ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                            : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }

private:
    int fd;
    SSL *ssl = nullptr;
    bool failed = false;
};

// 256 MiB, or 268435456 bytes.
constexpr unsigned long long maxBodySize = 256ull << 20;

enum class Read { None, Whole, BadLength };

// The body length a Content-Length value gives: digits only, at most maxBodySize; nothing otherwise.
std::optional<size_t> bodyLength(const std::string &value) {
    // The largest 64-bit value has 20 digits. A 20-digit value beyond it makes strtoull return the
    // maximum, which the limit below still rejects. The digit test also keeps out signs and
    // spaces, which strtoull would accept.
    if (value.empty() || value.size() > 20 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long length = std::strtoull(value.c_str(), nullptr, 10);
    if (length > maxBodySize)
        return std::nullopt;
    return static_cast<size_t>(length);
}

// Reads one request (head and Content-Length body): None when the client sent none, BadLength when
// its length cannot be read (the head is in `request`, the body is not read).
Read readRequest(Channel &channel, RecordedRequest &request) {
    std::string data;
    char buffer[16384];
    size_t headEnd;
    // The blank line can arrive split over two reads, so the whole of `data` is searched again
    // after each one.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxHeadSize)
            return Read::None;
        size_t got = channel.read(buffer, sizeof buffer);
        if (got == 0)
            return Read::None;
        data.append(buffer, got);
    }
    std::string head = data.substr(0, headEnd);
    // One read can bring the start of the body along with the head; those bytes count towards the
    // length below.
    std::string rest = data.substr(headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t first = requestLine.find(' ');
    // The last space ends the target, so a target that contains spaces is recorded whole: "GET /a
    // b HTTP/1.1" gives "/a b". With a single space both searches find the same one, and the
    // request is dropped.
    size_t second = requestLine.rfind(' ');
    if (first == std::string::npos || second == first)
        return Read::None;
    request.method = requestLine.substr(0, first);
    request.target = requestLine.substr(first + 1, second - first - 1);
    request.version = requestLine.substr(second + 1);
    size_t start = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only the first colon separates name and value, so "Host: dl.test:8080" keeps its port. A
        // line without a colon is skipped.
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    // Without a Content-Length the body is taken to be empty.
    size_t length = 0;
    if (auto declared = request.header("Content-Length")) {
        const std::optional<size_t> readable = bodyLength(*declared);
        if (!readable)
            return Read::BadLength;
        length = *readable;
    }
    while (rest.size() < length) {
        size_t got = channel.read(buffer, sizeof buffer);
        // A client that stops early leaves a shorter body; the request is still logged and
        // answered.
        if (got == 0)
            break;
        rest.append(buffer, got);
    }
    // Bytes beyond the declared length are left out of the log.
    request.body = rest.substr(0, length);
    return Read::Whole;
}

// Frames a piece for chunked encoding, its size in hexadecimal: 26 bytes are announced as "1a".
// The piece must not be empty, since a chunk of size 0 ends the body.
std::string chunk(const std::string &piece) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return size + piece + "\r\n";
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string &name) const {
    for (const auto &entry : headers)
        if (lower(entry.first) == lower(name))
            return entry.second;
    return std::nullopt;
}

TestHttpServer::TestHttpServer() {
    start();
}

TestHttpServer::TestHttpServer(const TlsIdentity &identity) {
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    BIO *certificateBio =
        BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
    X509 *certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    // The context takes its own references to the certificate and key, so the local ones are freed
    // below whether or not this worked. The OpenSSL free functions accept null.
    bool ok = context != nullptr && certificate != nullptr && key != nullptr &&
              SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(context);
        throw std::runtime_error("test server: unusable TLS identity");
    }
    // Set before `start`, because the threads it begins read `tls` without the lock.
    tls = context;
    start();
}

void TestHttpServer::start() {
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test process
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; `getsockname` then reads it back. Servers
    // in parallel tests therefore do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 64) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    listenPort = ntohs(address.sin_port);
    // Started last, since the loop uses the listening socket at once.
    acceptor = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        // Shutting the sockets down wakes workers blocked on a client, and the notification below
        // wakes those in `pause` or `awaitRelease`. The flag is set under the lock so that no
        // waiter can miss it between its check and its sleep.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        for (int fd : openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    stopped.notify_all();
    // The acceptor goes first: once it has ended, nothing else changes `workers`. The lock is not
    // held here, because each worker needs it to finish.
    acceptor.join();
    for (auto &worker : workers)
        worker.second.join();
    ::close(listenFd);
    SSL_CTX_free(static_cast<SSL_CTX *>(tls));
}

std::string TestHttpServer::url(const std::string &host, const std::string &pathAndQuery) const {
    return std::string(secure() ? "https://" : "http://") + host + ":" + std::to_string(listenPort) +
           pathAndQuery;
}

void TestHttpServer::script(const std::string &path, std::vector<HttpStep> steps) {
    std::lock_guard<std::mutex> guard(lock);
    // Dropping the count makes a new script begin at its first step, even when the path has been
    // requested before.
    served.erase(std::remove_if(served.begin(), served.end(), [&](const auto &s) { return s.first == path; }),
                 served.end());
    for (auto &entry : scripts)
        if (entry.first == path) {
            entry.second = std::move(steps);
            return;
        }
    scripts.emplace_back(path, std::move(steps));
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(lock);
    // Returns a copy, so a test can examine it while workers go on logging.
    return log;
}

size_t TestHttpServer::connections() const {
    std::lock_guard<std::mutex> guard(lock);
    return accepted;
}

void TestHttpServer::release() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Stays set, so answers held later do not wait either.
        released = true;
    }
    stopped.notify_all();
}

bool TestHttpServer::awaitRelease() {
    std::unique_lock<std::mutex> guard(lock);
    // Shutdown wins over a release: with both set the result is false and no answer is sent.
    stopped.wait(guard, [this] { return stopping || released; });
    return !stopping;
}

bool TestHttpServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> guard(lock);
    // A `release` also wakes this wait, but the condition looks only at `stopping`, so the pause
    // runs its full time.
    return !stopped.wait_for(guard, duration, [this] { return stopping; });
}

HttpStep TestHttpServer::nextStep(const std::string &path, bool head) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto &entry : scripts) {
        // An empty script counts as none and falls through to the 404; the index below needs at
        // least one step.
        if (entry.first != path || entry.second.empty())
            continue;
        auto used =
            std::find_if(served.begin(), served.end(), [&](const auto &s) { return s.first == path; });
        if (used == served.end())
            used = served.insert(served.end(), {path, 0});
        // With two steps the index runs 0, 1, 1, and so on: the count keeps growing while `min`
        // holds it at the last step. The reference is valid only under the lock, as `script` may
        // replace the steps, so the caller gets a copy.
        const HttpStep &scripted = entry.second[std::min(used->second++, entry.second.size() - 1)];
        if (!head)
            return scripted;
        HttpStep step;
        step.status = scripted.status;
        step.reason = scripted.reason;
        step.headers = scripted.headers;
        // The body is left out of this step, so its size has to be announced explicitly or the
        // answer would claim a length of 0.
        step.announcedLength = scripted.announcedLength >= 0 ? scripted.announcedLength
                                                             : static_cast<long long>(scripted.body.size());
        step.chunked = scripted.chunked;
        step.delay = scripted.delay;
        step.held = scripted.held;
        return step;
    }
    HttpStep missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
}

void TestHttpServer::acceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping)
                return;
        }
        // The 50 ms limit lets the loop notice `stopping` when no client connects.
        pollfd waiting{listenFd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        // Called before the lock is taken below, since it takes the same one.
        joinFinishedWorkers();
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval limit{10, 0}; // a client that never sends must not hold the server's threads
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Held until the thread is in the table, so even a quick worker cannot reach its cleanup
        // before its descriptor and thread are registered.
        std::lock_guard<std::mutex> guard(lock);
        ++accepted;
        openFds.push_back(fd);
        const size_t id = nextWorker++;
        workers.emplace(id, std::thread([this, fd, id] { serve(fd, id); }));
    }
}

void TestHttpServer::joinFinishedWorkers() {
    // Finished threads are moved out under the lock and joined after it is released, so other
    // threads need not wait for the joins.
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t id : finishedWorkers) {
            // Found without a check: an id is reported only by a worker registered in the map, and
            // only this method erases entries.
            auto worker = workers.find(id);
            ended.push_back(std::move(worker->second));
            workers.erase(worker);
        }
        finishedWorkers.clear();
    }
    for (std::thread &worker : ended)
        worker.join();
}

void TestHttpServer::serve(int fd, size_t id) {
    {
        // The inner scope ends the channel before the descriptor is closed, because its destructor
        // may still send the TLS closing message.
        Channel channel(fd, static_cast<SSL_CTX *>(tls));
        RecordedRequest request;
        // A failed handshake or an incomplete head leaves no log entry and gets no answer, though
        // the connection has been counted.
        const Read read = channel.ok() ? readRequest(channel, request) : Read::None;
        if (read != Read::None) {
            {
                std::lock_guard<std::mutex> guard(lock);
                // Logged before the answer goes out, so a test that has received the answer finds
                // its request in the log.
                log.push_back(request);
            }
            bool head = request.method == "HEAD";
            HttpStep step;
            if (read == Read::BadLength) // answered without reading a body it cannot delimit
                step = HttpStep().withStatus(400).withBody("unreadable Content-Length");
            else
                step = nextStep(request.target.substr(0, request.target.find('?')), head);
            // The delay comes first, then the hold. If the server stops during either, the
            // connection closes without an answer.
            if (pause(step.delay) && (!step.held || awaitRelease())) {
                std::string answer = "HTTP/1.1 " + std::to_string(step.status) + " " +
                                     (step.reason.empty() ? usualReason(step.status) : step.reason) + "\r\n";
                for (const auto &header : step.headers)
                    answer += header.first + ": " + header.second + "\r\n";
                if (step.chunked)
                    answer += "Transfer-Encoding: chunked\r\n";
                else
                    answer +=
                        "Content-Length: " +
                        std::to_string(step.announcedLength >= 0 ? step.announcedLength
                                                                 : static_cast<long long>(step.body.size())) +
                        "\r\n";
                answer += "Connection: close\r\n\r\n";
                bool open = channel.write(answer);
                if (!head) {
                    // An unsliced body is one piece as large as itself; the minimum of 1 keeps the
                    // step from being 0. Ten bytes in slices of 4 go out as 4, 4 and 2, each after
                    // its own pause.
                    size_t slice =
                        step.sliceSize > 0 ? step.sliceSize : std::max<size_t>(step.body.size(), 1);
                    for (size_t at = 0; open && at < step.body.size(); at += slice) {
                        if (step.sliceSize > 0 && !pause(step.sliceDelay))
                            break;
                        if (!step.chunked && at == 0 && slice >= step.body.size()) {
                            open = channel.write(step.body); // the whole body at once, not a copy of it
                            // Still advances `at` by the slice, which ends the loop.
                            continue;
                        }
                        std::string piece = step.body.substr(at, slice);
                        open = channel.write(step.chunked ? chunk(piece) : piece);
                    }
                    // The zero-size chunk marks the end of a chunked body; a HEAD answer has no
                    // body and skips it.
                    if (open && step.chunked)
                        channel.write("0\r\n\r\n");
                }
            }
        }
    }
    // The descriptor leaves the list before it is closed, under one lock, so the destructor cannot
    // shut down a number that the system has already given to another socket.
    std::lock_guard<std::mutex> guard(lock);
    openFds.erase(std::remove(openFds.begin(), openFds.end(), fd), openFds.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    finishedWorkers.push_back(id); // joined by the acceptor, so that threads do not pile up
}

} // namespace wpxtest
