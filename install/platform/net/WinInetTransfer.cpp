// HTTP exchanges of WinINet request handles on libcurl's multi interface, so that the caller drives
// the transfer: headers on send, the body as it is read.
#include "WinInetTransfer.h"

#include "WinError.h"
#include "WinInetError.h"
#include "WinMachineUtil.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

// Runs one HTTP exchange at a time on a curl handle, on the thread of whoever calls. send() resets
// the state, configures curl and drives the transfer until the response head is complete; read()
// and available() drive it further when the body buffer is empty. Curl's callbacks run inside
// those calls and fill the response, the buffer and the activity clock. The end of an exchange is
// kept in finished, result and failure, which errorCode() turns into a WinINet code. The assertion
// guards onProgress, which is declared with int64_t while curl calls it with curl_off_t.
static_assert(std::is_same_v<curl_off_t, int64_t>, "progress callback signature");

namespace {

// Body bytes held for the reader before the transfer pauses.
constexpr size_t bodyHighWater = 256 * 1024;
// Longest single wait inside the transfer loop, so time-outs are checked often enough.
constexpr std::chrono::milliseconds pollSlice(50);

void initialiseCurl() {
    static std::once_flag once;
    // curl's global set-up has to precede the first handle, and call_once keeps threads that build
    // their first transfers together from running it twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An address in one canonical text form, or "" when it is not an IP literal.
std::string canonicalAddress(const std::string &address) {
    unsigned char bytes[16];
    char text[INET6_ADDRSTRLEN];
    // Parsing and printing again makes different spellings comparable: "0:0:0:0:0:0:0:1" and "::1"
    // both come out as "::1". The buffers are sized for IPv6, the larger of the two forms.
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1)
        return inet_ntop(AF_INET, bytes, text, sizeof text) ? text : "";
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1)
        return inet_ntop(AF_INET6, bytes, text, sizeof text) ? text : "";
    return "";
}

} // namespace

namespace wpx {

HttpTransfer::HttpTransfer() {
    initialiseCurl();
    // Either handle may come back null; a constructor has no return value for that, so send()
    // reports it as ERROR_NOT_ENOUGH_MEMORY.
    easy = curl_easy_init();
    multi = curl_multi_init();
}

HttpTransfer::~HttpTransfer() {
    // The easy handle must leave the multi handle before either is cleaned up. The lists go last
    // because curl keeps pointers to them instead of copies.
    detach();
    if (easy != nullptr)
        curl_easy_cleanup(static_cast<CURL *>(easy));
    if (multi != nullptr)
        curl_multi_cleanup(static_cast<CURLM *>(multi));
    curl_slist_free_all(static_cast<curl_slist *>(connectList));
    curl_slist_free_all(static_cast<curl_slist *>(headerList));
}

// May be called repeatedly, as attached guards the removal. The easy handle, the response and the
// buffered body survive, so the rest of the body can still be read and errorCode() can still query
// curl.
void HttpTransfer::detach() {
    if (attached)
        curl_multi_remove_handle(static_cast<CURLM *>(multi), static_cast<CURL *>(easy));
    attached = false;
}

size_t HttpTransfer::onHeader(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<HttpTransfer *>(self);
    HttpResponseHead &head = transfer->response;
    // curl passes one header line per call, without a terminating zero, so the length has to come
    // from the arguments.
    std::string line(data, size * count);
    transfer->lastActivity = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: any interim (1xx) head before it is dropped.
        head = HttpResponseHead();
        std::string status = wpx::trimmed(line);
        size_t space = status.find(' ');
        head.version = status.substr(0, space);
        if (space != std::string::npos) {
            // "HTTP/1.1 404 Not Found" gives version "HTTP/1.1", status 404 and reason "Not
            // Found". For "HTTP/1.1 200" no second space is found; the count computed from npos is
            // then huge and substr stops at the end of the text, giving "200".
            size_t reason = status.find(' ', space + 1);
            head.status = std::atoi(status.substr(space + 1, reason - space - 1).c_str());
            if (reason != std::string::npos)
                head.reason = status.substr(reason + 1);
        }
        head.raw = status + "\r\n";
    } else if (line == "\r\n" || line == "\n") {
        // The blank line after an interim head such as 100 leaves headComplete false, so send()
        // keeps waiting for the final head.
        if (head.status >= 200)
            transfer->headComplete = true;
    } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !head.headers.empty()) {
        // A line starting with a blank continues the previous header: "a" followed by "  b"
        // becomes the value "a b".
        std::string folded = wpx::trimmed(line);
        head.headers.back().second.append(1, ' ').append(folded);
        head.raw.append(folded).append("\r\n");
    } else {
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            head.headers.emplace_back(wpx::trimmed(line.substr(0, colon)),
                                      wpx::trimmed(line.substr(colon + 1)));
        head.raw += wpx::trimmed(line) + "\r\n";
    }
    return size * count;
}

size_t HttpTransfer::onBody(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<HttpTransfer *>(self);
    // The limit is tested before appending, so the buffer can pass it by one chunk: 262143 held
    // bytes plus a chunk of 16384 make 278527. A chunk answered with a pause is not consumed; curl
    // delivers it again after the transfer is resumed.
    if (transfer->buffered() >= bodyHighWater) {
        transfer->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Space is reclaimed only when the reader has taken everything. bodyStart is an index into
    // body, so both must be reset together.
    if (transfer->bodyStart > 0 && transfer->bodyStart == transfer->body.size()) {
        transfer->body.clear();
        transfer->bodyStart = 0;
    }
    transfer->body.append(data, size * count);
    return size * count;
}

int HttpTransfer::onProgress(void *self, int64_t, int64_t dlNow, int64_t, int64_t ulNow) {
    auto *transfer = static_cast<HttpTransfer *>(self);
    // curl also calls this when nothing has moved, so only a changed counter counts as activity. A
    // non-zero return value would abort the transfer.
    if (dlNow != transfer->seenDown || ulNow != transfer->seenUp) {
        transfer->seenDown = dlNow;
        transfer->seenUp = ulNow;
        transfer->lastActivity = Clock::now();
    }
    return 0;
}

// curl calls this once the connection is up and before it sends the request, so a refused peer
// never receives the request.
int HttpTransfer::onConnected(void *self, char *peerAddress, char *, int, int) {
    auto *transfer = static_cast<HttpTransfer *>(self);
    // The host map decided the peer; a connection anywhere else is refused.
    if (canonicalAddress(peerAddress) != transfer->expectedPeer) {
        // curl reports the abort only as a callback abort, which errorCode() would map to an
        // internal error; failure takes precedence there.
        transfer->failure = ERROR_INTERNET_NAME_NOT_RESOLVED;
        return CURL_PREREQFUNC_ABORT;
    }
    transfer->connected = true;
    transfer->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

bool HttpTransfer::configure(const HttpRequestSpec &plan) {
    CURL *curl = static_cast<CURL *>(easy);
    // The reset drops the old options, including their pointers to the two lists, so it has to
    // come before the lists are freed.
    curl_easy_reset(curl);
    curl_slist_free_all(static_cast<curl_slist *>(connectList));
    curl_slist_free_all(static_cast<curl_slist *>(headerList));
    curl_slist *connectTo = curl_slist_append(nullptr, plan.connectTo.c_str());
    curl_slist *requestHeaders = nullptr;
    for (const std::string &line : plan.headers)
        requestHeaders = curl_slist_append(requestHeaders, line.c_str());
    connectList = connectTo;
    headerList = requestHeaders;

    bool ok = curl_easy_setopt(curl, CURLOPT_URL, plan.url.c_str()) == CURLE_OK;
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy string also keeps curl from taking a proxy from environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!plan.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, plan.caFile.c_str());
        // Clearing the directory of certificates leaves the given file as the source of trusted
        // authorities.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    // curl reads 0 as its own default time-out, so a shorter span is raised to 1: 400 microseconds
    // truncate to 0 ms and become 1 ms.
    long connectMs = static_cast<long>(std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(plan.connectTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    if (plan.hasUserAgent)
        curl_easy_setopt(curl, CURLOPT_USERAGENT, plan.userAgent.c_str());

    bool post = plan.method == "POST";
    if (!plan.body.empty() || post) {
        // The size must be set before the copy. Without it curl would measure the body as text and
        // cut it at the first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, plan.body.c_str());
        // Setting post fields makes the request a POST; for other methods with a body only the
        // verb is replaced.
        if (!post)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
    } else if (plan.method == "HEAD") {
        // Replacing just the verb would leave curl waiting for a body that a HEAD response does
        // not carry.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (plan.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // The progress callback is off by default, and both the idle and the stall check depend on its
    // counters.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &HttpTransfer::onConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    return ok;
}

// Adds up waiting time and judges the bytes moved once a window is full. With a 10 s window and a
// minimum of 1000 bytes, waits of 6 s and 5 s fill it; 800 bytes moved since its start mean a
// stall, 1000 do not. The next window starts at zero, without the surplus second. A window of zero
// or less turns the check off.
bool HttpTransfer::stalledAfter(std::chrono::nanoseconds waited) {
    if (stallWindow.count() <= 0)
        return false;
    waitedInWindow += waited;
    if (waitedInWindow < stallWindow)
        return false;
    const int64_t moved = seenDown + seenUp - bytesAtWindowStart;
    waitedInWindow = std::chrono::nanoseconds(0);
    bytesAtWindowStart = seenDown + seenUp;
    return moved < stallMinimumBytes;
}

// Returns when ready() holds, when curl has finished or when a time-out ends the exchange; callers
// tell these apart by the members, as nothing is returned.
template <class Ready> void HttpTransfer::drive(Ready ready) {
    CURLM *curlMulti = static_cast<CURLM *>(multi);
    // Only time spent here counts towards a stall: the reader's own pauses between reads do not.
    Clock::time_point mark = Clock::now();
    while (!finished) {
        int running = 0;
        curl_multi_perform(curlMulti, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(curlMulti, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished = true;
                result = message->data.result;
            }
        }
        if (finished) {
            detach();
            return;
        }
        // Connecting has curl's own time-out; once connected, silence for too long ends the exchange.
        // The wait that brought what is ready counts too: a trickle whose pauses are shorter than a
        // poll would otherwise never add up to a stall.
        const bool arrived = ready();
        const Clock::time_point now = Clock::now();
        // While paused, the silence is caused by the full buffer and not by the server, so neither
        // clock may run.
        const bool waiting = connected && !paused;
        const bool stalled = waiting && stalledAfter(now - mark);
        mark = now;
        // A stall ends the exchange even if data has just arrived, while the idle limit applies
        // only when nothing is ready.
        if (stalled || (waiting && !arrived && now - lastActivity > idleTimeout)) {
            failure = ERROR_INTERNET_TIMEOUT;
            finished = true;
            result = CURLE_OPERATION_TIMEDOUT;
            detach();
            return;
        }
        if (arrived)
            return;
        // Returns early on socket activity, so the slice bounds only the delay before the
        // time-outs are checked again.
        curl_multi_poll(curlMulti, nullptr, 0, static_cast<int>(pollSlice.count()), nullptr);
    }
}

DWORD HttpTransfer::send(const HttpRequestSpec &plan) {
    if (easy == nullptr || multi == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A previous exchange may still be attached with its body half read; it has to be taken off
    // before configure() resets the handle.
    detach();
    response = HttpResponseHead();
    body.clear();
    bodyStart = 0;
    headComplete = finished = paused = connected = false;
    result = CURLE_OK;
    failure = 0;
    seenDown = seenUp = 0;
    idleTimeout = plan.idleTimeout;
    stallWindow = plan.stallWindow;
    stallMinimumBytes = plan.stallMinimumBytes;
    waitedInWindow = std::chrono::nanoseconds(0);
    bytesAtWindowStart = 0;
    // An address that is not an IP literal gives "" here, which no peer address matches, so
    // onConnected() refuses the connection.
    expectedPeer = canonicalAddress(plan.address);
    lastActivity = Clock::now();
    if (!configure(plan))
        return ERROR_INTERNET_INVALID_URL;
    if (curl_multi_add_handle(static_cast<CURLM *>(multi), static_cast<CURL *>(easy)) != CURLM_OK)
        return ERROR_INTERNET_INTERNAL_ERROR;
    attached = true;
    drive([this] { return headComplete; });
    // A complete head counts as success even if the transfer has failed since; read() or
    // available() reports that error later.
    if (headComplete)
        return ERROR_SUCCESS;
    DWORD code = errorCode();
    // Reached with ERROR_SUCCESS when curl ended normally but no final head had arrived.
    return code != ERROR_SUCCESS ? code : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

DWORD HttpTransfer::read(char *out, size_t size, size_t &got) {
    got = 0;
    // The idle clock measures silence while the reader waits, not the reader's own pauses.
    lastActivity = Clock::now();
    while (got < size) {
        size_t take = std::min(size - got, buffered());
        std::memcpy(out + got, body.data() + bodyStart, take);
        bodyStart += take;
        got += take;
        if (got == size)
            break;
        if (finished) {
            // Bytes already copied are delivered first and the error waits for the next call. If
            // 1000 bytes arrive of 4096 announced, the first read returns 1000 with success and
            // the next one ERROR_INTERNET_CONNECTION_ABORTED.
            if (got == 0 && result != CURLE_OK)
                return errorCode();
            break;
        }
        if (paused) {
            // The flag is cleared first because curl may deliver the held chunk inside
            // curl_easy_pause, and onBody() may then set it again. The buffer is empty at this
            // point, so that chunk is accepted.
            paused = false;
            curl_easy_pause(static_cast<CURL *>(easy), CURLPAUSE_CONT);
        }
        drive([this] { return buffered() > 0; });
    }
    return ERROR_SUCCESS;
}

DWORD HttpTransfer::available(size_t &count) {
    lastActivity = Clock::now();
    // Bytes already held are reported at once, without touching the network, and stay in the
    // buffer for read().
    if (buffered() == 0 && !finished) {
        if (paused) {
            paused = false;
            curl_easy_pause(static_cast<CURL *>(easy), CURLPAUSE_CONT);
        }
        drive([this] { return buffered() > 0; });
    }
    count = buffered();
    if (count == 0 && finished && result != CURLE_OK)
        return errorCode();
    return ERROR_SUCCESS;
}

DWORD HttpTransfer::errorCode() const {
    // The transfer's own verdicts, a time-out or a wrong peer, come before curl's result, which
    // may be less specific.
    if (failure != 0)
        return failure;
    switch (static_cast<CURLcode>(result)) {
    case CURLE_OK:
        return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl_easy_getinfo(static_cast<CURL *>(easy), CURLINFO_SSL_VERIFYRESULT, &verify);
        // An untrusted chain already fails the handshake with its own verify result; a failure after a
        // good handshake is curl's name check, which leaves the result unset (UNSPECIFIED) or OK.
        if (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED ||
            verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        return ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CACERT_BADFILE:
        return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

} // namespace wpx
