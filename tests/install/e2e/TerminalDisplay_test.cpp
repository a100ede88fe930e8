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

struct LanguageCase;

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

    // A run in this language where the person presses Ctrl-C before any window is up (below).
    void ctrlCBeforeAnyWindowIsUp(const LanguageCase &c);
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
// The display's own words are in the machine's UI language: the line of a wait, its time, the answer
// to a Ctrl-C, a line that names nothing, the keys' line of a page and the end line. The answer to
// the Ctrl-C stands on a line of its own (the display echoes no ^C). The server holds the
// configuration back until the person has pressed Ctrl-C and been answered (on a slow machine clock,
// so that the wait is no time-out): no window is up yet when they press it. They are told at once,
// and the Ctrl-C is dropped: the run ends as the same run without the Ctrl-C does.
struct LanguageCase {
    const char *languages;
    const char *welcome, *install, *complete;
    std::vector<std::string> words; // in the order they are shown
};

void TerminalDisplayTest::ctrlCBeforeAnyWindowIsUp(const LanguageCase &c) {
    machine().reprofile({{"UILanguages", c.languages}});
    serveRelease();
    wpx::setUiScript({"dialog 110: click 1", "dialog 117: key return"});
    const RunOutcome scripted = outcomeOf(runInstaller({}));
    useFreshMachine();
    machine().reprofile({{"UILanguages", c.languages}, {"TimeScale", "4"}});
    server().script(kConfigPath, {wpxtest::HttpStep().withBody(configXml()).heldUntilReleased()});
    const RunResult run = runInstallerOnTerminal({}, [&](TerminalSession &session) {
        ASSERT_TRUE(session.waitFor(c.words[0])) << session.output();
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor(c.words[1])) << session.output();
        server().release();
        ASSERT_TRUE(session.awaitScreen(c.welcome)) << session.output();
        session.type("");
        ASSERT_TRUE(session.waitFor(c.words[4])) << session.output();
        ASSERT_TRUE(session.choose(c.install)) << session.output();
        ASSERT_TRUE(session.awaitScreen(c.complete)) << session.output();
        session.type("");
    });
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_EQ(outcomeOf(run), scripted);
    EXPECT_EQ(countOf(run.screen, c.words[1]), 1u) << run.screen;
    EXPECT_EQ(run.screen.find("^C"), std::string::npos) << run.screen;
    for (const std::string &word : c.words)
        EXPECT_NE(run.screen.find(word), std::string::npos) << "\"" << word << "\" missing:\n" << run.screen;
}

TEST_F(TerminalDisplayTest, CtrlCBeforeAnyWindowIsUpIsAnsweredAtOnceAndDropped) {
    ctrlCBeforeAnyWindowIsUp(
        {"en-US",
         "Orvik Setup - Welcome",
         "Install >",
         "Orvik Setup - Complete",
         {"\rWorking...   0:0", "\r\n  (Ctrl-C: nothing can be closed now)\r\n", " elapsed\x1b[K",
          "  Ctrl-C: close the window\r\n> ", "\r\n  (type one of the keys in brackets)\r\n> ",
          "  Return: Close   Ctrl-C: close the window\r\n> ", "\r\n(orvsetup ended: exit code 0)\r\n"}});
}

TEST_F(TerminalDisplayTest, OnAGermanMachineTheDisplaySpeaksGerman) {
    ctrlCBeforeAnyWindowIsUp(
        {"de-DE",
         "Orvik-Setup - Willkommen",
         "Installieren >",
         "Orvik-Setup - Abgeschlossen",
         {"\rWird bearbeitet...   0:0", "\r\n  (Strg+C: Zurzeit kann nichts geschlossen werden.)\r\n",
          " vergangen\x1b[K", "  Strg+C: Fenster schließen\r\n> ",
          "\r\n  (Geben Sie eine der Tasten in eckigen Klammern ein.)\r\n> ",
          "  Eingabe: Schließen   Strg+C: Fenster schließen\r\n> ",
          "\r\n(orvsetup beendet: Exitcode 0)\r\n"}});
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
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code -65")) << session.output();
    });
    EXPECT_EQ(run.exitCode, -65);
    // A failed run names the machine's temporary folder, where the installer keeps its log.
    const std::string temp = machine().host("C:\\Users\\user\\AppData\\Local\\Temp");
    EXPECT_NE(run.screen.find("\r\n(orvsetup ended: exit code -65; logs: " + temp + ")\r\n"),
              std::string::npos)
        << run.screen;
    EXPECT_TRUE(std::filesystem::exists(temp + "/orvsched.log")) << temp;
    EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n") << run.screen;
    EXPECT_EQ(countOf(run.screen, "orvsetup ended"), 1u) << run.screen;
}

// Escape acts when pressed, as on Windows: on the welcome page it is the page's Cancel (the cancel
// question), on the question's Yes/No box it closes nothing and the person is told. The sequence of
// another key (an arrow) is not Escape, and Ctrl-D names nothing; none of these keys is echoed.
TEST_F(TerminalDisplayTest, EscapeActsAsOnWindowsAndOtherKeysNameNothing) {
    const auto [scripted,
                person] = runBothWays({"dialog 110: key escape", "IDYES"}, [](TerminalSession &session) {
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Welcome")) << session.output();
        const size_t welcome = session.output().size();
        session.press("\x1b[A");
        session.type("");
        ASSERT_TRUE(session.waitFor("\r\n  (type one of the keys in brackets)\r\n> ")) << session.output();
        EXPECT_EQ(session.output().find("Are you sure", welcome), std::string::npos) << session.output();
        session.press("\x1b");
        ASSERT_TRUE(session.awaitScreen("Orvik Setup")) << session.output();
        EXPECT_NE(session.output().find("Are you sure you want to cancel", welcome), std::string::npos);
        session.press("\x1b");
        ASSERT_TRUE(session.waitFor("\r\n  (Esc: \"Orvik Setup\" cannot be closed now)\r\n> "))
            << session.output();
        session.press("\x04");
        ASSERT_TRUE(session.waitFor("\r\n  (type one of the keys in brackets)\r\n> ")) << session.output();
        ASSERT_TRUE(session.choose("Yes")) << session.output();
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code -65")) << session.output();
        for (const char *echoed : {"^[", "^D", "\x1b[A"})
            EXPECT_EQ(session.output().find(echoed), std::string::npos) << echoed << "\n" << session.output();
    });
    EXPECT_EQ(scripted.exitCode, -65);
    EXPECT_EQ(person, scripted);
}

// On a box with OK alone, Escape is OK.
TEST_F(TerminalDisplayTest, EscapeOnABoxWithOKAloneIsOK) {
    const RunResult run = runInstallerOnTerminal({"/h"}, [](TerminalSession &session) {
        ASSERT_TRUE(session.awaitScreen("Error - Orvik Installer")) << session.output();
        session.press("\x1b");
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code -2", 60)) << session.output();
    });
    EXPECT_EQ(run.exitCode, -2);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].answer, IDOK);
}

// Ctrl-C on the last page, read for a while, ends the run. While its last step goes on (its status
// ping, which the server holds back here), the time shown counts from the Ctrl-C, and only after a
// quiet while: it never reads 0:00.
TEST_F(TerminalDisplayTest, AfterCtrlCOnTheLastPageTheTimeCountsFromThePress) {
    serveRelease();
    server().script(kPingPath, {wpxtest::HttpStep().withBody("<response/>").heldUntilReleased()});
    const RunResult run = runInstallerOnTerminal({}, [this](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "Install >");
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the person reads the page
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor(" elapsed")) << session.output();
        server().release();
        ASSERT_TRUE(session.waitFor("(orvsetup ended: exit code 0)\r\n")) << session.output();
    });
    EXPECT_EQ(run.exitCode, 0);
    const size_t complete = run.screen.rfind("== Orvik Setup - Complete ==");
    ASSERT_NE(complete, std::string::npos) << run.screen;
    const std::string after = run.screen.substr(run.screen.find("\n> ", complete) + 3);
    EXPECT_NE(after.find("\rWorking...   0:0"), std::string::npos) << after;
    EXPECT_EQ(after.find("0:00 elapsed"), std::string::npos) << after;
}

// Japanese screens at every narrow width: no line starts with closing punctuation, the long-vowel
// mark or a small kana. The person narrows the terminal while the welcome page waits; each width
// prints the page again.
TEST_F(TerminalDisplayTest, JapaneseLinesNeverStartWithAClosingMark) {
    machine().reprofile({{"UILanguages", "ja-JP"}});
    serveRelease();
    const std::string caption = "Orvik \u30bb\u30c3\u30c8\u30a2\u30c3\u30d7 - \u3088\u3046\u3053\u305d";
    const std::u32string closing =
        U"\u30fc\u30a1\u30a3\u30a5\u30a7\u30a9\u30c3\u30e3\u30e5\u30e7\u30ee\u30f5\u30f6"
        U"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308e"
        U"\u3001\u3002\u300d\u300f\u3011\uff09\uff01\uff1f\uff0c\uff0e\uff1a\uff1b\u30fb";
    std::vector<std::string> screens;
    const RunResult run = runInstallerOnTerminal(
        {},
        [&](TerminalSession &session) {
            ASSERT_TRUE(session.awaitScreen(caption)) << session.output();
            screens.push_back(session.output());
            for (int columns = 39; columns >= 21; --columns) {
                const size_t before = session.output().size();
                session.resize(columns);
                ASSERT_TRUE(session.waitFor("\n> ")) << session.output();
                screens.push_back(session.output().substr(before));
            }
            session.resize(80);
            ASSERT_TRUE(session.waitFor("\n> ")) << session.output();
            session.type("i"); // Install
            ASSERT_TRUE(session.awaitScreen("Orvik \u30bb\u30c3\u30c8\u30a2\u30c3\u30d7 - \u5b8c\u4e86"))
                << session.output();
            session.type("");
        },
        40, {});
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    ASSERT_EQ(screens.size(), 20u);
    for (const std::string &screen : screens) {
        size_t start = 0;
        while (start < screen.size()) {
            size_t end = screen.find("\r\n", start);
            if (end == std::string::npos)
                end = screen.size();
            const std::string line = screen.substr(start, end - start);
            start = end + 2;
            const size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos)
                continue;
            const std::u16string shown = wpx::utf8ToUtf16Lenient(line.substr(first, 3));
            EXPECT_EQ(closing.find(static_cast<char32_t>(shown.empty() ? 0 : shown[0])), std::u32string::npos)
                << "a line starts with a closing mark: \"" << line << "\"\n"
                << screen;
        }
    }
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
