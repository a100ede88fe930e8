// The emulated WinINet calls of file downloads: asking how much of a body can be read, and URLMon's
// download of a URL into a file, against the local test server.
#include "InternetTest.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using wpxtest::HttpStep;
using namespace std::chrono_literals;

class WinInetTransferTest : public InternetTest {
protected:
    WinInetTransferTest() : InternetTest("dl.test") {}

    // A GET of path, sent.
    HINTERNET get(const char *path) {
        HINTERNET request = openRequest(path);
        EXPECT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0)) << GetLastError();
        return request;
    }
    // Reads the body the way the download worker does: ask what is there, read exactly that.
    std::string drain(HINTERNET request, DWORD &failure) {
        std::string body;
        failure = 0;
        for (;;) {
            DWORD available = 0;
            if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
                failure = GetLastError();
                return body;
            }
            std::string piece(available, '\0');
            DWORD got = 0;
            if (!InternetReadFile(request, piece.data(), available, &got)) {
                failure = GetLastError();
                return body;
            }
            if (got == 0)
                return body;
            body.append(piece, 0, got);
        }
    }
};

TEST_F(WinInetTransferTest, DataAvailableWalksTheWholeBodyAndThenSaysZero) {
    const std::string body(300 * 1024, 'x'); // more than the transfer buffers before it pauses
    const std::string slow = "0123456789";
    server.script("/big", {HttpStep().withBody(body)});
    server.script("/slow", {HttpStep().withBody(slow).inSlices(3, 20ms)});
    server.script("/chunked", {HttpStep().withBody("abc").inChunks()});
    server.script("/empty", {HttpStep().withBody("")});
    const std::pair<const char *, std::string> cases[] = {
        {"/big", body}, {"/slow", slow}, {"/chunked", "abc"}, {"/empty", ""}};
    for (const auto &c : cases) {
        DWORD failure = 1;
        EXPECT_EQ(c.second, drain(get(c.first), failure)) << c.first;
        EXPECT_EQ(0u, failure) << c.first;
    }
}

// A body trickled in pauses shorter than the transfer's own look at the socket (a byte every 10 ms) is
// still a stall: fewer than 60 KiB in 60 machine seconds (0.6 s at the time scale of 100; the whole
// body would take 4 s).
TEST_F(WinInetTransferTest, ATrickleInShortPausesIsAStall) {
    machine().reprofile({{"TimeScale", "100"}});
    const std::string body(400, 't');
    server.script("/trickle", {HttpStep().withBody(body).inSlices(1, 10ms)});
    DWORD failure = 0;
    const std::string got = drain(get("/trickle"), failure);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), failure);
    EXPECT_LT(got.size(), body.size());
}

TEST_F(WinInetTransferTest, DataAvailableReportsACutBodyOnceItsBytesAreRead) {
    server.script("/cut", {HttpStep().withBody("partial").announcing(100)});
    DWORD failure = 0;
    EXPECT_EQ("partial", drain(get("/cut"), failure));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED), failure);
}

TEST_F(WinInetTransferTest, DataAvailableChecksItsArguments) {
    server.script("/x", {HttpStep().withBody("x")});
    HINTERNET session = keep(InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    DWORD available = 7;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(InternetQueryDataAvailable(session, &available, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE), GetLastError());
    HINTERNET connection =
        keep(InternetConnectA(session, "dl.test", static_cast<INTERNET_PORT>(server.port()), nullptr, nullptr,
                              INTERNET_SERVICE_HTTP, 0, 0));
    HINTERNET unsent = keep(HttpOpenRequestA(connection, "GET", "/x", nullptr, nullptr, nullptr, 0, 0));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(InternetQueryDataAvailable(unsent, &available, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(InternetQueryDataAvailable(get("/x"), nullptr, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(WinInetTransferTest, UrlDownloadToFileWritesOnlyWholeBodiesOf200) {
    const std::string file = "C:\\Users\\user\\AppData\\Local\\Temp\\banner.jpg";
    const std::string host = machine().host(file);
    server.script("/ok.jpg", {HttpStep().withBody("picture")});
    server.script("/cut.jpg", {HttpStep().withBody("pic").announcing(50)});
    server.script("/gone.jpg", {HttpStep().withStatus(404).withBody("not here")});

    wpxtest::writeHostFile(host, "an older and longer picture");
    EXPECT_EQ(S_OK, URLDownloadToFileA(nullptr, server.url("dl.test", "/ok.jpg").c_str(), file.c_str(), 0,
                                       nullptr));
    EXPECT_EQ("picture", wpxtest::readHostFile(host));
    EXPECT_EQ("GET", server.requests().back().method);

    // A cut body leaves no file; a refusal leaves the file that was there.
    EXPECT_EQ(INET_E_DOWNLOAD_FAILURE, URLDownloadToFileA(nullptr, server.url("dl.test", "/cut.jpg").c_str(),
                                                          file.c_str(), 0, nullptr));
    EXPECT_FALSE(std::filesystem::exists(host));
    wpxtest::writeHostFile(host, "old");
    EXPECT_EQ(INET_E_DOWNLOAD_FAILURE, URLDownloadToFileA(nullptr, server.url("dl.test", "/gone.jpg").c_str(),
                                                          file.c_str(), 0, nullptr));
    EXPECT_EQ("old", wpxtest::readHostFile(host));
    // Hosts outside the machine's host map are never reached.
    EXPECT_EQ(INET_E_DOWNLOAD_FAILURE,
              URLDownloadToFileA(nullptr, "http://elsewhere.test/x.jpg", file.c_str(), 0, nullptr));
    EXPECT_EQ(E_INVALIDARG, URLDownloadToFileA(nullptr, "", file.c_str(), 0, nullptr));
}

} // namespace
