// Interactive runs on the terminal display, driven through a pseudo-terminal as a person drives
// them: each ends as the same run driven by the UI script does (exit code, machine state, the
// answers in the transcript).
#include "InstallerRun.h"

#include "Windows.h"

#include <filesystem>
#include <fstream>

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

    // The machine's msiexec takes this long before it starts, as a large package does, and shows
    // nothing meanwhile.
    void makeInstallsSlow(int seconds) {
        for (const char *folder : {"C:\\Windows\\System32", "C:\\Windows\\SysWOW64"}) {
            const std::string target = machine().host(std::string(folder) + "\\msiexec.exe");
            std::ofstream(target, std::ios::trunc)
                << "#!/bin/sh\nsleep " << seconds << "\nexec '" << MSIEXEC_PATH << "' \"$@\"\n";
            std::filesystem::permissions(target, std::filesystem::perms::owner_all);
        }
    }
};

// Waits for the screen with this caption and types the key of the choice with this label.
void choose(TerminalSession &session, const std::string &caption, const std::string &label) {
    ASSERT_TRUE(session.awaitScreen(caption)) << "waiting for " << caption << ":\n" << session.output();
    ASSERT_TRUE(session.choose(label)) << "no choice \"" << label << "\" on the screen:\n"
                                       << session.output();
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

TEST_F(TerminalDisplayTest, ALongInstallShowsItsTimeGoingOnAndCtrlCThereClosesNothingLater) {
    serveRelease();
    makeInstallsSlow(4);
    wpx::setUiScript({"dialog 110: click 1", "dialog 117: key return"});
    const RunOutcome scripted = outcomeOf(runInstaller({}));
    useFreshMachine();
    makeInstallsSlow(4);
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "Install >");
        // While msiexec shows nothing, the line in place still moves: its elapsed time is redrawn
        // (only when it changes).
        ASSERT_TRUE(session.waitFor("Orvik Setup - Progress", 60)) << session.output();
        ASSERT_TRUE(session.waitFor(" elapsed", 30)) << session.output();
        ASSERT_TRUE(session.waitFor(" elapsed", 30)) << session.output();
        // The page at work has no close command: the person is told, and no later window takes it.
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor("cannot be closed now", 30)) << session.output();
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        session.type("");
    });
    EXPECT_EQ(scripted.exitCode, 0);
    EXPECT_EQ(outcomeOf(run), scripted);
    // The page's bar and status are redrawn in place on one line.
    EXPECT_NE(run.screen.find("\rOrvik Setup - Progress ["), std::string::npos) << run.screen;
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

// The configuration comes slowly (at the machine's real pace, so the wait is not a time-out): no
// window is up yet when the person presses Ctrl-C. They are told, and the first window takes it.
TEST_F(TerminalDisplayTest, CtrlCBeforeAnyWindowIsUpIsSaidAndGoesToTheFirstOne) {
    const auto slowConfiguration = [this] {
        machine().reprofile({{"TimeScale", "1"}});
        server().script(kConfigPath,
                        {wpxtest::HttpStep().withBody(configXml()).after(std::chrono::milliseconds(5000))});
    };
    serveRelease();
    slowConfiguration();
    wpx::setUiScript({"dialog 110: close", "IDYES"});
    const RunOutcome scripted = outcomeOf(runInstaller({}));
    useFreshMachine();
    slowConfiguration();
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        ASSERT_TRUE(session.waitFor("Working...")) << session.output();
        session.pressCtrlC();
        ASSERT_TRUE(session.waitFor("(Ctrl-C: no window is up; the next one shown gets it)"))
            << session.output();
        choose(session, "Orvik Setup", "Yes");
        EXPECT_NE(session.output().find("Are you sure you want to cancel"), std::string::npos);
    });
    EXPECT_EQ(scripted.exitCode, -65);
    EXPECT_EQ(outcomeOf(run), scripted);
}

} // namespace
} // namespace e2e
