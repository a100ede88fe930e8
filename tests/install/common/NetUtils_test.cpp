/*
 * Checks HttpConnection and the NetUtils probes against a local scripted server: request text,
 * errors, status handling, size limit, headers, timeouts and certificates. A test scripts answers
 * for a path, connects through a host name that HostMap leads to the server, then compares the
 * response or exception and the requests the server recorded. Names missing from HostMap do not
 * resolve, so the server's counters also show what was never sent. The derived fixtures add a
 * faster clock or a certificate authority to the same base.
 */
#include "CommonTest.h"
#include "TestHttpServer.h"
#include "common/NetUtils.h"
#include "common/WpxError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <regex>

namespace {

using wpxtest::HttpStep;
using namespace std::chrono_literals;

// The text of a WpxError after its place ("NetUtils.cpp(<line>) at <function>(): ").
std::string innerText(const std::string &what, const std::string &function) {
    // The source line is matched as digits, so edits to NetUtils.cpp don't break the expected
    // texts. For connect, "NetUtils.cpp(12) at HttpConnection::connect(): Invalid scheme" is cut
    // to "Invalid scheme".
    std::smatch match;
    std::regex place("^NetUtils\\.cpp\\(\\d+\\) at " + std::regex_replace(function, std::regex(":"), ":") +
                     "\\(\\): ");
    if (!std::regex_search(what, match, place))
        return "<no place of " + function + "> " + what;
    return what.substr(match.length());
}

// Runs f and returns the what() of the E it throws, or a note of what happened instead.
template <class E> std::string thrown(const std::function<void()> &f) {
    // The handler for E stands first, as the general one would otherwise catch it too. Callers
    // compare the result with "<no exception>" to check for success, so that text is part of the
    // contract.
    try {
        f();
    } catch (const E &e) {
        return e.what();
    } catch (const std::exception &e) {
        return std::string("<other exception> ") + e.what();
    }
    return "<no exception>";
}

class HttpConnectionTest : public CommonTest {
protected:
    void SetUp() override {
        CommonTest::SetUp();
        // Without this entry the name svc.test would not resolve and no test could reach the
        // server by it.
        machine().reprofile({{"HostMap", "svc.test=127.0.0.1"}});
    }
    void TearDown() override {
        // The handler is global and the tests' handlers refer to their local variables, so it must
        // be gone before another test can trigger it.
        wpx::setInternetErrorDialogHandler(nullptr);
        CommonTest::TearDown();
    }
    std::string url(const std::string &pathAndQuery) { return server.url("svc.test", pathAndQuery); }

    // A new fixture object is made for every test, so request and connection counts start at zero.
    wpxtest::TestHttpServer server;
};

TEST_F(HttpConnectionTest, RequestLineAndHeaders) {
    server.script("/a/b", {HttpStep()});
    struct Case {
        std::string pathAndQuery;
        std::string target;
    };
    // A missing path is sent as "/": the empty text gives "/" and "?q=1" gives "/?q=1". The query
    // is part of the request target.
    const Case cases[] = {
        {"", "/"}, {"/a/b", "/a/b"}, {"/a/b?x=1&y=two", "/a/b?x=1&y=two"}, {"?q=1", "/?q=1"}};
    for (const Case &c : cases) {
        // connect(false) accepts whatever status comes back, so paths without a script do no harm
        // here.
        HttpConnection(url(c.pathAndQuery)).allowHttp().connect(false);
        ASSERT_FALSE(server.requests().empty());
        const wpxtest::RecordedRequest request = server.requests().back();
        EXPECT_EQ(c.target, request.target) << c.pathAndQuery;
        EXPECT_EQ("GET", request.method);
        EXPECT_EQ("HTTP/1.1", request.version);
        EXPECT_EQ("orvik_installer", request.header("User-Agent").value_or("<none>"));
        EXPECT_EQ("*/*", request.header("Accept").value_or("<none>"));
    }
    HttpConnection(url("/a/b")).allowHttp().setUserAgent("orvucheck").connect(true);
    EXPECT_EQ("orvucheck", server.requests().back().header("User-Agent").value_or("<none>"));
}

TEST_F(HttpConnectionTest, SchemeAndUrlErrors) {
    server.script("/", {HttpStep().withBody("root")});
    struct Case {
        std::string url;
        bool allowHttp;
        std::string error; // empty: the request goes through
    };
    // Apart from the last, these cases are refused before anything is sent: by scheme, by the ban
    // on plain http, or because the URL can't be taken apart.
    const Case cases[] = {
        {"ftp://svc.test/file", true, "Invalid scheme"},
        {"mailto:someone@svc.test", true, "Invalid scheme"},
        {url("/"), false, "Http is disabled"},
        {"no url at all", true,
         "InternetCrackUrl failed: system error 12006 (The URL does not use a recognized protocol)"},
        {"http://svc.test:99999/", true, "InternetCrackUrl failed: system error 12005 (The URL is invalid)"},
        {url("/"), true, ""},
    };
    for (const Case &c : cases) {
        // The server is shared by the cases, so the check is on the increase: one request for the
        // last case, none for the others.
        size_t before = server.requests().size();
        HttpConnection connection(c.url);
        if (c.allowHttp)
            connection.allowHttp();
        // Reading the body belongs inside the call too, so an error at that stage would be
        // reported as well.
        std::string what =
            thrown<HttpConnection::exception>([&] { connection.connect(true).saveToString(); });
        if (c.error.empty()) {
            EXPECT_EQ("<no exception>", what) << c.url;
            EXPECT_EQ(before + 1, server.requests().size());
        } else {
            EXPECT_EQ(c.error, innerText(what, "HttpConnection::connect")) << c.url;
            EXPECT_EQ(before, server.requests().size()) << c.url << " must not reach the server";
        }
    }
}

TEST_F(HttpConnectionTest, StatusCheck) {
    struct Case {
        int status;
        std::string reason;
        int thrownStatus; // 0: passes
        bool exportCompliance;
    };
    // Of these statuses only 200 passes; even 204 is an error. An export refusal needs both status
    // 403 and "Export Denied" somewhere in the reason, in exactly that spelling.
    const Case cases[] = {
        {200, "OK", 0, false},
        {204, "No Content", 204, false},
        {403, "Forbidden", 403, false},
        {403, "Export Denied", 403, true},
        {403, "Request Export Denied By Policy", 403, true},
        {403, "export denied", 403, false}, // the match is case-sensitive
        {404, "Export Denied", 404, false}, // only a 403 is an export refusal
        {500, "Internal Server Error", 500, false},
    };
    for (const Case &c : cases) {
        // The single step answers both requests of this round, the checked one and the unchecked
        // one after it.
        server.script("/status", {HttpStep().withStatus(c.status).withReason(c.reason)});
        int status = 0;
        bool exportCompliance = false;
        std::string what;
        try {
            HttpConnection(url("/status")).allowHttp().connect(true);
        } catch (const HttpConnection::export_compliance_error &e) {
            // This handler comes before the one for http_error, so the flag tells which kind was
            // thrown even if one derives from the other.
            exportCompliance = true;
            status = e.getStatus();
            what = e.what();
        } catch (const HttpConnection::http_error &e) {
            status = e.getStatus();
            what = e.what();
        }
        EXPECT_EQ(c.thrownStatus, status) << c.status << " " << c.reason;
        EXPECT_EQ(c.exportCompliance, exportCompliance) << c.status << " " << c.reason;
        if (c.thrownStatus != 0) {
            // Both kinds carry the same text, so callers must tell them apart by type and not by
            // message.
            EXPECT_EQ("Http error, status: " + std::to_string(c.thrownStatus),
                      innerText(what, "HttpConnection::connect"));
        }
        // Without the check every status comes back as a response.
        HttpConnection::Response response = HttpConnection(url("/status")).allowHttp().connect(false);
        EXPECT_EQ(c.status, response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, -1));
        EXPECT_EQ(c.reason, response.getStringHeaderValue(HTTP_QUERY_STATUS_TEXT, "<none>"));
    }
}

TEST_F(HttpConnectionTest, BodySizeLimit) {
    // The limit is 1048576 bytes and is itself still allowed; 1048577 is the first size refused.
    const size_t limit = 1024 * 1024;
    std::string full(limit, 'x');
    struct Case {
        const char *name;
        HttpStep step;
        std::string body;  // expected when no error
        std::string error; // inner text of the error
    };
    // An announced length is checked before reading, so the error can name it. A chunked body has
    // no length in advance, so its excess shows only while reading and the size is given as
    // unknown.
    const Case cases[] = {
        // A truncated body: reading it would fail with a network error, so this refusal comes first.
        {"announced over 1 MB", HttpStep().withBody("short").announcing(limit + 1), "",
         "Content size exceeds maximum size (1 MB), size is 1048577 bytes"},
        {"unannounced over 1 MB", HttpStep().withBody(full + "y").inChunks(), "",
         "Content size exceeds maximum size (1 MB), size is unknown"},
        {"announced 1 MB exactly", HttpStep().withBody(full), full, ""},
        {"unannounced 1 MB exactly", HttpStep().withBody(full).inChunks(), full, ""},
        {"empty", HttpStep(), "", ""},
        {"cut short", HttpStep().withBody("0123456789").announcing(100), "",
         "InternetReadFile failed: system error 12030 (The connection with the server was terminated "
         "abnormally)"},
    };
    for (const Case &c : cases) {
        server.script("/body", {c.step});
        // Connecting succeeds in every case here, even with a body that is too big or cut short;
        // the error comes when the body is read.
        HttpConnection::Response response = HttpConnection(url("/body")).allowHttp().connect(true);
        std::string body = "<unset>";
        std::string what = thrown<HttpConnection::exception>([&] { body = response.saveToString(); });
        if (c.error.empty()) {
            EXPECT_EQ("<no exception>", what) << c.name;
            // Compared with EXPECT_TRUE so that a mismatch prints the size instead of up to a
            // megabyte of text.
            EXPECT_TRUE(body == c.body) << c.name << ": " << body.size() << " bytes";
        } else {
            // The size check reports from saveToBuffer, a failed read from readContent, so the
            // expected place depends on the kind of error.
            std::string function = c.error.rfind("Content", 0) == 0 ? "HttpConnection::Response::saveToBuffer"
                                                                    : "HttpConnection::Response::readContent";
            EXPECT_EQ(c.error, innerText(what, function)) << c.name;
        }
    }
    // The loop looks at texts; this part pins the exception type that a caller can catch for an
    // oversized body.
    server.script("/big", {HttpStep().withBody("x").announcing(limit + 1)});
    try {
        HttpConnection(url("/big")).allowHttp().connect(true).saveToString();
        ADD_FAILURE() << "no exception";
    } catch (const WpxError<HttpConnection::content_is_too_big> &) {
        SUCCEED();
    }
}

TEST_F(HttpConnectionTest, ResponseHeaders) {
    std::string longValue(300, 'v');
    server.script("/headers", {HttpStep()
                                   .withReason("Fine Thanks")
                                   .withHeader("X-Country", "DE")
                                   .withHeader("X-Long", longValue)
                                   .withHeader("Content-Type", "text/xml")});
    HttpConnection::Response response = HttpConnection(url("/headers")).allowHttp().connect(true);
    EXPECT_EQ("DE", response.getCustomHeaderValue("X-Country", "YY"));
    // Header names match without regard to case.
    EXPECT_EQ("DE", response.getCustomHeaderValue("x-country", "YY"));
    EXPECT_EQ(longValue, response.getCustomHeaderValue("X-Long", "")); // needs the second, larger query
    EXPECT_EQ("text/xml", response.getStringHeaderValue(HTTP_QUERY_CONTENT_TYPE, ""));
    EXPECT_EQ("Fine Thanks", response.getStringHeaderValue(HTTP_QUERY_STATUS_TEXT, ""));
    // Successful lookups leave no log record, the one that needed a larger buffer included. This
    // has to be checked before the failing lookups below write theirs.
    EXPECT_EQ("", readLog());

    // A missing header gives the caller's default and an error record, not an exception.
    EXPECT_EQ("YY", response.getCustomHeaderValue("X-Missing", "YY"));
    EXPECT_EQ(-7, response.getIntHeaderValue(HTTP_QUERY_LOCATION, -7));
    std::string log = readLog();
    EXPECT_NE(std::string::npos,
              log.find("(HttpConnection::Response::getHeaderValue)]\r\n\tERROR: Cannot get header "
                       "value (65535, name=X-Missing): system error 12150 (The requested header "
                       "could not be located)\r\n"))
        << log;
    // A lookup by header number logs that number alone; the one by name above also logs the name.
    EXPECT_NE(std::string::npos,
              log.find("\tERROR: Cannot get header value (536870945): system error 12150 (The "
                       "requested header could not be located)\r\n"))
        << log;
}

TEST_F(HttpConnectionTest, MethodsAndBodies) {
    // 716800 bytes, under the 1 MB limit, containing every byte value, zero included. The term i /
    // 1024 shifts the pattern from one kilobyte to the next, so a lost or swapped block would be
    // noticed.
    std::string binary;
    for (int i = 0; i < 700 * 1024; ++i)
        binary += static_cast<char>((i * 31 + i / 1024) & 0xFF);
    // The body goes out in 64 KB slices, so the client has to put it together from several reads.
    server.script("/data", {HttpStep().withBody(binary).inSlices(64 * 1024, 0ms)});
    server.script("/post", {HttpStep().withBody("accepted")});

    HttpConnection::Response head =
        HttpConnection(url("/data")).allowHttp().setMethod(HttpConnection::HEAD).connect(true);
    // HEAD reports the length the body would have, while the body itself stays empty.
    EXPECT_EQ(static_cast<int>(binary.size()), head.getIntHeaderValue(HTTP_QUERY_CONTENT_LENGTH, -1));
    EXPECT_EQ("", head.saveToString());
    EXPECT_EQ("HEAD", server.requests().back().method);

    std::vector<char> got;
    EXPECT_THROW(HttpConnection(url("/data")).connect(false),
                 HttpConnection::exception); // plain http refused
    // Still only the HEAD request: the refused call did not reach the server.
    EXPECT_EQ(1u, server.requests().size());
    HttpConnection(url("/data")).allowHttp().connect(true).saveToBuffer(got);
    EXPECT_TRUE(std::string(got.begin(), got.end()) == binary) << got.size() << " bytes";
    // A response moved elsewhere keeps its handles: the emptied one closes nothing.
    auto first =
        std::make_unique<HttpConnection::Response>(HttpConnection(url("/data")).allowHttp().connect(true));
    HttpConnection::Response taken = std::move(*first);
    // Destroys the emptied response before the other one reads. If both still owned the handles,
    // they would be closed here and the read below would fail.
    first.reset();
    EXPECT_TRUE(taken.saveToString() == binary);

    // The length is passed along because the text contains a zero byte, at which a plain C string
    // would end.
    std::string document("<ping a=\"1\">\0\x01\xff</ping>", 20);
    HttpConnection::Response posted = HttpConnection(url("/post"))
                                          .allowHttp()
                                          .setMethod(HttpConnection::POST)
                                          .setRequestBody(document.data(), static_cast<int>(document.size()))
                                          .connect(true);
    EXPECT_EQ("accepted", posted.saveToString());
    const wpxtest::RecordedRequest request = server.requests().back();
    EXPECT_EQ("POST", request.method);
    EXPECT_TRUE(request.body == document);
    // The length header counts all bytes, those after the zero byte included. No Content-Type is
    // added, and the body is sent without an Expect header.
    EXPECT_EQ(std::to_string(document.size()), request.header("Content-Length").value_or(""));
    EXPECT_FALSE(request.header("Content-Type").has_value());
    EXPECT_FALSE(request.header("Expect").has_value());
}

// The machine clock runs 50 times faster: the 30 s idle limit is 600 ms of real time, connecting 1.2 s.
class HttpTimeoutTest : public HttpConnectionTest {
protected:
    void SetUp() override {
        HttpConnectionTest::SetUp();
        // Changes the clock only; the HostMap set by the base class stays in force, so svc.test
        // still resolves.
        machine().reprofile({{"TimeScale", "50"}});
    }
};

TEST_F(HttpTimeoutTest, ErrorDialogRetrySendsTheRequestAgain) {
    struct Case {
        const char *name;
        bool interactive;
        DWORD answer;   // of the error dialog
        size_t dialogs; // expected dialogs
        std::string error;
    };
    // The dialog's answer decides: a forced retry sends the request once more, a cancel lets the
    // timeout through as an exception. Without the interactive setting no dialog appears, so the
    // prepared retry answer has no effect.
    const Case cases[] = {
        {"retry", true, ERROR_INTERNET_FORCE_RETRY, 1, ""},
        {"cancel", true, ERROR_CANCELLED, 1,
         "HttpSendRequest failed: system error 12002 (The operation timed out)"},
        {"not interactive", false, ERROR_INTERNET_FORCE_RETRY, 0,
         "HttpSendRequest failed: system error 12002 (The operation timed out)"},
    };
    for (const Case &c : cases) {
        // The first request meets a silent server, the second an answer.
        server.script("/slow", {HttpStep().withBody("late").after(5000ms), HttpStep().withBody("second")});
        std::vector<std::pair<DWORD, DWORD>> dialogs;
        // Stands in for the error dialog: it records what it was shown and returns the answer of
        // the current case. It refers to this round's variables and is replaced in the next round.
        wpx::setInternetErrorDialogHandler([&](HWND owner, HINTERNET, DWORD error, DWORD flags) {
            EXPECT_EQ(GetDesktopWindow(), owner);
            dialogs.emplace_back(error, flags);
            return c.answer;
        });
        // Counts requests from here, because the server keeps those of earlier rounds.
        size_t before = server.requests().size();
        std::string body;
        std::string what = thrown<HttpConnection::exception>([&] {
            body = HttpConnection(url("/slow"))
                       .allowHttp()
                       .setInteractive(c.interactive)
                       .connect(true)
                       .saveToString();
        });
        if (c.error.empty()) {
            EXPECT_EQ("<no exception>", what) << c.name;
            // "second" is the answer to the repeated request; the first one's "late" must never
            // turn up.
            EXPECT_EQ("second", body) << c.name;
            EXPECT_EQ(before + 2, server.requests().size()) << c.name;
        } else {
            EXPECT_EQ(c.error, innerText(what, "HttpConnection::connect")) << c.name;
            // The request that timed out did reach the server, so it counts as one although no
            // answer was used.
            EXPECT_EQ(before + 1, server.requests().size()) << c.name;
        }
        ASSERT_EQ(c.dialogs, dialogs.size()) << c.name;
        if (!dialogs.empty()) {
            EXPECT_EQ(std::make_pair(DWORD{ERROR_INTERNET_TIMEOUT}, DWORD{7}), dialogs[0]) << c.name;
        }
    }
}

TEST_F(HttpTimeoutTest, AuthenticationDialogDoesNotChangeTheAnswer) {
    // A repeated request would get the second step with its default answer. The 401 and the single
    // request below show that there was no repeat.
    server.script("/auth", {HttpStep().withStatus(401), HttpStep()});
    std::vector<DWORD> errors;
    wpx::setInternetErrorDialogHandler([&](HWND, HINTERNET, DWORD error, DWORD) {
        errors.push_back(error);
        // ERROR_SUCCESS, unlike ERROR_INTERNET_FORCE_RETRY above, does not send the request again.
        return DWORD{ERROR_SUCCESS};
    });
    HttpConnection::Response response =
        HttpConnection(url("/auth")).allowHttp().setInteractive(true).connect(false);
    EXPECT_EQ(401, response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, -1));
    // The server answered, so this is no network failure; a 401 is shown to the dialog as an
    // incorrect password.
    EXPECT_EQ(std::vector<DWORD>{ERROR_INTERNET_INCORRECT_PASSWORD}, errors);
    EXPECT_EQ(1u, server.requests().size());
}

TEST_F(HttpTimeoutTest, SilenceDuringTheBodyEndsTheRequest) {
    std::string body(40, 'b');
    // Pieces 50 ms apart keep the request alive well past the 600 ms limit...
    server.script("/steady", {HttpStep().withBody(body).inSlices(2, 50ms)});
    // 40 bytes in slices of 2 make 20 pieces with 19 gaps, about 950 ms in all. That exceeds 600
    // ms, but no single gap does, so the limit counts silence and not the total time.
    EXPECT_EQ(body, HttpConnection(url("/steady")).allowHttp().connect(true).saveToString());
    // ...a 3 s pause in the middle does not.
    server.script("/stalled", {HttpStep().withBody(body).inSlices(20, 3000ms)});
    // Two slices of 20 bytes with one long gap: the headers and the first half arrive, so
    // connecting succeeds and the timeout belongs to reading.
    HttpConnection::Response response = HttpConnection(url("/stalled")).allowHttp().connect(true);
    EXPECT_EQ("InternetReadFile failed: system error 12002 (The operation timed out)",
              innerText(thrown<HttpConnection::exception>([&] { response.saveToString(); }),
                        "HttpConnection::Response::readContent"));
}

TEST_F(HttpTimeoutTest, ConnectingTimesOut) {
    // A listener whose queue is full and that never accepts: further connection attempts get no answer.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one, and getsockname reads it back for the
    // URL below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 0));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size));
    // These connections occupy the queue. They are non-blocking, so an attempt that gets no answer
    // doesn't hold up the test, and their results don't matter.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    std::string what = thrown<HttpConnection::network_error>([&] {
        // The map entry names no port, so the one in the URL is used and the attempt goes to the
        // full listener.
        HttpConnection("http://svc.test:" + std::to_string(ntohs(address.sin_port)) + "/")
            .allowHttp()
            .connect(false);
    });
    // A timeout while connecting has the same text as one while waiting for the answer.
    EXPECT_EQ("HttpSendRequest failed: system error 12002 (The operation timed out)",
              innerText(what, "HttpConnection::connect"));
    // Closed only after the attempt, since closing them earlier could free places in the queue.
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(HttpConnectionTest, ReachabilityProbe) {
    struct Case {
        std::string url;
        int status;
        int result;
        std::string reason;
    };
    // The results are 0 for reachable, 1 for status 407, 2 for 400 and 404, 3 when no response
    // came at all, and 4 for another error status, shown here with 503. With 3 the reason is the
    // text of the exception.
    const Case cases[] = {
        {url("/probe"), 200, 0, ""},
        {url("/probe"), 407, 1, "ProxyAuthRequired"},
        {url("/probe"), 400, 2, "NotFound"},
        {url("/probe"), 404, 2, "NotFound"},
        {url("/probe"), 503, 4, "HttpError (503)"},
        {server.url("unmapped.test", "/probe"), 200, 3,
         "NetUtils.cpp(*) at HttpConnection::connect(): HttpSendRequest failed: system error 12007 (The "
         "server "
         "name or address could not be resolved)"},
        {"gopher://svc.test/", 200, 3, "NetUtils.cpp(*) at HttpConnection::connect(): Invalid scheme"},
    };
    for (const Case &c : cases) {
        server.script("/probe", {HttpStep().withStatus(c.status)});
        // Empties the log, so the checks below see the records of this case alone.
        wpxtest::writeHostFile(logHostPath(), "");
        size_t before = server.requests().size();
        EXPECT_EQ(c.result, NetUtils::isResourceReachable(c.url, false)) << c.url << " " << c.status;
        // Replaces the source line with an asterisk, because it changes with edits to
        // NetUtils.cpp.
        std::string log =
            std::regex_replace(readLog(), std::regex("NetUtils\\.cpp\\(\\d+\\)"), "NetUtils.cpp(*)");
        if (c.result == 0) {
            EXPECT_EQ("", log);
        } else {
            EXPECT_NE(std::string::npos,
                      log.find("(NetUtils::isResourceReachable)]\r\n\tWARNING: Resource is "
                               "unreachable: " +
                               c.reason + "\r\n"))
                << log;
        }
        // In both cases with result 3 nothing was sent, so there is no request to look at.
        if (c.result != 3) {
            ASSERT_EQ(before + 1, server.requests().size());
            // The probe asks for the headers only and transfers no body.
            EXPECT_EQ("HEAD", server.requests().back().method);
        }
    }
}

TEST_F(HttpConnectionTest, ConnectivityProbe) {
    EXPECT_TRUE(NetUtils::isConnected()); // the system says so: nothing is sent
    // Counts connections rather than requests, so even one opened without a request would be
    // noticed.
    EXPECT_EQ(0u, server.connections());
    EXPECT_EQ("", readLog());

    // Offline: the probe of the maker's site is tried and fails.
    machine().reprofile({{"Online", "0"}});
    // The failed probe is turned into false and an INFO record; no exception reaches the caller.
    EXPECT_FALSE(NetUtils::isConnected());
    std::string log =
        std::regex_replace(readLog(), std::regex("NetUtils\\.cpp\\(\\d+\\)"), "NetUtils.cpp(*)");
    EXPECT_NE(
        std::string::npos,
        log.find("(NetUtils::isConnected)]\r\n\tINFO: not connected: NetUtils.cpp(*) at "
                 "HttpConnection::connect(): HttpSendRequest failed: system error 12007 (The server name or "
                 "address could not be resolved)\r\n"))
        << log;
    // Offline, even a mapped host is out of reach.
    server.script("/", {HttpStep()});
    // The answer is scripted and the host is mapped, so only the offline setting can account for
    // result 3.
    EXPECT_EQ(3, NetUtils::isResourceReachable(url("/"), false));
    EXPECT_EQ(0u, server.connections());
}

TEST_F(HttpConnectionTest, HostsOutsideTheMapAreNeverContacted) {
    server.script("/", {HttpStep()});
    // The first two name the very machine the server runs on and still do not resolve, because
    // only HostMap counts. The last begins with a mapped name, which shows that the whole name
    // must match.
    const std::string hosts[] = {"localhost", "127.0.0.1", "other.test", "svc.test.evil"};
    for (const std::string &host : hosts) {
        std::string what = thrown<HttpConnection::network_error>(
            [&] { HttpConnection(server.url(host, "/")).allowHttp().connect(false); });
        EXPECT_EQ(
            "HttpSendRequest failed: system error 12007 (The server name or address could not be resolved)",
            innerText(what, "HttpConnection::connect"))
            << host;
    }
    try {
        HttpConnection(server.url("localhost", "/")).allowHttp().connect(false);
        ADD_FAILURE() << "no exception";
    } catch (const HttpConnection::network_error &e) {
        // The code is also available as a number, so callers need not take it from the text.
        EXPECT_EQ(ERROR_INTERNET_NAME_NOT_RESOLVED, e.getError());
    }
    // A map entry that is not an address does not open the way either.
    machine().reprofile({{"HostMap", "svc.test=localhost"}});
    // The target of an entry has to be a numeric address; a host name there is not resolved
    // further.
    EXPECT_THROW(HttpConnection(url("/")).allowHttp().connect(false), HttpConnection::network_error);
    EXPECT_EQ(0u, server.connections());

    // Host names match without regard to case; a mapped port replaces the URL's.
    machine().reprofile(
        {{"HostMap", "other.test=1.2.3.4, SVC.Test=127.0.0.1:" + std::to_string(server.port())}});
    // This URL names no port and would mean port 80; the port in the map entry leads it to the
    // server.
    EXPECT_EQ(200, HttpConnection("http://svc.test/")
                       .allowHttp()
                       .connect(true)
                       .getIntHeaderValue(HTTP_QUERY_STATUS_CODE, -1));
    // The Host header keeps the name from the URL, not the spelling or the port of the map entry.
    EXPECT_EQ("svc.test", server.requests().back().header("Host").value_or(""));
    // The first connection of the whole test: all attempts before this one ended without
    // connecting.
    EXPECT_EQ(1u, server.connections());
}

class HttpsTest : public HttpConnectionTest {
protected:
    void SetUp() override {
        HttpConnectionTest::SetUp();
        // The certificate is written before the profile names its file, so the setting never
        // points to a missing file.
        std::string caFile = machine().dir() + "/ca.pem";
        trusted.writeCertificate(caFile);
        // Replaces the base class's HostMap, so svc.test does not resolve in these tests.
        machine().reprofile({{"HostMap", "secure.test=127.0.0.1,wrong.test=127.0.0.1"}, {"CaFile", caFile}});
    }
    // The machine's CaFile holds this authority's certificate. The one below is never entered
    // there, so what it signs must be refused.
    wpxtest::TestCertificateAuthority trusted{"trusted test CA"};
    wpxtest::TestCertificateAuthority stranger{"unknown test CA"};
};

TEST_F(HttpsTest, ServerCertificateIsVerified) {
    struct Case {
        const char *name;
        wpxtest::TlsIdentity identity;
        std::string error; // empty: served
    };
    // All cases connect to secure.test and differ only in the certificate: its signer, its name or
    // its validity. With -1 the certificate is issued already expired.
    const Case cases[] = {
        {"signed by the machine's CA", trusted.issue({"secure.test"}), ""},
        {"signed by another CA", stranger.issue({"secure.test"}),
         "HttpSendRequest failed: system error 12045 (The certificate authority is invalid or incorrect)"},
        {"for another name", trusted.issue({"wrong.example"}),
         "HttpSendRequest failed: system error 12038 (The host name in the certificate is invalid or does "
         "not "
         "match)"},
        {"expired", trusted.issue({"secure.test"}, -1),
         "HttpSendRequest failed: system error 12037 (The date in the certificate is invalid or has "
         "expired)"},
    };
    for (const Case &c : cases) {
        // A server presents the identity it was built with, so each case needs its own, and its
        // request count starts at zero.
        wpxtest::TestHttpServer tls(c.identity);
        tls.script("/applet/latest.xml", {HttpStep().withBody("<latest/>")});
        std::string body;
        std::string what = thrown<HttpConnection::exception>([&] {
            // allowHttp is not called, as https is accepted without it.
            body = HttpConnection(tls.url("secure.test", "/applet/latest.xml")).connect(true).saveToString();
        });
        if (c.error.empty()) {
            EXPECT_EQ("<no exception>", what) << c.name;
            EXPECT_EQ("<latest/>", body);
            EXPECT_EQ(1u, tls.requests().size());
        } else {
            EXPECT_EQ(c.error, innerText(what, "HttpConnection::connect")) << c.name;
            // The certificate is checked during the handshake, before the request line goes out,
            // so the server must not have recorded a request.
            EXPECT_EQ(0u, tls.requests().size()) << c.name << ": no request may pass a refused handshake";
        }
    }
}

} // namespace
