// An interactive run on a machine with out-of-date runtime versions: after the installation the
// removal pages run in the real browser engine, driven by clicks on their elements, and remove what
// the user left ticked.
#include "InstallerRun.h"

#include "OldRuntimes.h"
#include "TestPackages.h"
#include "WinUser.h"
#include "common/Executor.h"
#include "scrub/OCleaner.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest-spi.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace e2e {
namespace {

// 1.6.0 (baseline 1.6.0_45, preselected from 1.6.0_10) and 1.7.0 (baseline 1.7.0_80).
const char *const kLatest = R"(<ovmVersions>
  <family id="1.6.0"><latestVersion>1.6.0_45</latestVersion><baselineVersion>1.6.0_45</baselineVersion>
    <ranges><range><minVersion>1.6.0_10</minVersion></range></ranges></family>
  <family id="1.7.0"><latestVersion>1.7.0_80</latestVersion><baselineVersion>1.7.0_80</baselineVersion></family>
</ovmVersions>)";

class RemovalPagesRunTest : public InstallerTest {
protected:
    void installProduct(const std::string &version, bool is64) {
        wpxtest::installOldRuntime(machine(), version, is64);
    }

    // Processes of the host whose command line names the machine's engine folder.
    std::vector<std::string> engineProcesses() {
        const std::string folder = machine().dir() + "/state/engine/";
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // A process may end while its command line is read: the read then fails, and it is gone.
            std::string line;
            try {
                std::ifstream file(entry.path() / "cmdline", std::ios::binary);
                line.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            } catch (const std::ios_base::failure &) {
                continue;
            }
            if (line.find(folder) != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    static std::vector<std::string> transcript(const std::string &kind, const std::string &page) {
        std::vector<std::string> out;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == kind && record.caption == page)
                out.push_back(record.text);
        return out;
    }
};

TEST_F(RemovalPagesRunTest, ClicksOnThePagesRemoveWhatTheUserLeftTicked) {
    serveRelease();
    server().script("/applet/orvikLatestVersion.xml", {wpxtest::HttpStep().withBody(kLatest)});
    installProduct("1.6.0_20", false);
    installProduct("1.7.0_45", true);
    wpx::setUiScript({"page orvikscrub.html: click #manageListLink a",
                      "page orvikscrub_versions.html: tick 1 0",
                      "page orvikscrub_versions.html: click nextBtnCtrl",
                      "page orvikscrub_progress.html 2: click #viewListLink a",
                      "page orvikscrub_complete.html: click closeBtnCtrl"});
    const RunResult run = runInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_FALSE(orvscrub::OCleaner::isRegistered("1.6.0_20", false)) << run.log;
    EXPECT_TRUE(orvscrub::OCleaner::isRegistered("1.7.0_45", true));
    EXPECT_EQ(engineProcesses(), std::vector<std::string>{}) << "no engine outlives the installer";

    // The pages' own host calls are in the transcript.
    const std::vector<std::string> summary = transcript("PageCall", "orvikscrub.html");
    EXPECT_NE(std::find(summary.begin(), summary.end(), "getLocale()"), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(), "notify(\"a\", \"manageListLink\")"), summary.end());
    const std::vector<std::string> versions = transcript("PageCall", "orvikscrub_versions.html");
    EXPECT_NE(std::find(versions.begin(), versions.end(), "notify(\"checkbox_clicked\", \"10\")"),
              versions.end());
    const std::vector<std::string> progress = transcript("PageCall", "orvikscrub_progress.html");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), "setWindowProp(\"closeButton\", 0)"), 2);
    EXPECT_EQ(transcript("PageScriptError", "orvikscrub.html"), std::vector<std::string>{});

    // A screenshot of each page shown, in the order shown.
    std::vector<std::string> shots;
    for (const auto &entry : std::filesystem::directory_iterator(machine().dir() + "/state/screenshots"))
        shots.push_back(entry.path().filename().string());
    std::sort(shots.begin(), shots.end());
    EXPECT_EQ(shots, (std::vector<std::string>{
                         "0001-orvikscrub.html.png", "0002-orvikscrub_versions.html.png",
                         "0003-orvikscrub_progress.html.png", "0004-orvikscrub_progress.html.png",
                         "0005-orvikscrub_complete.html.png"}));
}

TEST_F(RemovalPagesRunTest, KilledInstallerLeavesNoEngineBehind) {
    serveRelease();
    server().script("/applet/orvikLatestVersion.xml", {wpxtest::HttpStep().withBody(kLatest)});
    installProduct("1.6.0_20", false);
    // No line for the summary page: it waits, as for a person, until the installer is killed.
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("WPX_MACHINE=", 0) != 0)
            environment.push_back(*entry);
    environment.push_back("WPX_MACHINE=" + machine().dir());
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = ORVSETUP_PATH;
    char *argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    const std::string shot = machine().dir() + "/state/screenshots/0001-orvikscrub.html.png";
    for (int look = 0; look < 1200 && !std::filesystem::exists(shot); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool shown = std::filesystem::exists(shot);
    const bool engineRan = !engineProcesses().empty();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(shown) << "the summary page was not shown";
    EXPECT_TRUE(engineRan);
    // The engine's processes go once they see their parent gone; wait for that, not for a time.
    for (int look = 0; look < 300 && !engineProcesses().empty(); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
}

// The removal pages on a browser engine that misbehaves (tests/fixtures/fakeengine): whatever it
// sends, and whether it dies or falls silent at a page's navigation, the run ends with its usual
// exit code and leaves no engine process behind; a message that is only dropped lets the pages go on.
TEST_F(RemovalPagesRunTest, AnEngineThatMisbehavesNeverStopsTheRun) {
    enum class Pages { GoOn, Stop };
    const struct {
        const char *setting;
        Pages pages;
    } cases[] = {
        {R"(send 1 {"id":"abc"})", Pages::Stop},
        {"send 1 42", Pages::GoOn},
        {"send 1 [1,2,3]", Pages::GoOn},
        {R"(send 1 {"method":5})", Pages::GoOn},
        {R"(send 1 {"method":"Fetch.requestPaused","params":7,"sessionId":"$SESSION"})", Pages::GoOn},
        {"deep 1", Pages::GoOn},
        {R"(send 1 {"method":"Page.frameNavigated","params":{},"sessionId":"$SESSION"})", Pages::GoOn},
        {"die 1", Pages::Stop},
        {"die 2", Pages::GoOn}, // the second load of a page: the progress page's
        {"silent 1", Pages::Stop},
        {"silent 2", Pages::GoOn},
        {"flood 1", Pages::Stop},
        {"die-after-shot 1", Pages::Stop},
    };
    serveRelease();
    server().script("/applet/orvikLatestVersion.xml", {wpxtest::HttpStep().withBody(kLatest)});
    runTimeout = std::chrono::seconds(120);
    for (const auto &fault : cases) {
        SCOPED_TRACE(fault.setting);
        useFreshMachine();
        machine().reprofile({{"BrowserEngine", WPX_FAKE_ENGINE}});
        installProduct("1.6.0_20", false);
        std::ofstream(machine().dir() + "/state/fakeengine.txt") << fault.setting << "\n";
        // An engine that dies under a shown page: the page waits for a person, with no line.
        if (std::string(fault.setting).rfind("die-after-shot", 0) != 0)
            wpx::setUiScript({"page orvikscrub.html: notify('a', 'manageListLink')",
                              "page orvikscrub_versions.html: notify('next')",
                              "page orvikscrub_progress.html 2: notify('next')"});
        const RunResult run = runInstaller({});
        EXPECT_EQ(run.exitCode, 0) << run.log;
        EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
        EXPECT_EQ(transcript("Page", "orvikscrub_versions.html").empty(), fault.pages == Pages::Stop);
    }
}

// The same removal by a person at the terminal display: the pages that wait for them are shown
// with their texts and elements, and their keys play what the script's lines play; the run ends as
// the scripted one does.
TEST_F(RemovalPagesRunTest, APersonAtTheTerminalRemovesTheVersionsLeftTicked) {
    serveRelease();
    server().script("/applet/orvikLatestVersion.xml", {wpxtest::HttpStep().withBody(kLatest)});
    auto installOldVersions = [this] {
        installProduct("1.6.0_20", false);
        installProduct("1.7.0_45", true);
    };
    installOldVersions();
    wpx::setUiScript({"dialog 110: click 1", "dialog 117: key return",
                      "page orvikscrub.html: click #manageListLink > a:nth-child(1)",
                      "page orvikscrub_versions.html: tick 1 0",
                      "page orvikscrub_versions.html: click nextBtnCtrl",
                      "page orvikscrub_progress.html 2: click #viewListLink > a:nth-child(1)",
                      "page orvikscrub_complete.html: click closeBtnCtrl"});
    const RunOutcome scripted = outcomeOf(runInstaller({}));
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_FALSE(orvscrub::OCleaner::isRegistered("1.6.0_20", false));
    EXPECT_TRUE(orvscrub::OCleaner::isRegistered("1.7.0_45", true));

    useFreshMachine();
    installOldVersions();
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "Install >");
        const std::string removal = "Orvik Setup - Uninstall out-of-date versions";
        choose(session, removal, "link: See List of the Orvik Versions");
        choose(session, removal, "[x] Orvik 7 Update 45");
        choose(session, removal, "Next >");
        choose(session, "Orvik Setup - Progress",
               "link: View list of out-of-date versions that were uninstalled");
        choose(session, "Orvik Setup - Complete", "Next >");
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        session.type(""); // Return: the default button
    });
    EXPECT_EQ(outcomeOf(run), scripted) << run.screen;
    // Only pages that wait for the person are shown as screens: the removal's progress page once,
    // when it is done (while pages work, their caption heads a line in place).
    const std::string screen = "== Orvik Setup - Progress ==\r\n   ";
    const size_t progress = run.screen.find(screen);
    EXPECT_NE(progress, std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find(screen, progress + 1), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("screenshot: " + machine().dir() + "/state/screenshots/"), std::string::npos);
}

// A page whose line never comes waits for ever: the run is ended after its time and the test fails
// saying so, instead of hanging; nothing of the run is left running.
TEST_F(RemovalPagesRunTest, ARunThatNeverEndsIsStoppedAndFailsTheTest) {
    serveRelease();
    server().script("/applet/orvikLatestVersion.xml", {wpxtest::HttpStep().withBody(kLatest)});
    installProduct("1.6.0_20", false);
    wpx::setUiScript({"page orvikscrub_nosuch.html: click laterBtnCtrl"});
    // The summary page is up, its engine running, and no line of the script is for it.
    const std::string shot = machine().dir() + "/state/screenshots/0001-orvikscrub.html.png";
    runTimeoutFrom = [shot] { return std::filesystem::exists(shot); };
    runTimeout = std::chrono::seconds(1);
    EXPECT_NONFATAL_FAILURE(runInstaller({}), "did not end within 1 s");
    EXPECT_TRUE(std::filesystem::exists(shot));
    for (int look = 0; look < 300 && !engineProcesses().empty(); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
}

// The program in a folder whose name holds a character that addresses reserve: the pages still
// load with their texts.
class ReservedCharacterFolderTest : public RemovalPagesRunTest,
                                    public testing::WithParamInterface<const char *> {};

TEST_P(ReservedCharacterFolderTest, PagesOfAProgramInTheFolderShowTheirTexts) {
    serveRelease();
    server().script("/applet/orvikLatestVersion.xml", {wpxtest::HttpStep().withBody(kLatest)});
    installProduct("1.6.0_20", false);
    const std::filesystem::path folder =
        std::filesystem::path(machine().dir()) / (std::string("setup ") + GetParam());
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ORVSETUP_PATH, folder / "orvsetup");
    wpx::setUiScript({"page orvikscrub.html: click laterBtnCtrl"});
    const RunResult run = runInstaller({}, (folder / "orvsetup").string());
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(transcript("PageError", "orvikscrub.html"), std::vector<std::string>{});
    const std::vector<std::string> calls = transcript("PageCall", "orvikscrub.html");
    EXPECT_NE(
        std::find_if(calls.begin(), calls.end(),
                     [](const std::string &call) { return call.rfind("setWindowProp(\"title\"", 0) == 0; }),
        calls.end())
        << "the page shows without its texts";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "notify(\"cancel\")"), calls.end());
    EXPECT_TRUE(orvscrub::OCleaner::isRegistered("1.6.0_20", false));
}

// "plain": a blank alone, which the address has always escaped.
std::string caseName(const testing::TestParamInfo<const char *> &info) {
    static const char *const names[] = {"hash", "percent", "question", "plain"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Characters, ReservedCharacterFolderTest,
                         testing::Values("#1", "100%41", "what?", "plain"), caseName);

} // namespace
} // namespace e2e
