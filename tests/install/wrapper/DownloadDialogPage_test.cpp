// The download page run modally on the headless machine and driven through the UI script: how it
// ends after its downloads, after a failure and when the user closes it, and the time-left text.
#include "wrapper/DownloadDialog.h"

#include "TestHttpServer.h"
#include "WrapperTest.h"
#include "wrapper/WrapperOnline.h"

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using wpxtest::HttpStep;
using namespace std::chrono_literals;

// Notes what the bar and the time-left text show at each tick of the page's timer (the bar's
// position is posted, so each tick sees the one posted by the tick before).
class WatchedPage : public CDownloadDialog {
public:
    std::vector<std::pair<int, std::string>> ticks;

    // clang-format off
    BEGIN_MSG_MAP(WatchedPage)
        if (uMsg == WM_TIMER)
            noteTick();
        // noteTick() runs ahead of this line and does not mark the message as handled, so the base
        // class still gets every WM_TIMER. Each entry thus shows the page as it was before that
        // tick's own update.
        CHAIN_MSG_MAP(CDownloadDialog)
    END_MSG_MAP()
    // clang-format on

private:
    void noteTick() {
        char text[256] = {};
        GetDlgItemText(IDC_DL_TIME_LEFT, text, sizeof text);
        ticks.emplace_back(static_cast<int>(SendDlgItemMessage(IDC_DL_PROGRESS, PBM_GETPOS)), text);
    }
};

// The page runs inside DoModal and fetches from a local server whose answers are scripted. On the
// default path /cfg.xml names /pkgs as the base URL, the package name and .msi are added to it,
// and the file ends up at kMsi. A test changes scripts or page members before DoModal, then looks
// at its return value, the page's error code and the UI transcript, where a dialog leaves one
// record when it shows and another when it ends.
class DownloadDialogPageTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        // Sends the name dl.test to the local server, so the URLs made with it stay on this
        // computer.
        machine().reprofile({{"HostMap", "dl.test=127.0.0.1"}});
        SetPackageFolder(kFolder);
        // CreateDirectoryA makes one level at a time, so each parent comes before its child.
        for (const char *folder : {"C:\\Users\\user\\AppData\\LocalLow\\Meridane",
                                   "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik", kFolder})
            ASSERT_TRUE(CreateDirectoryA(folder, nullptr));
        server.script("/cfg.xml",
                      {HttpStep().withBody(
                          "<orvik-update><information version=\"1.0\" xml:lang=\"en\"><msi-url>" +
                          server.url("dl.test", "/pkgs") + "</msi-url></information></orvik-update>")});
        server.script("/pkgs/ovm1.8.0_93full.msi", {HttpStep().withBody("runtime package")});
        page.configUrl = configUrl.c_str();
        page.baseUrl = baseUrl;
        page.options = options;
        page.msiName = "ovm1.8.0_93full";
        page.msiPath = kMsi;
        page.auPath = "";
        page.sponsorPath = sponsorPath;
    }
    // The transcript records of the page: "Dialog" when it showed, "DialogEnd" with its end code.
    int endCodeRecorded() {
        for (const auto &record : wpx::readUiTranscript())
            if (record.kind == "DialogEnd" && record.type == CDownloadDialog::IDD)
                return record.answer;
        return -1;
    }
    bool pageShown() {
        for (const auto &record : wpx::readUiTranscript())
            if (record.kind == "Dialog" && record.type == CDownloadDialog::IDD)
                return true;
        return false;
    }

    static constexpr const char *kFolder = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93";
    static constexpr const char *kMsi =
        "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93\\ovm1.8.0_93full.msi";
    wpxtest::TestHttpServer server;
    std::string configUrl = server.url("dl.test", "/cfg.xml");
    char baseUrl[CDownloadDialog::baseUrlSize] = {};
    char options[CDownloadDialog::optionsSize] = {};
    char sponsorPath[CDownloadDialog::sponsorPathSize] = {};
    // Declared after the buffers it is given, so it is destroyed before them.
    CDownloadDialog page;
};

TEST_F(DownloadDialogPageTest, EndsWithOkWhenTheDownloadsSucceed) {
    EXPECT_EQ(IDOK, page.DoModal(nullptr));
    EXPECT_EQ("runtime package", wpxtest::readHostFile(machine().host(kMsi)));
    EXPECT_EQ(0, page.GetErrorCode());
    EXPECT_FALSE(page.IsCancelledByUser());
    EXPECT_FALSE(page.changeFolderRequested);
    EXPECT_EQ(IDOK, endCodeRecorded());
}

TEST_F(DownloadDialogPageTest, EndsWithCancelAfterAFailedPackageWithoutCountingItAsTheUsers) {
    // The package URL answers the first request normally and the next with 404, so the failure
    // comes after the server has already responded once.
    server.script("/pkgs/ovm1.8.0_93full.msi", {HttpStep(), HttpStep().withStatus(404)});
    EXPECT_EQ(IDCANCEL, page.DoModal(nullptr));
    EXPECT_EQ(821, page.GetErrorCode());
    // The page ends with IDCANCEL for failures as well, so it is this flag that tells them from
    // the user's own cancelling.
    EXPECT_FALSE(page.IsCancelledByUser());
    // The worker's own box for the 404, over the desktop.
    bool workerBox = false;
    for (const auto &record : wpx::readUiTranscript())
        workerBox = workerBox ||
                    (record.kind == "MessageBox" && record.caption == "Server Problem - Orvik Installer");
    EXPECT_TRUE(workerBox);
}

TEST_F(DownloadDialogPageTest, ClosingThePageDuringTheDownloadCancelsItWith882) {
    server.script("/pkgs/ovm1.8.0_93full.msi",
                  {HttpStep().withBody(std::string(20000, 'r')).inSlices(200, 20ms)}); // about 2 seconds
    // The close comes after 400 ms, in the middle of the transfer; ending within 1.5 seconds shows
    // that the page broke off the transfer instead of waiting for it.
    wpx::setUiScript({"dialog 105: wait 400", "dialog 105: close"});
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(IDCANCEL, page.DoModal(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
    EXPECT_TRUE(pageShown());
    EXPECT_EQ(882, page.GetErrorCode());
    EXPECT_TRUE(page.IsCancelledByUser());
    EXPECT_EQ(IDCANCEL, endCodeRecorded());
}

TEST_F(DownloadDialogPageTest, TheWelcomePageComesOnceTheConfigurationIsParsedAndMayAskForAnotherFolder) {
    page.showWelcome = 1;
    wpx::setUiScript({"dialog 110: check 1025 1", "dialog 110: click 1"});
    ULONGLONG began = GetTickCount64();
    EXPECT_EQ(IDOK, page.DoModal(nullptr));
    EXPECT_LT(GetTickCount64() - began, 10000u); // no need to wait for the welcome page's time-out
    EXPECT_TRUE(page.changeFolderRequested);
    EXPECT_FALSE(page.IsCancelledByUser());
    EXPECT_EQ("runtime package", wpxtest::readHostFile(machine().host(kMsi)));
    bool welcomeEnded = false;
    for (const auto &record : wpx::readUiTranscript())
        welcomeEnded =
            welcomeEnded || (record.kind == "DialogEnd" && record.type == 110 && record.answer == IDOK);
    EXPECT_TRUE(welcomeEnded);
}

TEST_F(DownloadDialogPageTest, CancellingTheWelcomePageCancelsTheDownloadAndEndsWith0) {
    page.showWelcome = 1;
    server.script("/pkgs/ovm1.8.0_93full.msi",
                  {HttpStep().withBody(std::string(20000, 'r')).inSlices(200, 20ms)});
    // Button 2 is IDCANCEL, and IDYES answers the question that follows. The download is still
    // running then: 300 ms against about 2 seconds.
    wpx::setUiScript({"dialog 110: wait 300", "dialog 110: click 2", "IDYES"});
    auto began = std::chrono::steady_clock::now();
    // Differs from closing the download page itself: the result is 0, not IDCANCEL, and the error
    // code is the worker's Cancelled instead of 882.
    EXPECT_EQ(0, page.DoModal(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms); // the slow package was not waited for
    EXPECT_TRUE(page.IsCancelledByUser());
    EXPECT_FALSE(page.changeFolderRequested);
    EXPECT_EQ(HttpDownloadWorker::Cancelled, page.GetErrorCode());
    std::string status;
    EXPECT_TRUE(rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", "InstallStatus", status));
    EXPECT_EQ("decline", status.substr(0, 7));
}

TEST_F(DownloadDialogPageTest, AConfigurationNotParsedAfter30SecondsShowsTheWelcomePageAnyway) {
    // At this scale the 30 seconds the page waits take 0.3 real seconds, while the server's delay
    // of 3 real seconds lasts 300 of the machine's, so the configuration cannot arrive first.
    machine().reprofile({{"TimeScale", "100"}});
    page.showWelcome = 1;
    page.silent = 1;
    // Still on its way when the 30 seconds are over (a real second is 100 of the machine's).
    server.script("/cfg.xml", {HttpStep().withBody("<not-a-configuration/>").after(3000ms)});
    ULONGLONG began = GetTickCount64();
    EXPECT_EQ(IDCANCEL, page.DoModal(nullptr)); // the welcome page's Install cannot save a failed download
    EXPECT_GE(GetTickCount64() - began, 30000u);
    EXPECT_EQ(881, page.GetErrorCode()); // it never arrives within the machine's time-out
    EXPECT_FALSE(page.IsCancelledByUser());
    bool welcomeShown = false;
    for (const auto &record : wpx::readUiTranscript())
        welcomeShown = welcomeShown || (record.kind == "Dialog" && record.type == 110);
    EXPECT_TRUE(welcomeShown);
}

TEST_F(DownloadDialogPageTest, ARefusedConfigurationEndsThePageWithoutTheWelcomePage) {
    page.showWelcome = 1;
    page.silent = 1;
    // This answer comes at once but is no configuration: 880 stands for a refused one, against 881
    // for one that never came. The refusal ends the page before the welcome page gets its turn.
    server.script("/cfg.xml", {HttpStep().withBody("<not-a-configuration/>")});
    EXPECT_EQ(IDCANCEL, page.DoModal(nullptr));
    EXPECT_EQ(880, page.GetErrorCode());
    EXPECT_FALSE(page.IsCancelledByUser());
    for (const auto &record : wpx::readUiTranscript())
        EXPECT_FALSE(record.kind == "Dialog" && record.type == 110) << "no welcome page";
}

TEST_F(DownloadDialogPageTest, TheTimerDrawsTheBarAndTheTimeLeftFromTheThreadsCounters) {
    // 30000 bytes in slices of 300 make 100 slices at 25 ms, about 2.5 seconds: long enough for
    // the timer to tick several times on the way.
    server.script("/pkgs/ovm1.8.0_93full.msi",
                  {HttpStep().withBody(std::string(30000, 'r')).inSlices(300, 25ms)});
    WatchedPage watched;
    // Without a configuration URL there is no parse to fill in the base URL, so the buffer has to
    // hold it beforehand.
    watched.configUrl = "";
    std::strcpy(baseUrl, server.url("dl.test", "/pkgs").c_str());
    watched.baseUrl = baseUrl;
    watched.options = options;
    watched.msiName = "ovm1.8.0_93full";
    watched.msiPath = kMsi;
    watched.auPath = "";
    watched.sponsorPath = sponsorPath;
    EXPECT_EQ(IDOK, watched.DoModal(nullptr));
    ASSERT_GE(watched.ticks.size(), 3u);
    bool midway = false;
    for (const auto &tick : watched.ticks) {
        EXPECT_GE(tick.first, 0);
        EXPECT_LE(tick.first, 100);
        // At 0 and 100 the text is not checked; midway makes sure that at least one tick lay in
        // between, or the loop would prove nothing about the text.
        if (tick.first > 0 && tick.first < 100) {
            midway = true;
            EXPECT_EQ(0u, tick.second.rfind("Estimated time left: ", 0)) << tick.second;
        }
    }
    EXPECT_TRUE(midway);
}

TEST_F(DownloadDialogPageTest, TimeLeftTexts) {
    // 25% in 30 seconds leaves 30 / 25 * 75 = 90 seconds. A minute part appears only above 60,
    // which itself stays "60 sec", and once there are hours it is kept even at 0. 7325.4 is 7200 +
    // 120 + 5.4, shown without the fraction.
    const std::pair<double, const char *> cases[] = {
        {30.0 / 25 * 75, "Estimated time left: 1 min 30 sec"}, // 25% after 30 seconds
        {45, "Estimated time left: 45 sec"},
        {60, "Estimated time left: 60 sec"},
        {3700, "Estimated time left: 1 hour 1 min 40 sec"},
        {7325.4, "Estimated time left: 2 hours 2 min 5 sec"},
        {3605, "Estimated time left: 1 hour 0 min 5 sec"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, CDownloadDialog::FormatTimeLeft(c.first)) << c.first;
}

} // namespace
