// Interactive runs on the terminal display, driven through a pseudo-terminal as a person drives
// them: each ends as the same run driven by the UI script does (exit code, machine state, the
// answers in the transcript).
#include "InstallerRun.h"

#include "Windows.h"
#include "WpxMachineControl.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace e2e {
namespace {

class TerminalDisplayTest : public InstallerTest {
protected:
    // The run driven by the script on this machine, then the person's on a fresh one.
    std::pair<RunOutcome, RunOutcome> runBothWays(const std::vector<std::string> &script,
                                                  const std::function<void(TerminalSession &)> &person) {
        serveRelease();
        wpx::setUiScript(script);
        const RunOutcome scripted = outcomeOf(runInstaller({}));
        useFreshMachine();
        const RunResult run = runInstallerOnTerminal({}, person);
        return {scripted, outcomeOf(run)};
    }

    // The machine's msiexec waits, showing nothing, as a large package does, until the test opens
    // the gate this returns (a host file); it waits a minute at most.
    std::string makeInstallsWait() {
        const std::string gate = machine().dir() + "/msiexec-gate";
        for (const char *folder : {"C:\\Windows\\System32", "C:\\Windows\\SysWOW64"}) {
            const std::string target = machine().host(std::string(folder) + "\\msiexec.exe");
            std::ofstream(target, std::ios::trunc)
                << "#!/bin/sh\nfor i in $(seq 600); do [ -e '" << gate << "' ] && break; sleep 0.1; done\n"
                << "exec '" << MSIEXEC_PATH << "' \"$@\"\n";
            std::filesystem::permissions(target, std::filesystem::perms::owner_all);
        }
        return gate;
    }
    static void openGate(const std::string &gate) { std::ofstream(gate, std::ios::trunc).close(); }
};

// How often a text occurs in the output.
size_t countOf(const std::string &output, const std::string &text) {
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

// The rows the output drew, each as every state it went through: the pieces between carriage
// returns (a line redrawn in place), with the display's erase-to-end-of-line taken off.
std::vector<std::string> drawnPieces(const std::string &output) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : output) {
        if (c == '\r' || c == '\n') {
            const size_t erase = piece.find("\x1b[K");
            pieces.push_back(erase == std::string::npos ? piece : piece.substr(0, erase));
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

TEST_F(TerminalDisplayTest, APersonInstallsIntoAFolderOfTheirChoice) {
    const auto [scripted, person] =
        runBothWays({"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 1028",
                     "browse: C:\\Apps\\Orvik", "dialog 113: click 1", "dialog 117: key return"},
                    [](TerminalSession &session) {
                        choose(session, "Orvik Setup - Welcome", "[ ] Change destination folder");
                        choose(session, "Orvik Setup - Welcome", "Install >");
                        choose(session, "Orvik Setup - Destination Folder", "Change...");
                        ASSERT_TRUE(session.awaitScreen("Browse For Folder")) << session.output();
                        session.type("C:\\Apps\\Orvik");
                        choose(session, "Orvik Setup - Destination Folder", "Next >");
                        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
                        session.type(""); // Return: the default button
                    });
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_NE(scripted.files.find("/drive_c/Apps/Orvik/bin"), std::string::npos) << scripted.files;
    EXPECT_EQ(person, scripted);
}

TEST_F(TerminalDisplayTest, APersonCancelsAndConfirmsInTheBox) {
    const auto [scripted, person] =
        runBothWays({"dialog 110: click 2", "IDYES"}, [](TerminalSession &session) {
            choose(session, "Orvik Setup - Welcome", "Cancel");
            choose(session, "Orvik Setup", "Yes");
            EXPECT_NE(session.output().find("Are you sure you want to cancel"), std::string::npos);
        });
    EXPECT_EQ(scripted.exitCode, -65);
    EXPECT_EQ(person, scripted);
}

TEST_F(TerminalDisplayTest, CtrlCOnADialogIsItsCloseCommandAndTheFlowAsksToConfirm) {
    const auto [scripted, person] = runBothWays({"dialog 110: close", "IDYES"}, [](TerminalSession &session) {
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
        session.pressCtrlC();
        choose(session, "Orvik Setup", "Yes");
        EXPECT_NE(session.output().find("Are you sure you want to cancel"), std::string::npos);
    });
    EXPECT_EQ(scripted.exitCode, -65);
    EXPECT_EQ(person, scripted);
}

// Whether the transcript holds the end of the download page (its download thread's end handled while
// the welcome page is up); waits for it as long as a run may take.
bool downloadPageEndRecorded(int timeoutSeconds = 120) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    do {
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "DialogEnd" && record.type == 105)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// The welcome page waits for the person while the downloads finish behind it: once the download page
// has ended with OK, a confirmed Cancel (the button or Ctrl-C) still ends the run with -65 and
// installs nothing.
TEST_F(TerminalDisplayTest, ACancelConfirmedAfterTheDownloadsFinishedInstallsNothing) {
    serveRelease();
    for (const bool ctrlC : {false, true}) {
        SCOPED_TRACE(ctrlC ? "Ctrl-C" : "Cancel");
        if (ctrlC)
            useFreshMachine();
        const size_t pingsBefore = pings().size(); // the server stays from run to run
        const RunResult run = runInstallerOnTerminal({}, [ctrlC](TerminalSession &session) {
            ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
            ASSERT_TRUE(downloadPageEndRecorded()) << session.output();
            if (ctrlC)
                session.pressCtrlC();
            else
                ASSERT_TRUE(session.choose("Cancel")) << session.output();
            choose(session, "Orvik Setup", "Yes");
        });
        EXPECT_EQ(run.exitCode, -65) << run.log;
        EXPECT_EQ(msiexecLog(), "") << "nothing is installed";
        EXPECT_EQ(registryText().find("Orvik Runtime Environment"), std::string::npos);
        EXPECT_EQ(run.screen.find("successfully installed"), std::string::npos) << run.screen;
        EXPECT_NE(run.log.find("Download Cancelled by User: from="), std::string::npos) << run.log;
        ASSERT_EQ(pings().size(), pingsBefore + 1);
        EXPECT_NE(pings().back().find(";ovm|-65;"), std::string::npos) << pings().back();
        std::vector<int> pageEnds;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "DialogEnd" && record.type == 105)
                pageEnds.push_back(record.answer);
        EXPECT_EQ(pageEnds, (std::vector<int>{IDOK, 0})) << "ended by its thread, then by the cancel";
    }
}

TEST_F(TerminalDisplayTest, ALongInstallShowsItsTimeGoingOnAndCtrlCThereClosesNothingLater) {
    serveRelease();
    openGate(makeInstallsWait());
    wpx::setUiScript({"dialog 110: click 1", "dialog 117: key return"});
    const RunOutcome scripted = outcomeOf(runInstaller({}));
    useFreshMachine();
    const std::string gate = makeInstallsWait();
    const RunResult run = runInstallerOnTerminal({}, [&gate](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "Install >");
        // While msiexec shows nothing, the line in place still moves: its elapsed time is redrawn
        // (only when it changes).
        ASSERT_TRUE(session.waitFor("Orvik Setup - Progress", 60)) << session.output();
        ASSERT_TRUE(session.waitFor(" elapsed", 30)) << session.output();
        ASSERT_TRUE(session.waitFor(" elapsed", 30)) << session.output();
        // The page at work has no close command: the person is told, and no later window takes it.
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor("cannot be closed now", 30)) << session.output();
        openGate(gate);
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        session.type("");
    });
    openGate(gate); // a msiexec still waiting after a failed run ends too
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_EQ(outcomeOf(run), scripted);
    // The page's caption heads its line, which shows the bar as the page holds it and the page's
    // status while msiexec runs, redrawn in place.
    EXPECT_NE(run.screen.find(
                  "== Orvik Setup - Progress ==\r\n\r[                    ] 0%  Status:    Installing Orvik"),
              std::string::npos)
        << run.screen;
}

TEST_F(TerminalDisplayTest, CtrlCOnABoxWithoutACancelIsRefusedAndLeftForNoOtherWindow) {
    const auto [scripted, person] =
        runBothWays({"dialog 110: close", "IDNO", "dialog 110: click 1", "dialog 117: key return"},
                    [](TerminalSession &session) {
                        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
                        session.pressCtrlC();
                        ASSERT_TRUE(session.awaitScreen("Orvik Setup")) << session.output();
                        session.pressCtrlC();
                        ASSERT_TRUE(session.waitFor("cannot be closed now", 30)) << session.output();
                        ASSERT_TRUE(session.choose("No")) << session.output();
                        choose(session, "Orvik Setup - Welcome", "Install >");
                        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
                        session.type("");
                    });
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_EQ(person, scripted);
}

// The server holds the configuration back until the person has pressed Ctrl-C and been answered (on
// a slow machine clock, so that the wait is no time-out): no window is up yet when they press it.
// They are told at once, and the Ctrl-C is dropped: the first window is shown and waits for them as
// usual, and the run ends as the same run without the Ctrl-C does.
TEST_F(TerminalDisplayTest, CtrlCBeforeAnyWindowIsUpIsAnsweredAtOnceAndDropped) {
    serveRelease();
    wpx::setUiScript({"dialog 110: click 1", "dialog 117: key return"});
    const RunOutcome scripted = outcomeOf(runInstaller({}));
    useFreshMachine();
    machine().reprofile({{"TimeScale", "4"}});
    server().script(kConfigPath, {wpxtest::HttpStep().withBody(configXml()).heldUntilReleased()});
    const RunResult run = runInstallerOnTerminal({}, [this](TerminalSession &session) {
        ASSERT_TRUE(session.waitFor("Working...")) << session.output();
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor("(Ctrl-C: nothing can be closed now)")) << session.output();
        server().release();
        choose(session, "Orvik Setup - Welcome", "Install >");
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        session.type("");
    });
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_EQ(outcomeOf(run), scripted);
    EXPECT_EQ(countOf(run.screen, "(Ctrl-C:"), 1u) << run.screen;
}

// Return is offered only where it presses a button the person can see: not on the welcome page,
// whose default is a hidden button (Return there still does nothing), but on the destination page.
TEST_F(TerminalDisplayTest, ReturnIsOfferedOnlyWhereItPressesAVisibleButton) {
    const auto [scripted, person] = runBothWays(
        {"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: key return",
         "dialog 117: key return"},
        [](TerminalSession &session) {
            ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
            session.type("");
            ASSERT_TRUE(session.waitFor("(type one of the keys in brackets)")) << session.output();
            ASSERT_TRUE(session.choose("[ ] Change destination folder")) << session.output();
            choose(session, "Orvik Setup - Welcome", "Install >");
            ASSERT_TRUE(session.awaitScreen("Orvik Setup - Destination Folder")) << session.output();
            session.type("");
            ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
            session.type("");
            const std::string &shown = session.output();
            const size_t destination = shown.find("== Orvik Setup - Destination Folder ==");
            EXPECT_EQ(shown.substr(0, destination).find("Return:"), std::string::npos) << shown;
            EXPECT_NE(shown.find("  Return: Next >", destination), std::string::npos) << shown;
        });
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_EQ(person, scripted);
}

// Ctrl-C on the download page ends the run at once (the page asks nothing); the display says how
// the run ended, on a line of its own, as it does for every run it showed.
TEST_F(TerminalDisplayTest, EveryRunShownEndsWithALineNamingItsExitCode) {
    serveRelease();
    const std::string package = builtPackage("ovm1.8.0_93full.msi");
    server().script(kPackagePath + "/ovm1.8.0_93full.msi",
                    {wpxtest::HttpStep().withBody(package).inSlices(package.size() / 200 + 1,
                                                                    std::chrono::milliseconds(100))});
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "Install >");
        ASSERT_TRUE(session.waitFor("== Downloading Orvik Installer ==") && session.waitFor("%"))
            << session.output();
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code -65)\r\n")) << session.output();
    });
    EXPECT_EQ(run.exitCode, -65);
    EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n") << run.screen;
    EXPECT_EQ(countOf(run.screen, "orvsetup ended"), 1u) << run.screen;
}

TEST_F(TerminalDisplayTest, ARunWithoutTheDisplayPrintsNothingNew) {
    serveRelease();
    const RunResult run =
        runInstallerOnTerminal({"/s"}, [](TerminalSession &) {}, 120, {{"WPX_DISPLAY", "none"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.screen, "");
}

// The download's line on an English terminal of 80 columns, and on German and Japanese ones of 120:
// every state of every row fits the width, the line is redrawn in place (one row for the whole
// download), a resize is followed, and the run's last line is ended.
TEST_F(TerminalDisplayTest, ProgressIsDrawnInPlaceWithinTheTerminalWidth) {
    struct Case {
        const char *languages;
        int columns;
    };
    for (const Case c : {Case{"en-US", 80}, Case{"de-DE", 120}, Case{"ja-JP", 120}}) {
        SCOPED_TRACE(c.languages);
        useFreshMachine();
        machine().reprofile({{"UILanguages", c.languages}});
        serveRelease();
        const std::string package = builtPackage("ovm1.8.0_93full.msi");
        server().script(kPackagePath + "/ovm1.8.0_93full.msi",
                        {wpxtest::HttpStep().withBody(package).inSlices(package.size() / 40 + 1,
                                                                        std::chrono::milliseconds(100))});
        wpx::setUiScript({"dialog 110: click 1", "dialog 117: key return"});
        size_t resizedAt = std::string::npos;
        const int narrower = c.columns - 20;
        const RunResult run = runInstallerOnTerminal(
            {},
            [&](TerminalSession &session) {
                ASSERT_TRUE(session.waitFor("%")) << session.output();
                ASSERT_TRUE(session.waitFor("%")) << session.output();
                resizedAt = session.output().size();
                session.resize(narrower);
            },
            c.columns);
        EXPECT_EQ(run.exitCode, 0) << run.screen;
        ASSERT_NE(resizedAt, std::string::npos);
        // Before the resize, and from the next row after it.
        const std::vector<std::string> before = drawnPieces(run.screen.substr(0, resizedAt));
        for (size_t i = 0; i + 1 < before.size(); ++i)
            EXPECT_LT(wpx::terminal::widthOf(before[i]), c.columns) << "\"" << before[i] << "\"\n"
                                                                    << run.screen;
        const size_t nextRow = run.screen.find('\r', resizedAt + 1);
        for (const std::string &piece : drawnPieces(run.screen.substr(nextRow + 1)))
            EXPECT_LT(wpx::terminal::widthOf(piece), narrower) << "\"" << piece << "\"\n" << run.screen;
        // The download's line takes one row, however often it moved.
        const size_t download = run.screen.find("\r[");
        const size_t progressPage = run.screen.find("\n== ", download);
        ASSERT_NE(download, std::string::npos) << run.screen;
        EXPECT_GE(countOf(run.screen.substr(download, progressPage - download), "%"), 3u) << run.screen;
        EXPECT_LE(countOf(run.screen.substr(download, progressPage - download), "\n"), 3u) << run.screen;
        EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n") << run.screen;
    }
}

// The time elapsed counts from the person's last action, not from when the screen they read came:
// the person reads the welcome page for 3 seconds; the server holds the package back (on a slow
// machine clock, so that the wait is no time-out) until the elapsed time has been shown.
TEST_F(TerminalDisplayTest, TheElapsedTimeCountsFromThePersonsAction) {
    serveRelease();
    machine().reprofile({{"TimeScale", "4"}});
    server().script(kPackagePath + "/ovm1.8.0_93full.msi",
                    {wpxtest::HttpStep().withBody(builtPackage("ovm1.8.0_93full.msi")).heldUntilReleased()});
    const RunResult run = runInstallerOnTerminal({}, [this](TerminalSession &session) {
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
        std::this_thread::sleep_for(std::chrono::seconds(3)); // the person reads the page
        ASSERT_TRUE(session.choose("Install >")) << session.output();
        ASSERT_TRUE(session.waitFor(" elapsed")) << session.output();
        server().release();
        const std::string &shown = session.output();
        std::smatch first;
        const std::string tail = shown.substr(shown.rfind('\r'));
        ASSERT_TRUE(std::regex_search(tail, first, std::regex(R"((\d+):(\d\d) elapsed)"))) << tail;
        EXPECT_LT(std::stoi(first[1]) * 60 + std::stoi(first[2]), 3) << shown;
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        session.type("");
    });
    EXPECT_EQ(run.exitCode, 0);
}

// A refused configuration document: its first bytes, a server's, are shown in the box with their
// control sequences visible, while the transcript keeps them exactly. The box (from the download
// thread) and the welcome page wait at once: the welcome page, come later, has the terminal until it
// is answered; then the box.
TEST_F(TerminalDisplayTest, ARefusedDocumentsControlSequencesAreShownAndItsBoxWaitsItsTurn) {
    serveRelease();
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x1b]52;c;ZXZpbA==\x07\b\b\xc2\x9b"
                                "31m\xff<not-xml";
    server().script(kConfigPath, {wpxtest::HttpStep().withBody(hostile)});
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        ASSERT_TRUE(session.awaitScreen("Invalid Configuration File Syntax")) << session.output();
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
        const size_t welcome = session.output().size();
        // Two answers on the welcome page, each with its screen printed again: the box stays behind.
        ASSERT_TRUE(session.choose("[ ] Change destination folder")) << session.output();
        ASSERT_TRUE(session.waitFor("[x] Change destination folder") && session.waitFor("> "))
            << session.output();
        ASSERT_TRUE(session.choose("[x] Change destination folder")) << session.output();
        ASSERT_TRUE(session.waitFor("[ ] Change destination folder") && session.waitFor("> "))
            << session.output();
        EXPECT_EQ(session.output().find("Invalid Configuration", welcome), std::string::npos)
            << session.output();
        ASSERT_TRUE(session.choose("Install >")) << session.output();
        ASSERT_TRUE(session.awaitScreen("Invalid Configuration File Syntax")) << session.output();
        session.type("");
        ASSERT_TRUE(session.awaitScreen("Error - Orvik Installer")) << session.output(); // the run failed
        session.type("");
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code")) << session.output();
    });
    const std::string &shown = run.screen;
    EXPECT_NE(shown.find("   ^[]0;owned^G^[[2J^[]52;c;ZXZpbA==^G^H^H\\xC2\\x9B31m\\xFF<not-xml...."),
              std::string::npos)
        << shown;
    for (const char *raw : {"\x1b]", "\x1b[2J", "\x07", "\b", "\xc2\x9b", "\xff"})
        EXPECT_EQ(shown.find(raw), std::string::npos) << "raw \"" << raw << "\" reached the terminal";
    bool kept = false;
    for (const wpx::UiRecord &box : boxes())
        kept = kept || box.text.find(hostile) != std::string::npos;
    EXPECT_TRUE(kept) << "the transcript does not hold the document's exact first bytes";
}

// The package address from the configuration appears in the box of a failed download: its control
// sequences are shown, not played.
TEST_F(TerminalDisplayTest, AnAddressWithControlSequencesIsShownVisiblyInTheDownloadFailedBox) {
    serveRelease();
    const std::string address = "https://dl.orviksoft.com/\x1b]0;owned\x07\x1b[2J\x9b"
                                "31m";
    std::string config = configXml();
    config.replace(config.find("https://dl.orviksoft.com" + kPackagePath),
                   ("https://dl.orviksoft.com" + kPackagePath).size(), address);
    server().script(kConfigPath, {wpxtest::HttpStep().withBody(config)});
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "Install >");
        ASSERT_TRUE(
            session.waitFor("Download failed: from=https://dl.orviksoft.com/^[]0;owned^G^[[2J\\x9B31m/"))
            << session.output();
        ASSERT_TRUE(session.waitFor("> ")) << session.output();
        session.type("");
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code")) << session.output();
    });
    for (const char *raw : {"\x1b]", "\x1b[2J", "\x07", "\x9b"})
        EXPECT_EQ(run.screen.find(raw), std::string::npos) << "raw \"" << raw << "\" reached the terminal";
    bool kept = false;
    for (const wpx::UiRecord &box : boxes())
        kept = kept || box.text.find(address) != std::string::npos;
    EXPECT_TRUE(kept) << "the transcript does not hold the exact address";
}

// Where the display is: chosen by the environment, else by the machine's profile, else on when the
// run's standard input and output are a terminal. There `orvsetup /h` and `--help` show their box.
TEST_F(TerminalDisplayTest, TheDisplayIsOnByDefaultInATerminalUnlessTurnedOff) {
    struct Case {
        const char *profile;
        const char *environment;
        const char *argument;
        bool shown;
        int exitCode;
        const char *caption;
    };
    const Case cases[] = {
        {"", "", "/h", true, -2, "Error - Orvik Installer"},
        {"", "", "--help", true, -80, "Orvik Installation Not Completed"},
        {"none", "", "/h", false, -2, "Error - Orvik Installer"},
        {"", "none", "/h", false, -2, "Error - Orvik Installer"},
        {"terminal", "none", "/h", false, -2, "Error - Orvik Installer"},
        {"none", "terminal", "/h", true, -2, "Error - Orvik Installer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("Display=") + c.profile + " WPX_DISPLAY=" + c.environment + " " +
                     c.argument);
        machine().reprofile({{"Display", c.profile}});
        const RunResult run = runInstallerOnTerminal({c.argument},
                                                     [&](TerminalSession &session) {
                                                         if (!c.shown)
                                                             return;
                                                         ASSERT_TRUE(session.awaitScreen(c.caption))
                                                             << session.output();
                                                         session.type("");
                                                     },
                                                     120, {{"WPX_DISPLAY", c.environment}});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.screen.find(std::string("== ") + c.caption + " ==") != std::string::npos, c.shown)
            << run.screen;
        if (std::string(c.argument) == "/h") {
            EXPECT_EQ(run.screen.find("Usage: ") != std::string::npos, c.shown) << run.screen;
        }
    }
}

// A run that makes the default machine folder (no WPX_MACHINE) says where, once.
TEST(MachineFolder, ARunThatMakesTheDefaultMachineSaysWhereOnce) {
    char folder[] = "/tmp/wpx-home-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string home = folder;
    const std::string command = "env -u WPX_MACHINE -u XDG_DATA_HOME HOME='" + home + "' '" + MSIEXEC_PATH +
                                "' --install-on-machine 2>&1";
    const auto run = [&] {
        std::string output;
        FILE *pipe = popen(command.c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        if (pipe != nullptr)
            pclose(pipe);
        return output;
    };
    const std::string said =
        "A new emulated Windows machine was made in " + home + "/.local/share/wpx/machine";
    EXPECT_NE(run().find(said), std::string::npos);
    EXPECT_EQ(run().find("A new emulated Windows machine"), std::string::npos);
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace e2e
