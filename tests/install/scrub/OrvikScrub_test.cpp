/*
 * Checks how installed runtimes are matched against a downloaded XML document of version families,
 * and how the result is listed, named and logged. Most tests register runtimes and script the
 * server's answer first; the finder then downloads the document, parses it into families and adds
 * the outdated entries to the caller's list. A family's baseline decides whether a version is
 * outdated, and its range decides whether the entry is preselected. Parsing, version comparison
 * and display names are also tested directly, without a machine. The remaining tests cover the
 * removal log and uninstalls that fail.
 */
#include "ScrubTest.h"
#include "scrub/OrvikScrub.h"

#include "common/NetUtils.h"

#include <fstream>
#include <string>
#include <vector>

using orvscrub::OrvikScrub;
using orvscrub::VersionFamilies;

namespace {

// "<version>[/64][+]" per entry: the 64-bit view, preselected.
std::vector<std::string> describe(const std::vector<InstalledRuntimeEntry> &entries) {
    // Turns entries into short strings so that a whole list can be compared at once, order
    // included. The flag is tested as a bit because an entry can carry other flags too.
    std::vector<std::string> out;
    for (const InstalledRuntimeEntry &entry : entries)
        out.push_back(entry.getText() + (entry.is64Bit() ? "/64" : "") +
                      ((entry.getFlags() & InstalledRuntimeEntry::preselected) ? "+" : ""));
    return out;
}

// Served by the finder tests and parsed directly by VersionFamiliesTest, so a changed family
// affects the expectations of both. The text starts right after the opening parenthesis because an
// XML declaration must be the very first thing in a document.
const char *const document = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- runtime families -->
<ovmVersions>
  <family id="1.7.0">
    <latestVersion>1.7.0_80</latestVersion>
    <baselineVersion>1.7.0_80</baselineVersion>
    <ranges><range><minVersion>1.7.0</minVersion><maxVersion>1.7.0_79</maxVersion></range></ranges>
  </family>
  <family id="1.6.0">
    <latestVersion>1.6.0_45</latestVersion>
    <baselineVersion>1.6.0_45</baselineVersion>
    <ranges>
      <range><minVersion>1.6.0_10</minVersion><maxVersion>1.6.0_44</maxVersion></range>
      <range><minVersion>1.6.0</minVersion><maxVersion>1.6.0_09</maxVersion></range>
    </ranges>
  </family>
  <family id="1.8.0">
    <latestVersion>1.8.0_93</latestVersion>
    <baselineVersion>1.8.0_101</baselineVersion>
  </family>
  <legacy id="1.5.0"><baselineVersion>1.5.0_99</baselineVersion></legacy>
  <family id="1.4"><baselineVersion>1.4.2_99</baselineVersion></family>
</ovmVersions>
)";

class OrvikScrubTest : public ScrubTest {
protected:
    // 1.8.0_93 is passed as the installer's own version, which is not to be offered for removal.
    std::vector<InstalledRuntimeEntry> findOutOfDate() {
        std::vector<InstalledRuntimeEntry> out;
        OrvikScrub::findOutOfDate(out, "1.8.0_93");
        return out;
    }
};

TEST_F(OrvikScrubTest, ListsVersionsBelowTheirBaselineAscendingWithThePreselection) {
    serveLatest(document);
    // The versions are registered out of order, so the ascending result comes from sorting.
    // 1.7.0_80 equals its baseline and is left out. 1.5.0_22 is below 1.5.0_99, but its range runs
    // only from 1.5.0 to 1.5.0, so it is listed without preselection.
    for (const char *version :
         {"1.8.0_25", "1.7.0_80", "1.7.0_45", "1.6.0_07", "1.6.0_20", "1.5.0_22", "1.4.2_19"})
        installRuntime(version, false);
    installRuntime("1.7.0_45", true);
    // Never offered: the installer's own version (in both views, though the baseline is higher) and
    // a version whose family the document lacks.
    installRuntime("1.8.0_93", false);
    installRuntime("1.8.0_93", true);
    installRuntime("1.9.0_1", false);

    std::vector<InstalledRuntimeEntry> out = findOutOfDate();
    // 1.6.0_07 lies outside the first range only (the second is not read); 1.8.0_25 is within the
    // default range, the family id to its latest version; the element named "legacy" after the first
    // family is a family too; "1.4" does not match 1.4.2's key 1.4.2.
    EXPECT_EQ(describe(out), (std::vector<std::string>{"1.5.0_22", "1.6.0_07", "1.6.0_20+", "1.7.0_45+",
                                                       "1.7.0_45/64+", "1.8.0_25+"}));
    std::vector<wpxtest::RecordedRequest> requests = server->requests();
    // One download has to serve both registry views.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/applet/orvikLatestVersion.xml");
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""), "OrvikScrub");
}

TEST_F(OrvikScrubTest, AppendsToTheCallersList) {
    serveLatest(document);
    installRuntime("1.7.0_45", false);
    // The entry already in the list is 1.8.0_93, the installer's own version. It must survive,
    // since that exclusion applies to what is found and not to what the caller put in. It ends up
    // last because the whole list is sorted, not just the added part.
    std::vector<InstalledRuntimeEntry> out{InstalledRuntimeEntry("1.8.0_93", true)};
    OrvikScrub::findOutOfDate(out, "1.8.0_93");
    EXPECT_EQ(describe(out), (std::vector<std::string>{"1.7.0_45+", "1.8.0_93/64"}));
}

TEST_F(OrvikScrubTest, DocumentsWithoutFamiliesMakeNothingOutOfDate) {
    installRuntime("1.6.0_07", false);
    // In order: empty text, text that is not XML, a wrong root element, a family without children
    // and a family without an id. Each must give an empty result and not an exception. Were the
    // last family accepted under 1.6.0, the installed 1.6.0_07 would be listed as below 1.6.0_45.
    for (const char *text : {"", "not xml at all", "<other><family id=\"1.6.0\"><x>1</x></family></other>",
                             "<ovmVersions><family id=\"1.6.0\"/></ovmVersions>",
                             "<ovmVersions><family><baselineVersion>1.6.0_45</baselineVersion></family>"
                             "</ovmVersions>"}) {
        SCOPED_TRACE(text);
        serveLatest(text);
        EXPECT_TRUE(findOutOfDate().empty());
    }
}

TEST_F(OrvikScrubTest, LaterFamilyOfTheSameIdReplacesTheEarlier) {
    serveLatest(
        "<ovmVersions><family id=\"1.6.0\"><baselineVersion>1.6.0_45</baselineVersion></family>"
        "<family "
        "id=\"1.6.0\"><latestVersion>1.6.0_05</latestVersion><baselineVersion>1.6.0_05</baselineVersion>"
        "</family></ovmVersions>");
    // With the second family in force the baseline is 1.6.0_05: 07 is above it and 04 below. Had
    // the first family stayed, both versions would be listed. Without ranges the default is 1.6.0
    // to 1.6.0_05, which is why 04 is preselected.
    installRuntime("1.6.0_07", false);
    installRuntime("1.6.0_04", false);
    EXPECT_EQ(describe(findOutOfDate()), (std::vector<std::string>{"1.6.0_04+"}));
}

TEST_F(OrvikScrubTest, DownloadAndVersionFailuresReachTheCaller) {
    installRuntime("1.6.0_07", false);
    serveLatest({wpxtest::HttpStep().withStatus(404)});
    EXPECT_THROW(findOutOfDate(), HttpConnection::http_error);
    // One byte more than 1 MiB is too much for the download, whatever the body contains.
    serveLatest({wpxtest::HttpStep().withBody(std::string(1024 * 1024 + 1, ' '))});
    EXPECT_THROW(findOutOfDate(), HttpConnection::content_is_too_big);
    // The update number 4x5 is not a number, so the version cannot be read. The error reaches the
    // caller instead of the family being skipped.
    serveLatest("<ovmVersions><family id=\"1.6.0\"><baselineVersion>1.6.0_4x5</baselineVersion></family>"
                "</ovmVersions>");
    EXPECT_THROW(findOutOfDate(), std::runtime_error);
    // A host the machine's network does not know.
    machine().reprofile({{"HostMap", ""}});
    // Comes last because the emptied host map stays in force for the rest of the test.
    EXPECT_THROW(findOutOfDate(), HttpConnection::network_error);
}

TEST_F(OrvikScrubTest, InstalledListsThe32BitViewFirst) {
    installRuntime("1.8.0_93", true);
    installRuntime("1.7.0_45", false);
    std::vector<InstalledRuntimeEntry> out;
    OrvikScrub::listInstalled(out);
    EXPECT_EQ(describe(out), (std::vector<std::string>{"1.7.0_45", "1.8.0_93/64"}));
    for (const InstalledRuntimeEntry &entry : out)
        EXPECT_EQ(entry.getFlags(), 1);
}

TEST(VersionFamiliesTest, DefaultsAndRanges) {
    VersionFamilies families;
    ASSERT_TRUE(families.parse(document));
    // Asserted before the lines below dereference the result, because find returns null for a
    // version without a family.
    ASSERT_NE(families.find("1.8.0_25"), nullptr);
    EXPECT_EQ(families.find("1.8.0_25")->getMinVersion().getText(), "1.8.0");
    EXPECT_EQ(families.find("1.8.0_25")->getMaxVersion().getText(), "1.8.0_93");
    EXPECT_EQ(families.find("1.7.0_45")->getBaseline().getText(), "1.7.0_80");
    EXPECT_EQ(families.find("1.5.0")->getBaseline().getText(), "1.5.0_99");
    EXPECT_EQ(families.find("1.5.0")->getMaxVersion().getText(), "1.5.0"); // latest defaults to the id
    EXPECT_EQ(families.find("1.4.2_19"), nullptr);
    EXPECT_EQ(families.find("1.9.0"), nullptr);

    // A version of an unknown family counts as up to date and also as inside the range. The first
    // answer is what keeps it off the list, so the range test alone must not be used to choose
    // versions for removal.
    EXPECT_TRUE(families.isUpToDate("1.9.0_1"));         // no family
    EXPECT_TRUE(families.isInUninstallRange("1.9.0_1")); // no family
    EXPECT_TRUE(families.isUpToDate("1.7.0_80"));        // the baseline itself
    EXPECT_FALSE(families.isUpToDate("1.7.0_79"));
    EXPECT_TRUE(families.isInUninstallRange("1.7.0_79")); // both ends included
    EXPECT_TRUE(families.isInUninstallRange("1.7.0"));
    EXPECT_FALSE(families.isInUninstallRange("1.7.0_80"));
    // Falls in the second range of its family, 1.6.0 to 1.6.0_09, but only the first one counts.
    EXPECT_FALSE(families.isInUninstallRange("1.6.0_09"));
    // Blank text is reported through the return value, not by an exception.
    EXPECT_FALSE(families.parse("   "));
}

TEST(VersionCompareTest, FirstDifferingNumberDecides) {
    EXPECT_TRUE(orvscrub::versionAtLeast(OrvikVersion("1.8.0_93"), OrvikVersion("1.8.0_93")));
    EXPECT_TRUE(orvscrub::versionAtMost(OrvikVersion("1.8.0_93"), OrvikVersion("1.8.0_93")));
    // Compared as numbers, 101 is above 93; compared as text it would be below. In the last case 7
    // against 8 decides, and the higher numbers after it no longer matter.
    EXPECT_TRUE(orvscrub::versionAtLeast(OrvikVersion("1.8.0_101"), OrvikVersion("1.8.0_93")));
    EXPECT_FALSE(orvscrub::versionAtMost(OrvikVersion("1.8.0_101"), OrvikVersion("1.8.0_93")));
    EXPECT_FALSE(orvscrub::versionAtLeast(OrvikVersion("1.7.9_99"), OrvikVersion("1.8.0")));
}

TEST(DisplayNameTest, ByFamilyUpdateAndView) {
    struct Case {
        const char *version;
        bool is64;
        const char *name;
    };
    // The cases sit on both sides of each change of wording. The long name for 6 ends after
    // 1.6.0_01, and (TM) disappears from 1.7.0_06 on. 1.6.1_01 gets the short form although its
    // update is 1, because the whole version is compared and not just the update. Updates lose
    // their leading zero, and a version without an update gets no Update part.
    for (const Case &c : std::vector<Case>{
             {"1.4.2_19", false, "Orvik 2 Runtime Environment, SE v1.4.2_19"},
             {"1.3.1_20", true, "Orvik 2 Runtime Environment, SE v1.3.1_20 (64-bit)"},
             {"1.5.0", false, "O2SE Runtime Environment 5.0"},
             {"1.5.0_22", false, "O2SE Runtime Environment 5.0 Update 22"},
             {"1.6.0", false, "Orvik(TM) Runtime Environment 6"},
             {"1.6.0_01", false, "Orvik(TM) Runtime Environment 6 Update 1"},
             {"1.6.0_02", false, "Orvik(TM) 6 Update 2"},
             {"1.6.0_20", false, "Orvik(TM) 6 Update 20"},
             {"1.6.1_01", false, "Orvik(TM) 6 Update 1"},
             {"1.7.0_05", false, "Orvik(TM) 7 Update 5"},
             {"1.7.0_06", false, "Orvik 7 Update 6"},
             {"1.7.0_45", true, "Orvik 7 Update 45 (64-bit)"},
             {"1.7.1", false, "Orvik 7"},
             {"1.8.0_101", false, "Orvik 8 Update 101"},
         }) {
        EXPECT_EQ(InstalledRuntimeEntry(c.version, c.is64).getDisplayName(), c.name) << c.version;
    }
    // The constructor itself rejects the version, so an entry with an unreadable version cannot
    // exist.
    EXPECT_THROW(InstalledRuntimeEntry("1.8.0_9x", false), std::runtime_error);
}

TEST_F(OrvikScrubTest, DeploymentRuleSetInTheWindowsFolder) {
    EXPECT_FALSE(OrvikScrub::isDeploymentRuleSetPresent());
    // One byte of content is enough: the check depends on the file being there, not on a valid
    // rule set.
    wpxtest::writeHostFile(machine().host("C:\\Windows\\Meridane\\Orvik\\Deployment\\DeploymentRuleSet.oar"),
                           "x");
    EXPECT_TRUE(OrvikScrub::isDeploymentRuleSetPresent());
}

TEST_F(OrvikScrubTest, RemovalLogHoldsTheTextWithoutLineEnd) {
    char path[orvscrub::scrubLogPathSize];
    orvscrub::getScrubLogPath(path);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns a path that ends in a backslash, so the file name is added without a
    // separator.
    EXPECT_EQ(std::string(path), std::string(temp) + "OrvikScrub.log");
    HANDLE log = orvscrub::openScrubLog(FILE_APPEND_DATA, OPEN_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    orvscrub::writeScrubLog("Cannot execute msiexec.exe", log);
    CloseHandle(log);
    EXPECT_EQ(wpxtest::readHostFile(machine().host(path)), "Cannot execute msiexec.exe");
}

TEST_F(OrvikScrubTest, RemovalLogThatCannotBeOpenedSaysSoOnStandardError) {
    // Existing only: the log is not there yet.
    testing::internal::CaptureStderr();
    HANDLE log = orvscrub::openScrubLog(GENERIC_READ, OPEN_EXISTING);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, INVALID_HANDLE_VALUE);
    // rfind with position 0 finds a match only at the start of the text, so this is a test for a
    // prefix; whatever follows the message is left open.
    EXPECT_EQ(error.rfind("Create-File-Wrapper:The system cannot find the file specified.", 0), 0u) << error;
}

TEST_F(OrvikScrubTest, TemporaryFolderTooLongForTheLogNamesNone) {
    // C:\Users\<name>\AppData\Local\Temp\OrvikScrub.log: 239 characters fit, 240 do not.
    const size_t fixed = std::string("C:\\Users\\\\AppData\\Local\\Temp\\OrvikScrub.log").size();
    char path[orvscrub::scrubLogPathSize];
    machine().reprofile({{"UserName", std::string(239 - fixed, 'u')}});
    orvscrub::getScrubLogPath(path);
    EXPECT_EQ(std::string(path).size(), 239u);
    machine().reprofile({{"UserName", std::string(240 - fixed, 'u')}});
    // The buffer still holds the path of the previous call, so an empty string here proves that
    // the function clears it when the name does not fit. Opening the log then fails even with
    // OPEN_ALWAYS, as there is no name to create.
    orvscrub::getScrubLogPath(path);
    EXPECT_EQ(std::string(path), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvscrub::openScrubLog(FILE_APPEND_DATA, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Create-File-Wrapper:"), std::string::npos);
}

} // namespace

namespace {

TEST_F(OrvikScrubTest, UninstallOfAnUnregisteredVersionFailsAndIsLogged) {
    installRuntime("1.6.0_20", true); // registered in the other view only: msiexec is not run
    EXPECT_FALSE(OrvikScrub::uninstallOVMVersion("1.6.0_20", false));
    // This version is registered in neither view, whereas the one above is present in the other
    // view. Both must fail alike, and the log tells them apart by version and by 32bit or 64bit.
    EXPECT_FALSE(OrvikScrub::uninstallOVMVersion("1.7.0_45", true));
    std::string log = readLog();
    EXPECT_NE(log.find("orvscrub::OrvikScrub::uninstallOVMVersion"), std::string::npos) << log;
    // The error number is 0 because no system call failed; the version was simply not found in the
    // requested view.
    EXPECT_NE(log.find("Failed to uninstall 1.6.0_20 32bit failed with system error 0 ("), std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to uninstall 1.7.0_45 64bit failed with system error 0 ("), std::string::npos)
        << log;
}

} // namespace
