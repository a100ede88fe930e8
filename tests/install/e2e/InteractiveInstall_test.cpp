// Interactive runs driven by the machine's UI script: the download page with the welcome page, the
// destination page, and the completion page.
#include "InstallerRun.h"

#include "Windows.h"

#include <algorithm>

namespace e2e {
namespace {

// Template ids of the installer's dialogs. The UI-script lines below repeat them as plain text
// ("dialog 110: ..."), so a changed id must be changed in both places.
const UINT kDownloadPage = 105;
const UINT kWelcomePage = 110;
const UINT kDestinationPage = 113;
const UINT kCompletionPage = 117;
const UINT kProgressPage = 4003;

class InteractiveInstallTest : public InstallerTest {
protected:
    // The template ids of the dialogs shown, in order.
    static std::vector<UINT> dialogsShown() {
        // A page shown twice is listed twice; the tests that go back from the destination page
        // count on that.
        std::vector<UINT> ids;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "Dialog")
                ids.push_back(record.type);
        return ids;
    }
    static bool shown(const std::vector<UINT> &ids, UINT id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // Whether `first` was shown before `second` was.
    static bool shownBefore(const std::vector<UINT> &ids, UINT first, UINT second) {
        // Compares first showings only: for 110, 113, 110 the welcome page is before the
        // destination page, but not the other way round. Both must be present, since a missing
        // `second` gives end(), which any found `first` would precede.
        const auto a = std::find(ids.begin(), ids.end(), first);
        const auto b = std::find(ids.begin(), ids.end(), second);
        return a != ids.end() && b != ids.end() && a < b;
    }
};

TEST_F(InteractiveInstallTest, AnUnattendedRunGoesFromTheWelcomePageToTheCompletionPage) {
    serveRelease();
    // No UI script is set: the run has to get through its pages without one.
    const RunResult run = runInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const std::vector<UINT> ids = dialogsShown();
    EXPECT_TRUE(shownBefore(ids, kWelcomePage, kDownloadPage))
        << "the welcome page is shown before the download page settles";
    EXPECT_TRUE(shownBefore(ids, kDownloadPage, kCompletionPage));
    EXPECT_TRUE(shownBefore(ids, kProgressPage, kCompletionPage))
        << "the progress page is shown over the desktop while msiexec installs";
    // Nothing checked control 1025 on the welcome page; the tests below that check it do get the
    // destination page.
    EXPECT_FALSE(shown(ids, kDestinationPage));
    EXPECT_NE(registryText().find("OrvikSoft\\Orvik Runtime Environment\\1.8.0_93]"), std::string::npos);
    // An interactive run installs without /qn of its own.
    EXPECT_NE(msiexecLog().find("ovm1.8.0_93full.msi][METHOD=orvother][/qn] => 0"), std::string::npos)
        << msiexecLog();
    // An ASSERT, because pings()[0] on an empty list would be undefined behaviour. The number
    // after "ovm|" in the ping is the run's exit code.
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find(";ovm|0;"), std::string::npos);
}

TEST_F(InteractiveInstallTest, CancellingTheWelcomePageEndsWithMinus65WithoutAnErrorBox) {
    serveRelease();
    // The script must be in place before the run starts. Button 2 is IDCANCEL, and IDYES answers
    // the confirmation box that follows. A line that never matches can leave the run waiting until
    // spawnAndWait kills it and fails the test.
    wpx::setUiScript({"dialog 110: click 2", "IDYES"});
    const RunResult run = runInstaller({});
    EXPECT_EQ(run.exitCode, -65) << run.log;
    EXPECT_NE(run.log.find("Download Cancelled by User: from="), std::string::npos) << run.log;
    const std::vector<wpx::UiRecord> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 1u) << "only the confirmation of the cancel";
    EXPECT_EQ(shownBoxes[0].text, "Are you sure you want to cancel Orvik 1.8.0_93 installation?");
    // Empty means that no installation was tried; the --install-on-machine call made during set-up
    // leaves no entry in this log.
    EXPECT_EQ(msiexecLog(), "");
    // The download's end clears the install status the welcome page left, so the ping goes out.
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find(";ovm|-65;"), std::string::npos) << pings()[0];
}

TEST_F(InteractiveInstallTest, CancellingTheDestinationPageEndsWithMinus20AndAPing) {
    serveRelease();
    // Checking 1025 before pressing button 1 (IDOK) leads to the destination page, where the
    // cancel happens. The same cancel and IDYES on the welcome page would end with -65 instead of
    // -20.
    wpx::setUiScript({"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 2", "IDYES"});
    const RunResult run = runInstaller({});
    EXPECT_EQ(run.exitCode, -20) << run.log;
    EXPECT_TRUE(shownBefore(dialogsShown(), kWelcomePage, kDestinationPage));
    EXPECT_EQ(msiexecLog(), "");
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find(";ovm|-20;"), std::string::npos) << pings()[0];
}

TEST_F(InteractiveInstallTest, OnAFreshMachineTheDestinationPageOffersTheProgramFilesFolder) {
    serveRelease();
    wpx::setUiScript({"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 1"});
    const RunResult run = runInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // Stays empty if the page never appears, and the search below then fails.
    std::string page;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "Dialog" && record.type == kDestinationPage)
            page = record.text;
    // The installer is a 32-bit program: its program files folder is the x86 one.
    EXPECT_NE(("\n" + page + "\n").find("\n1034 C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\\n"),
              std::string::npos)
        << page;
    // Unescaped, the log must hold the folder in quotes with its closing backslash:
    // INSTALLDIR="C:\Program Files (x86)\Orvik\ovm1.8.0_93\".
    EXPECT_NE(run.log.find("INSTALLDIR=\"C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\\""), std::string::npos)
        << run.log;
}

TEST_F(InteractiveInstallTest, BackOnTheDestinationPageShowsTheWelcomePageAgainAndTheFolderJoinsTheOptions) {
    serveRelease();
    std::string error;
    // WOW6432Node is where a 32-bit program's view of HKLM\SOFTWARE lies on 64-bit Windows. Here
    // the folder is registered explicitly, while the test above leaves it unset; both expect the
    // same result.
    ASSERT_TRUE(wpx::registryImport(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion]\n"
        "\"ProgramFilesDir\"=\"C:\\\\Program Files (x86)\"\n",
        error))
        << error;
    // 1029 is the button that goes back. The second visit to the welcome page does not check 1025
    // again, yet the destination page must return, so the earlier choice has to be kept.
    wpx::setUiScript({"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 1029",
                      "dialog 110: click 1", "dialog 113: click 1"});
    const RunResult run = runInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const std::vector<UINT> ids = dialogsShown();
    // The expected order is 110, 113, 110, 113; the counts would miss neither a skipped page nor
    // an extra one.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kWelcomePage), 2);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kDestinationPage), 2);
    // The folder of the destination page joins the msiexec options.
    EXPECT_NE(run.log.find("INSTALLDIR=\"C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\\""), std::string::npos)
        << run.log;
}

TEST_F(InteractiveInstallTest, CancellingTheWelcomePageShownAgainEndsAsTheFirstOnesCancelDoes) {
    serveRelease();
    // The cancel comes on the second welcome page, after the destination page was already seen.
    // The code must still be the welcome page's -65 and not the destination page's -20.
    wpx::setUiScript({"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 1029",
                      "dialog 110: click 2", "IDYES"});
    const RunResult run = runInstaller({});
    EXPECT_EQ(run.exitCode, -65) << run.log;
    const std::vector<UINT> ids = dialogsShown();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kWelcomePage), 2);
    EXPECT_EQ(msiexecLog(), "");
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find(";ovm|-65;"), std::string::npos) << pings()[0];
}

// Interactively a refused document ends with -65, while the silent runs of HostileInputTest end
// with -62 for the same kind of refusal.
TEST_F(InteractiveInstallTest, ARefusedConfigurationEndsAtOnceWithoutTheWelcomePage) {
    serveRelease();
    // A document without the packages' address.
    server().script(kConfigPath,
                    {wpxtest::HttpStep().withBody("<?xml version=\"1.0\"?>\n<orvik-update>\n"
                                                  "  <information version=\"1.0\" xml:lang=\"en\">\n"
                                                  "    <post-status>0</post-status>\n"
                                                  "  </information>\n</orvik-update>\n")});
    const RunResult run = runInstaller({});
    EXPECT_EQ(run.exitCode, -65) << run.log;
    EXPECT_FALSE(shown(dialogsShown(), kWelcomePage));
    EXPECT_NE(run.log.find("the configuration document was not accepted (880)"), std::string::npos)
        << run.log;
    std::vector<std::string> captions;
    for (const wpx::UiRecord &box : boxes())
        captions.push_back(box.caption);
    // Comparing the whole list fixes the order as well as the number of boxes: the syntax error
    // comes first, then the general error, and no further box may follow.
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Invalid Configuration File Syntax", "Error - Orvik Installer"}));
    EXPECT_EQ(msiexecLog(), "");
}

} // namespace
} // namespace e2e
