// The download worker against the local test server: HEAD then GET, retries with growing pauses,
// the status table with its boxes, truncated and failed transfers, cancel and the error record.
#include "wrapper/HttpDownloadWorker.h"

#include "TestHttpServer.h"
#include "WrapperTest.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using wpxtest::HttpStep;
using namespace std::chrono_literals;

// E_FAIL is an HRESULT, a signed long on the platform, while getStatus gives an int; the cast lets
// the two be compared directly.
const int kFail = static_cast<int>(E_FAIL);

// Runs each download on the worker's own thread against a local server and judges it by three
// things: the final status (0 or E_FAIL), the recorded error pair, and the requests the server
// saw.
class HttpDownloadWorkerTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        machine().reprofile({{"HostMap", "dl.test=127.0.0.1"}});
    }
    void TearDown() override {
        // The handler outlives the test that installs it, and the lambdas used here capture locals
        // by reference. Dropping it keeps a later test from calling into variables that are gone.
        wpx::setInternetErrorDialogHandler({});
        WrapperTest::TearDown();
    }
    std::string url(const std::string &path) { return server.url("dl.test", path); }
    std::string fileText() { return wpxtest::readHostFile(machine().host(kFile)); }
    // Starts a download and polls it to its end; the final status.
    int download(HttpDownloadWorker &worker, const std::string &path, bool silent = true,
                 const char *file = kFile) {
        // The call returns while the transfer goes on, so results may be read only after the wait
        // below. A start that is refused leaves a final status at once, and the wait then returns
        // without sleeping.
        worker.start(url(path).c_str(), file, silent);
        return waitForEnd(worker);
    }
    // There is no time limit of its own: a worker that stayed in Running would hang the test.
    static int waitForEnd(HttpDownloadWorker &worker) {
        while (worker.getStatus() == HttpDownloadWorker::Running)
            std::this_thread::sleep_for(2ms);
        return worker.getStatus();
    }
    // Counts HEADs as well as GETs, in the order the server recorded them, so a retry shows up as
    // one more GET.
    std::vector<std::string> methods() {
        std::vector<std::string> seen;
        for (const auto &request : server.requests())
            seen.push_back(request.method);
        return seen;
    }

    static constexpr const char *kFile = "C:\\Users\\user\\AppData\\Local\\Temp\\pkg.msi";
    wpxtest::TestHttpServer server;
};

// The file starts out 20,000 bytes longer than the body. Unless the worker empties it first, those
// old bytes would remain after the new 70,000 and the comparison would fail.
TEST_F(HttpDownloadWorkerTest, AsksTheLengthWithHeadThenWritesTheBodyOfTheGet) {
    const std::string body(70000, 'b');
    server.script("/ovm.msi", {HttpStep().withBody(body)});
    wpxtest::writeHostFile(machine().host(kFile), std::string(90000, 'o')); // an older, longer file
    HttpDownloadWorker worker;
    EXPECT_EQ(0, download(worker, "/ovm.msi"));
    EXPECT_EQ(body, fileText());
    EXPECT_EQ(70000, worker.getBytesWritten());
    EXPECT_EQ(70000, worker.getContentLength());
    EXPECT_EQ(0, worker.getErrorCode());
    EXPECT_TRUE(worker.isSilent());

    auto requests = server.requests();
    ASSERT_EQ((std::vector<std::string>{"HEAD", "GET"}), methods());
    for (const auto &request : requests) {
        EXPECT_EQ("/ovm.msi", request.target);
        EXPECT_EQ("HTTP/1.1", request.version);
        EXPECT_EQ("ORVIKCLIENT", request.header("User-Agent").value_or(""));
    }
}

TEST_F(HttpDownloadWorkerTest, RetriesBusyAnswersAfterGrowingPauses) {
    machine().reprofile({{"TimeScale", "100"}});
    // Three busy answers: the fourth GET comes after pauses of 5, 20 and 45 seconds.
    server.script("/ovm.msi", {HttpStep(), HttpStep().withStatus(503), HttpStep().withStatus(408),
                               HttpStep().withStatus(504), HttpStep().withBody("the package")});
    HttpDownloadWorker worker;
    ULONGLONG began = GetTickCount64();
    EXPECT_EQ(0, download(worker, "/ovm.msi"));
    ULONGLONG elapsed = GetTickCount64() - began;
    EXPECT_GE(elapsed, 70000u);
    EXPECT_LT(elapsed, 150000u); // the last pause (80 s) was never needed
    EXPECT_EQ("the package", fileText());
    // One HEAD and four GETs: the length is asked once and not again for a retry.
    EXPECT_EQ(5u, server.requests().size());
    EXPECT_EQ(0, worker.getErrorCode());

    // Four busy answers: the fifth and last attempt comes after 80 more seconds.
    server.script("/ovm.msi",
                  {HttpStep(), HttpStep().withStatus(503), HttpStep().withStatus(503),
                   HttpStep().withStatus(503), HttpStep().withStatus(503), HttpStep().withBody("at last")});
    // The worker can be used again without clearError because a busy answer followed by a success
    // leaves no error recorded. The four pauses add up to 5 + 20 + 45 + 80 = 150 seconds.
    began = GetTickCount64();
    EXPECT_EQ(0, download(worker, "/ovm.msi"));
    EXPECT_GE(GetTickCount64() - began, 150000u);
    EXPECT_EQ("at last", fileText());
}

// A cut body is retried on the same schedule as a busy answer, so four pauses, 150 seconds, pass
// before the worker gives up after its fifth GET.
TEST_F(HttpDownloadWorkerTest, FiveFailedAttemptsLeaveTheLastError) {
    machine().reprofile({{"TimeScale", "100"}});
    // Bodies cut short, each attempt's shorter than the one before: the reads fail every time.
    server.script("/cut.msi",
                  {HttpStep().withBody("0123456789"), HttpStep().withBody("012345678").announcing(10),
                   HttpStep().withBody("0123").announcing(10)});
    // Busy five times: no whole body ever came, which is a failure too (721 with the last status).
    server.script("/busy.msi", {HttpStep(), HttpStep().withStatus(503)});
    HttpDownloadWorker worker;
    ULONGLONG began = GetTickCount64();
    EXPECT_EQ(kFail, download(worker, "/cut.msi"));
    EXPECT_GE(GetTickCount64() - began, 150000u);
    EXPECT_EQ(HttpDownloadWorker::DataAvailableFailed, worker.getErrorCode());
    EXPECT_EQ(static_cast<int>(ERROR_INTERNET_CONNECTION_ABORTED), worker.getSystemError());
    // The HEAD plus five GETs; the second file below brings the total to 12 in the same way.
    EXPECT_EQ(6u, server.requests().size());
    EXPECT_EQ("0123", fileText()); // what the last attempt wrote, from the start of the file

    // Needed between the two files, because a worker that holds an error refuses to start another
    // download.
    worker.clearError();
    EXPECT_EQ(kFail, download(worker, "/busy.msi"));
    // For a status failure the system error holds the HTTP status itself instead of a Windows
    // error code.
    EXPECT_EQ(HttpDownloadWorker::HttpStatusFailed, worker.getErrorCode());
    EXPECT_EQ(503, worker.getSystemError());
    EXPECT_EQ(12u, server.requests().size());
}

// The first GET delivers 17 of 40 announced bytes, the second all 5 of "short". Without a fresh
// start for the file the result would be "shortg first body", and without one for the counter 22
// bytes instead of 5. The HEAD announced 1 byte, so success does not depend on its length matching
// the body.
TEST_F(HttpDownloadWorkerTest, ASecondAttemptShorterThanTheFirstLeavesOnlyItsBytes) {
    machine().reprofile({{"TimeScale", "100"}});
    server.script("/ovm.msi",
                  {HttpStep().withBody("x"), HttpStep().withBody("a long first body").announcing(40),
                   HttpStep().withBody("short")});
    HttpDownloadWorker worker;
    EXPECT_EQ(0, download(worker, "/ovm.msi"));
    EXPECT_EQ("short", fileText());
    EXPECT_EQ(5, worker.getBytesWritten());
}

// An export refusal is recognized by its whole reason text: "Export Denied" gives 719, while
// "Export Denied Now" falls back to the 718 of any other 403 in the table. The 500 is final as
// well, although its text asks about trying again; its box has no Yes or No button and no request
// follows.
TEST_F(HttpDownloadWorkerTest, FinalStatusesRecordTheirCodeAndShowTheirBoxOnlyWhenInteractive) {
    struct Case {
        int status;
        const char *reason;
        int code;
        const char *caption;
        // Only the beginning of the box's text is compared, so the empty string of the 418 row
        // accepts whatever the box says.
        const char *text;
    };
    const Case cases[] = {
        {404, "", 721, "Server Problem - Orvik Installer",
         "The server has not found anything matching the requested URI (Uniform Resource Identifier)."},
        {418, "", 721, "Server Problem - Orvik Installer", ""},
        {500, "", 720, "Server Problem - Orvik Installer",
         "An unexpected server error has occurred.\nDo you want to try again?"},
        {403, "Export Denied", 719, "Export Control - Orvik Installer",
         "Orvik cannot be downloaded to your machine.\nYou are located in an embargoed country."},
        {403, "Forbidden", 718, "", "There was an error downloading Orvik to your machine."},
        {403, "Export Denied Now", 718, "", "There was an error downloading Orvik to your machine."},
    };
    for (bool silent : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.status) + " " + c.reason + (silent ? " silent" : " interactive"));
            server.script("/s.msi", {HttpStep(), HttpStep().withStatus(c.status).withReason(c.reason)});
            size_t before = server.requests().size();
            // The transcript keeps the boxes of earlier rows, so each row compares with the count
            // taken before its own download.
            size_t boxes = wpx::readUiTranscript().size();
            // A fresh worker for each row, since the error left by the previous one would block
            // the start.
            HttpDownloadWorker worker;
            EXPECT_EQ(kFail, download(worker, "/s.msi", silent));
            EXPECT_EQ(c.code, worker.getErrorCode());
            EXPECT_EQ(before + 2, server.requests().size()); // final: no further attempt
            auto transcript = wpx::readUiTranscript();
            if (silent) {
                EXPECT_EQ(boxes, transcript.size());
                continue;
            }
            ASSERT_EQ(boxes + 1, transcript.size());
            EXPECT_EQ(c.caption, transcript.back().caption);
            EXPECT_EQ(0u, transcript.back().text.rfind(c.text, 0)) << transcript.back().text;
            EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), transcript.back().type);
        }
    }
}

// The two statuses treat the dialog's answer differently. After a 401, ERROR_SUCCESS sends the
// request again and the body arrives; after a 407 the same answer ends with 717, and it takes
// ERROR_INTERNET_FORCE_RETRY to go on.
TEST_F(HttpDownloadWorkerTest, AuthenticationAsksTheUserUnlessSilent) {
    machine().reprofile({{"TimeScale", "100"}});
    struct Case {
        int status;
        bool silent;
        DWORD answer;
        int dialogs; // InternetErrorDlg calls expected
        int code;    // final error, 0 when the next attempt got the body
    };
    const Case cases[] = {
        {401, true, ERROR_SUCCESS, 0, 717},
        {401, false, ERROR_CANCELLED, 1, 717},
        {407, false, ERROR_SUCCESS, 1, 717},
        {401, false, ERROR_SUCCESS, 1, 0},
        {407, false, ERROR_INTERNET_FORCE_RETRY, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.silent ? " silent" : " interactive") + " answer " +
                     std::to_string(c.answer));
        int dialogs = 0;
        // The lambda refers to this row's counter and answer, so it is installed anew for each
        // row. The checks inside it run only if the dialog is asked for; the count compared at the
        // end catches a dialog that is missing or too many.
        wpx::setInternetErrorDialogHandler([&](HWND owner, HINTERNET, DWORD error, DWORD flags) {
            ++dialogs;
            EXPECT_EQ(GetDesktopWindow(), owner);
            EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_PASSWORD), error);
            EXPECT_EQ(7u, flags);
            return c.answer;
        });
        server.script("/a.msi",
                      {HttpStep(), HttpStep().withStatus(c.status), HttpStep().withBody("granted")});
        HttpDownloadWorker worker;
        EXPECT_EQ(c.code == 0 ? 0 : kFail, download(worker, "/a.msi", c.silent));
        EXPECT_EQ(c.code, worker.getErrorCode());
        EXPECT_EQ(c.dialogs, dialogs);
    }
}

// CaFile names the authority the machine accepts. Both servers have certificates for dl.test, so
// the second is refused for its issuer and not for its name.
TEST_F(HttpDownloadWorkerTest, HttpsRequestsAreSecureAndUntrustedServersAreRefused) {
    wpxtest::TestCertificateAuthority ca;
    std::string caFile = machine().dir() + "/ca.pem";
    ca.writeCertificate(caFile);
    machine().reprofile({{"CaFile", caFile}});
    wpxtest::TestHttpServer tls(ca.issue({"dl.test"}));
    tls.script("/ovm.msi", {HttpStep().withBody("over tls")});
    HttpDownloadWorker worker;
    worker.start(tls.url("dl.test", "/ovm.msi").c_str(), kFile, true);
    EXPECT_EQ(0, waitForEnd(worker));
    EXPECT_EQ("over tls", fileText());
    EXPECT_EQ(2u, tls.requests().size());

    // A server signed by another authority: the HEAD cannot be sent.
    wpxtest::TestCertificateAuthority stranger("stranger CA");
    wpxtest::TestHttpServer untrusted(stranger.issue({"dl.test"}));
    untrusted.script("/ovm.msi", {HttpStep().withBody("x")});
    HttpDownloadWorker refused;
    refused.start(untrusted.url("dl.test", "/ovm.msi").c_str(), kFile, true);
    EXPECT_EQ(kFail, waitForEnd(refused));
    EXPECT_EQ(HttpDownloadWorker::SendHeadFailed, refused.getErrorCode());
    EXPECT_EQ(static_cast<int>(ERROR_INTERNET_INVALID_CA), refused.getSystemError());
    // The handshake fails before any HTTP is sent, so the server records nothing, not even the
    // HEAD.
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(HttpDownloadWorkerTest, CancelDuringTheBodyEndsWithCancelled) {
    // 40 slices, 20 ms apart, make the body last about 0.8 seconds, long enough for the cancel to
    // arrive in the middle.
    server.script("/slow.msi", {HttpStep().withBody(std::string(4000, 's')).inSlices(100, 20ms)});
    HttpDownloadWorker worker;
    worker.start(url("/slow.msi").c_str(), kFile, false);
    // Waits until the body has begun to arrive, so the cancel hits the read and not an earlier
    // step. The status check ends the loop if the download fails before its first byte.
    while (worker.getBytesWritten() == 0 && worker.getStatus() == HttpDownloadWorker::Running)
        std::this_thread::sleep_for(1ms);
    worker.cancel();
    EXPECT_EQ(kFail, waitForEnd(worker));
    EXPECT_EQ(HttpDownloadWorker::Cancelled, worker.getErrorCode());
    // A cancel has no Windows error behind it, so the same code fills both fields.
    EXPECT_EQ(HttpDownloadWorker::Cancelled, worker.getSystemError());
    EXPECT_LT(worker.getBytesWritten(), 4000);
}

// A body over the caller's bound is a bad body at once: the same body would come again.
TEST_F(HttpDownloadWorkerTest, ABodyOverTheSizeBoundIsRefusedWithoutAnotherAttempt) {
    // The body is three times the bound of 100,000 passed to start. The size check below shows
    // that nothing past the bound reached the file, and the method list that no second GET was
    // tried.
    server.script("/cfg.xml", {HttpStep().withBody(std::string(300000, 'x'))});
    server.script("/small.xml", {HttpStep().withBody(std::string(1000, 'y'))});
    HttpDownloadWorker worker;
    worker.start(url("/cfg.xml").c_str(), kFile, true, 100000);
    EXPECT_EQ(kFail, waitForEnd(worker));
    EXPECT_EQ(HttpDownloadWorker::ReadFailed, worker.getErrorCode());
    EXPECT_EQ(static_cast<int>(ERROR_FILE_TOO_LARGE), worker.getSystemError());
    EXPECT_EQ((std::vector<std::string>{"HEAD", "GET"}), methods());
    EXPECT_LE(fileText().size(), 100000u);

    worker.clearError();
    worker.start(url("/small.xml").c_str(), kFile, true, 1000); // exactly at the bound
    EXPECT_EQ(0, waitForEnd(worker));
    EXPECT_EQ(std::string(1000, 'y'), fileText());
}

// A server that is never silent long enough for the idle time-out but sends next to nothing: fewer
// than 1,024 bytes in 60 machine seconds is a stall, on every attempt.
TEST_F(HttpDownloadWorkerTest, ATrickleBelowAKilobyteAMinuteIsAStall) {
    machine().reprofile({{"TimeScale", "100"}}); // 60 machine seconds: 0.6 s; the idle time-out 0.3 s
    // A slice of 10 bytes each 0.1 real seconds, or 10 machine seconds, keeps within the idle
    // time-out of 30. In 60 machine seconds that is about 60 bytes, far below 1,024, so each
    // attempt is dropped long before the 6 real seconds the whole body would take.
    server.script("/trickle.msi", {HttpStep().withBody(std::string(600, 't')).inSlices(10, 100ms)});
    HttpDownloadWorker worker;
    EXPECT_EQ(kFail, download(worker, "/trickle.msi"));
    EXPECT_EQ(static_cast<int>(ERROR_INTERNET_TIMEOUT), worker.getSystemError());
    EXPECT_EQ(6u, server.requests().size()); // HEAD and five GETs
    EXPECT_LT(fileText().size(), 600u);
}

// The pause is not cut short; the GET after it goes out, and its body is not read.
TEST_F(HttpDownloadWorkerTest, CancelDuringABackOffPauseIsSeenWhenThePauseEnds) {
    // The scale is 10 and not 100 because at 100 the pause would last 50 ms, less than the sleep
    // below, and the cancel would come too late.
    machine().reprofile({{"TimeScale", "10"}}); // the 5-second pause: half a second
    server.script("/busy.msi", {HttpStep(), HttpStep().withStatus(503), HttpStep().withBody("late")});
    HttpDownloadWorker worker;
    ULONGLONG began = GetTickCount64();
    worker.start(url("/busy.msi").c_str(), kFile, true);
    // Two requests mean that the HEAD and the busy GET have reached the server; the sleep after
    // the loop gives the answer time to arrive and the pause to begin.
    while (server.requests().size() < 2)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms); // 1 of the 5 machine seconds of the pause
    worker.cancel();
    EXPECT_EQ(kFail, waitForEnd(worker));
    EXPECT_GE(GetTickCount64() - began, 5000u);
    EXPECT_EQ(HttpDownloadWorker::Cancelled, worker.getErrorCode());
    EXPECT_EQ(3u, server.requests().size());
    EXPECT_EQ(0, worker.getBytesWritten());
}

// The error stays with the worker and works as a lock: a caller fetching several files in a row
// cannot pass over a failed one unless it calls clearError.
TEST_F(HttpDownloadWorkerTest, ARecordedErrorRefusesTheNextFileUntilCleared) {
    server.script("/missing.msi", {HttpStep(), HttpStep().withStatus(410)});
    server.script("/ovm.msi", {HttpStep().withBody("ok")});
    HttpDownloadWorker worker;
    EXPECT_EQ(kFail, download(worker, "/missing.msi"));
    EXPECT_EQ(HttpDownloadWorker::HttpStatusFailed, worker.getErrorCode());
    size_t requests = server.requests().size();

    worker.start(url("/ovm.msi").c_str(), kFile, true);
    EXPECT_EQ(kFail, worker.getStatus()); // at once, no thread
    // Leaves time for a stray request to reach the server, so that the unchanged count means
    // something.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(requests, server.requests().size());
    EXPECT_EQ(HttpDownloadWorker::HttpStatusFailed, worker.getErrorCode());

    worker.clearError();
    EXPECT_EQ(0, worker.getErrorCode());
    EXPECT_EQ(0, download(worker, "/ovm.msi"));
    EXPECT_EQ("ok", fileText());

    HttpDownloadWorker noUrl;
    // A null URL is refused in start itself: the final status is there without any waiting.
    noUrl.start(nullptr, kFile, true);
    EXPECT_EQ(kFail, noUrl.getStatus());
    EXPECT_EQ(HttpDownloadWorker::NoUrlOrPath, noUrl.getErrorCode());
    EXPECT_EQ(700, noUrl.getSystemError());
}

// Each row fails at a step before the first GET: the URL cannot be parsed (702), the host is not
// in the map (708), the chunked answer has no length header (707), or the target's folder does not
// exist (705). Such a failure ends the download with the code of its own step and the system error
// behind it.
TEST_F(HttpDownloadWorkerTest, FailuresBeforeTheAttemptsNameTheirStep) {
    server.script("/ovm.msi", {HttpStep().withBody("x")});
    server.script("/chunked.msi", {HttpStep().withBody("x").inChunks()});
    struct Case {
        std::string url;
        const char *file;
        int code;
        int systemError;
    };
    const Case cases[] = {
        {"no url at all", kFile, 702, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http://elsewhere.test/ovm.msi", kFile, 708, ERROR_INTERNET_NAME_NOT_RESOLVED},
        {url("/chunked.msi"), kFile, 707, ERROR_HTTP_HEADER_NOT_FOUND},
        {url("/ovm.msi"), "C:\\No\\Such\\Folder\\pkg.msi", 705, ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        HttpDownloadWorker worker;
        worker.start(c.url.c_str(), c.file, true);
        EXPECT_EQ(kFail, waitForEnd(worker));
        EXPECT_EQ(c.code, worker.getErrorCode());
        EXPECT_EQ(c.systemError, worker.getSystemError());
    }
}

TEST_F(HttpDownloadWorkerTest, CertificateErrorsOnTheGetGoThroughTheErrorDialogWhenInteractive) {
    // The HEAD finds a trusted server; then the profile drops its authority, so the GET's handshake
    // fails with an untrusted chain.
    wpxtest::TestCertificateAuthority ca;
    std::string caFile = machine().dir() + "/ca.pem";
    ca.writeCertificate(caFile);
    machine().reprofile({{"CaFile", caFile}, {"TimeScale", "100"}});
    wpxtest::TestHttpServer tls(ca.issue({"dl.test"}));
    std::string otherCa = machine().dir() + "/other.pem";
    wpxtest::TestCertificateAuthority().writeCertificate(otherCa);
    // The delay holds back the HEAD's answer for 100 ms after the server has recorded the request.
    // The loop below sees the request and changes the profile in that gap, before the GET opens
    // its connection.
    tls.script("/ovm.msi", {HttpStep().withBody("x").after(100ms)});

    // Each attempt: the first answer sends the request again, the second gives up.
    std::vector<DWORD> shown;
    wpx::setInternetErrorDialogHandler([&](HWND, HINTERNET, DWORD error, DWORD flags) {
        EXPECT_EQ(7u, flags);
        shown.push_back(error);
        // The count is taken after the push, so odd calls resend and even ones give up. The silent
        // run comes first and adds nothing, so the interactive run starts on an odd call.
        return shown.size() % 2 == 1 ? static_cast<DWORD>(ERROR_SUCCESS)
                                     : static_cast<DWORD>(ERROR_CANCELLED);
    });
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "interactive");
        // The previous round left the other authority in the profile; with it, the HEAD would
        // already fail and the GET would not be reached.
        machine().reprofile({{"CaFile", caFile}});
        size_t before = tls.requests().size();
        HttpDownloadWorker worker;
        worker.start(tls.url("dl.test", "/ovm.msi").c_str(), kFile, silent);
        while (tls.requests().size() == before)
            std::this_thread::sleep_for(1ms);
        machine().reprofile({{"CaFile", otherCa}});
        EXPECT_EQ(kFail, waitForEnd(worker));
        EXPECT_EQ(static_cast<int>(ERROR_INTERNET_INVALID_CA), worker.getSystemError());
        // The same certificate error ends under two codes: a silent download that may not ask
        // gives SendGetSecurityFailed, and one whose dialog was cancelled gives SendGetFailed.
        EXPECT_EQ(silent ? HttpDownloadWorker::SendGetSecurityFailed : HttpDownloadWorker::SendGetFailed,
                  worker.getErrorCode());
        EXPECT_EQ(before + 1, tls.requests().size()); // no GET got through
    }
    // Only the interactive download asked, twice in each of its five attempts.
    EXPECT_EQ(std::vector<DWORD>(10, ERROR_INTERNET_INVALID_CA), shown);
}

} // namespace
