// The removal sequence of out-of-date versions driven through the UI script: the runtimes are real
// msiexec products of the test's machine, the latest-version document comes from a local HTTPS
// server, and the user's clicks are page actions played into the pages' external object.
#include "html_ui/wrappers/OrvikScrubSequence.h"

#include "../scrub/ScrubTest.h"
#include "MachinePrograms.h"
#include "OldRuntimes.h"
#include "TestPackages.h"

#include "WinUser.h"
#include "common/Executor.h"
#include "scrub/OCleaner.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orvscrub::OCleaner;

// Families 1.5.0 (baseline 1.5.0_99, all preselected), 1.6.0 (baseline 1.6.0_45, preselected from
// 1.6.0_10) and 1.7.0 (baseline 1.7.0_80, all preselected).
const char *const document = R"(<ovmVersions>
  <family id="1.5.0"><latestVersion>1.5.0_99</latestVersion><baselineVersion>1.5.0_99</baselineVersion></family>
  <family id="1.6.0"><latestVersion>1.6.0_45</latestVersion><baselineVersion>1.6.0_45</baselineVersion>
    <ranges><range><minVersion>1.6.0_10</minVersion></range></ranges></family>
  <family id="1.7.0"><latestVersion>1.7.0_80</latestVersion><baselineVersion>1.7.0_80</baselineVersion></family>
</ovmVersions>)";

// Names as the pages show them, built from the version: 1.5.0_10 reads "O2SE Runtime Environment
// 5.0 Update 10" and 1.6.0_20 reads "Orvik(TM) 6 Update 20", while family 1.7.0 drops the "(TM)".
// The expected script texts below are put together from these.
const std::string u10 = "O2SE Runtime Environment 5.0 Update 10";
const std::string u22 = "O2SE Runtime Environment 5.0 Update 22";
const std::string u6_20 = "Orvik(TM) 6 Update 20";

// A test installs its runtimes, sets the UI script, calls runSequence and then compares the
// transcript, the log and the registrations. The script has to be set before the call, because
// runSequence returns when its pages are done. The transcript keeps growing over several runs
// within one test.
class OrvikScrubSequenceTest : public ScrubTest {
protected:
    void SetUp() override {
        ScrubTest::SetUp();
        machine().reprofile({{"WebBrowser", "recording"}}); // the page actions call window.external
        wpxtest::installMsiexec(machine());
        // The default answer; a test that needs another one calls serveLatest again before it runs
        // the sequence.
        serveLatest(document);
    }

    // Makes a product that msiexec can remove. installRuntime, used below for the failing cases,
    // makes just the registration.
    void installProduct(const std::string &version, bool is64) {
        wpxtest::installOldRuntime(machine(), version, is64);
    }

    // Asks the cleaner's own registration check, so a runtime that is registered without an
    // msiexec product counts as installed too.
    static bool installed(const std::string &version, bool is64 = false) {
        return OCleaner::isRegistered(version, is64);
    }

    // Script texts the host ran in a page, in order.
    static std::vector<std::string> scriptsOf(const std::string &page) {
        // Filtered by page name alone: when a page is loaded twice, the scripts of both loads
        // follow each other in one list.
        std::vector<std::string> out;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "PageScript" && record.caption == page)
                out.push_back(record.text);
        return out;
    }
    // The pages loaded, in order.
    static std::vector<std::string> pagesShown() {
        // A page that is loaded again is listed again, as the progress page is in a removal that
        // runs to its end.
        std::vector<std::string> out;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "Page")
                out.push_back(record.caption);
        return out;
    }
    // The UI script lines played.
    static size_t actionsPlayed() {
        // Equal to the number of script lines when no line was left waiting for a page that did
        // not come.
        size_t played = 0;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            played += record.kind == "PageAction" ? 1 : 0;
        return played;
    }
    // Taken after the installs and again after the sequence, so that a difference can come from
    // the sequence alone.
    size_t msiexecRuns() { return wpxtest::stateLines(machine(), "msiexec.log").size(); }
};

TEST_F(OrvikScrubSequenceTest, NoOutOfDateVersionShowsNoPage) {
    installProduct("1.7.0_80", false); // at the baseline
    installProduct("1.8.0_93", true);  // the installer's own
    const size_t before = msiexecRuns();
    orvscrub::ui::runSequence();
    EXPECT_TRUE(pagesShown().empty());
    EXPECT_EQ(msiexecRuns(), before);
    // The logged zero shows that the document was read and compared; a document that cannot be
    // read leaves no such line.
    EXPECT_NE(readLog().find("Out-of-date Orvik versions detected: 0"), std::string::npos);
}

TEST_F(OrvikScrubSequenceTest, UnreadableDocumentIsLoggedAndShowsNothing) {
    installProduct("1.7.0_45", false);
    // Two ways to fail: the server answers with status 500, or it sends well-formed XML whose
    // baseline 1.7.0_8O ends in the letter O instead of a zero.
    for (std::vector<wpxtest::HttpStep> answer :
         {std::vector<wpxtest::HttpStep>{wpxtest::HttpStep().withStatus(500)},
          std::vector<wpxtest::HttpStep>{
              wpxtest::HttpStep().withBody("<ovmVersions><family id=\"1.7.0\">"
                                           "<baselineVersion>1.7.0_8O</baselineVersion>"
                                           "</family></ovmVersions>")}}) {
        serveLatest(answer);
        orvscrub::ui::runSequence(); // returns: nothing reaches the installation's result
    }
    EXPECT_TRUE(pagesShown().empty());
    EXPECT_TRUE(installed("1.7.0_45"));
    const std::string log = readLog();
    EXPECT_NE(log.find("Http error, status: 500"), std::string::npos) << log;
    EXPECT_NE(log.find("1.7.0_8O"), std::string::npos) << log;
    EXPECT_NE(log.find("orvscrub::ui::runSequence"), std::string::npos) << log;
    // The count is logged after the document has been understood, so its absence tells a failed
    // run from one that found nothing.
    EXPECT_EQ(log.find("Out-of-date Orvik versions detected"), std::string::npos) << log;
}

TEST_F(OrvikScrubSequenceTest, DeploymentRuleSetOnlyListsTheVersions) {
    installProduct("1.6.0_20", false);
    installProduct("1.7.0_45", true);
    // The content is a mere "r": the file's presence at this path is what turns the removal off.
    wpxtest::writeHostFile(machine().host("C:\\Windows\\Meridane\\Orvik\\Deployment\\DeploymentRuleSet.oar"),
                           "r");
    wpx::setUiScript({"page orvikscrub_drs.html: notify('next')"});
    const size_t before = msiexecRuns();
    orvscrub::ui::runSequence();
    EXPECT_EQ(pagesShown(), std::vector<std::string>{"orvikscrub_drs.html"});
    // This page's addListItem takes just the name, with no index and no ticks, since nothing can
    // be chosen here. The 64-bit runtime gets a suffix, the 32-bit one none.
    EXPECT_EQ(scriptsOf("orvikscrub_drs.html"),
              (std::vector<std::string>{"addListItem('" + u6_20 + "');",
                                        "addListItem('Orvik 7 Update 45 (64-bit)');"}));
    EXPECT_EQ(msiexecRuns(), before);
    EXPECT_TRUE(installed("1.6.0_20") && installed("1.7.0_45", true));
    const std::string log = readLog();
    EXPECT_NE(log.find("Out-of-date Orvik versions detected: 2"), std::string::npos);
    EXPECT_NE(log.find("DRS detected, skipping out-of-date Orvik uninstall"), std::string::npos);
}

TEST_F(OrvikScrubSequenceTest, RemindMeLaterRemovesNothing) {
    installProduct("1.7.0_45", false);
    wpx::setUiScript({"page orvikscrub.html: notify('cancel')"});
    const size_t before = msiexecRuns();
    orvscrub::ui::runSequence();
    // Cancel on the first page ends the sequence: neither the list nor the progress page follows.
    EXPECT_EQ(pagesShown(), std::vector<std::string>{"orvikscrub.html"});
    EXPECT_EQ(msiexecRuns(), before);
    EXPECT_TRUE(installed("1.7.0_45"));
}

TEST_F(OrvikScrubSequenceTest, BackFromTheListRestoresThePreselection) {
    installProduct("1.6.0_07", false); // below the range: not preselected
    installProduct("1.6.0_20", false);
    installProduct("1.7.0_45", false);
    // The number after a page's name picks the load the action belongs to, so the same page can be
    // answered differently the second time. The progress page is loaded once for the running
    // removal and once more when it is finished; its 'next' waits for load 2.
    wpx::setUiScript({"page orvikscrub.html 1: notify('a', 'manageListLink')",
                      "page orvikscrub_versions.html 1: notify('checkbox_clicked', '100')",
                      "page orvikscrub_versions.html 1: notify('cancel')",
                      "page orvikscrub.html 2: notify('a', 'manageListLink')",
                      "page orvikscrub_versions.html 2: notify('next')",
                      "page orvikscrub_progress.html 2: notify('next')"});
    orvscrub::ui::runSequence();
    const std::vector<std::string> list = scriptsOf("orvikscrub_versions.html");
    // One character per version, in list order: 1.6.0_07 lies below the range's minimum 1.6.0_10
    // and gives '0', the other two give '1', hence '011'.
    const std::vector<std::string> once = {
        "addListItem('0','Orvik(TM) 6 Update 7');", "addListItem('1','Orvik(TM) 6 Update 20');",
        "addListItem('2','Orvik 7 Update 45');", "updateListItems('011');"};
    // The second visit must send the same four lines. Had the clicked '100' survived "Back", the
    // last line would be updateListItems('100').
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(list, twice);
    // The defaults were removed, not the ticks given before "Back".
    EXPECT_TRUE(installed("1.6.0_07"));
    // With '100' still in force these two would have stayed and 1.6.0_07 would be gone.
    EXPECT_FALSE(installed("1.6.0_20"));
    EXPECT_FALSE(installed("1.7.0_45"));
    EXPECT_EQ(actionsPlayed(), 6u);
}

TEST_F(OrvikScrubSequenceTest, ListTicksStartTheRemovalAtOnce) {
    installProduct("1.5.0_10", false);
    installProduct("1.5.0_22", false);
    installProduct("1.6.0_20", false);
    // All three versions are preselected; '101' clears the middle one, 1.5.0_22. The list's 'next'
    // leads straight to the progress page, without a return to the first page.
    wpx::setUiScript({"page orvikscrub.html: notify('a', 'manageListLink')",
                      "page orvikscrub_versions.html: notify('checkbox_clicked', '101')",
                      "page orvikscrub_versions.html: notify('next')",
                      "page orvikscrub_progress.html 2: notify('next')"});
    orvscrub::ui::runSequence();
    EXPECT_EQ(pagesShown(),
              (std::vector<std::string>{"orvikscrub.html", "orvikscrub_versions.html",
                                        "orvikscrub_progress.html", "orvikscrub_progress.html"}));
    // setStatus gets the name, the position and the total. The total is 2, the ticked versions,
    // not the 3 that are out of date.
    EXPECT_EQ(scriptsOf("orvikscrub_progress.html"),
              (std::vector<std::string>{"showProgressView(1)", "setStatus('" + u10 + "','1','2')",
                                        "setStatus('" + u6_20 + "','2','2')", "showProgressView(0)"}));
    EXPECT_FALSE(installed("1.5.0_10"));
    EXPECT_TRUE(installed("1.5.0_22"));
    EXPECT_FALSE(installed("1.6.0_20"));
}

TEST_F(OrvikScrubSequenceTest, AllBoxesClearedEndsWithoutRemoving) {
    installProduct("1.7.0_45", false);
    installProduct("1.7.0_45", true);
    // The 32-bit and the 64-bit runtime of one version are two entries of the list, so the ticks
    // are two characters long.
    wpx::setUiScript({"page orvikscrub.html: notify('a', 'manageListLink')",
                      "page orvikscrub_versions.html: notify('checkbox_clicked', '00')",
                      "page orvikscrub_versions.html: notify('next')"});
    const size_t before = msiexecRuns();
    orvscrub::ui::runSequence();
    // With nothing ticked, 'next' closes the list and no progress page is loaded.
    EXPECT_EQ(pagesShown(), (std::vector<std::string>{"orvikscrub.html", "orvikscrub_versions.html"}));
    EXPECT_EQ(msiexecRuns(), before);
    EXPECT_TRUE(installed("1.7.0_45") && installed("1.7.0_45", true));
}

TEST_F(OrvikScrubSequenceTest, FailedRemovalIsListedAmongTheRemainingVersions) {
    installProduct("1.5.0_10", false);
    installProduct("1.6.0_20", false);
    installRuntime("1.5.0_22", false); // registered, but no product msiexec knows
    installProduct("1.6.0_07", false); // not preselected: stays
    // After the removal the finished progress page offers the link to the result list, which is
    // why the click is bound to its second load.
    wpx::setUiScript({"page orvikscrub.html: notify('next')",
                      "page orvikscrub_progress.html 2: notify('a', 'viewListLink')",
                      "page orvikscrub_complete.html: notify('next')"});
    orvscrub::ui::runSequence();
    // The second removal fails, yet the third still runs and the count goes on to 3 of 3.
    EXPECT_EQ(scriptsOf("orvikscrub_progress.html"),
              (std::vector<std::string>{"showProgressView(1)", "setStatus('" + u10 + "','1','3')",
                                        "setStatus('" + u22 + "','2','3')",
                                        "setStatus('" + u6_20 + "','3','3')", "showProgressView(0)"}));
    // The remaining list joins two kinds: 1.5.0_22, whose removal failed, and 1.6.0_07, which was
    // not selected.
    EXPECT_EQ(scriptsOf("orvikscrub_complete.html"),
              (std::vector<std::string>{"addListItem('uninstalledList', '" + u10 + "');",
                                        "addListItem('uninstalledList', '" + u6_20 + "');",
                                        "addListItem('remainingList', '" + u22 + "');",
                                        "addListItem('remainingList', 'Orvik(TM) 6 Update 7');"}));
    EXPECT_FALSE(installed("1.5.0_10"));
    EXPECT_TRUE(installed("1.5.0_22"));
    EXPECT_FALSE(installed("1.6.0_20"));
    EXPECT_TRUE(installed("1.6.0_07"));
    const std::string log = readLog();
    EXPECT_NE(log.find("Out-of-date Orvik uninstall success: 1.5.0_10"), std::string::npos);
    EXPECT_NE(log.find("Out-of-date Orvik uninstall error: 1.5.0_22"), std::string::npos);
    // 1605 is the Windows Installer's code for a product it does not know, which is what a
    // registration without a product leads to.
    EXPECT_NE(
        log.find("Failed to uninstall 1.5.0_22 32bit failed with system error 1605 (This action is only "
                 "valid for products that are currently installed)"),
        std::string::npos);
    EXPECT_NE(log.find("Out-of-date Orvik removed: 1.6.0_20"), std::string::npos);
    EXPECT_NE(log.find("Out-of-date Orvik remaining: 1.6.0_07"), std::string::npos);
}

TEST_F(OrvikScrubSequenceTest, VersionTheCleanerRefusesEndsTheSequenceAndItsPages) {
    // The baseline 1.4.1_99 makes 1.4.1_07 out of date, so it is offered for removal although the
    // cleaner takes nothing below 1.4.2.
    serveLatest("<ovmVersions><family id=\"1.4.1\"><baselineVersion>1.4.1_99</baselineVersion>"
                "<latestVersion>1.4.1_99</latestVersion></family></ovmVersions>");
    installRuntime("1.4.1_07", false);
    wpx::setUiScript({"page orvikscrub.html: notify('next')"});
    orvscrub::ui::runSequence();
    // The progress page is loaded once here, not twice: the refusal ends the sequence before the
    // finished view.
    EXPECT_EQ(pagesShown(), (std::vector<std::string>{"orvikscrub.html", "orvikscrub_progress.html"}));
    EXPECT_TRUE(installed("1.4.1_07"));
    const std::string log = readLog();
    EXPECT_NE(log.find("Orvik version less than 1.4.2 is not supported"), std::string::npos) << log;
    // The pages and the UI thread are gone: the next run starts them afresh.
    wpx::setUiScript({"page orvikscrub.html: notify('cancel')"});
    orvscrub::ui::runSequence();
    // Two pages from the first run and one from the second, as the transcript covers both.
    EXPECT_EQ(pagesShown().size(), 3u);
}

} // namespace
