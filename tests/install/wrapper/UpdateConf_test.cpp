/*
 * Checks the registry and file helpers of the update wrapper against a simulated Windows machine.
 * A typical test seeds registry text or host files, may change the machine's profile (OS version,
 * elevation, architecture), calls the helper, and then compares its return code and buffers with
 * the registry, the files and the log. Seeds name the WOW6432Node path in full, while the
 * read-back goes through the plain path and is expected to land on the same values. Several
 * helpers consume what they read, so the order of calls within a test is part of what it checks.
 */
#include "WrapperTest.h"
#include "wrapper/UpdateConf.h"

#include <string>
#include <vector>

namespace {

const char *const kPolicy = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy";
const char *const kMetrics = "Software\\OvmMetrics";
const char *const kVendor = "SOFTWARE\\OrvikSoft";
// Used to build seed text, which needs the full path of the 32-bit view. The checks read the same
// values through kMetrics, without WOW6432Node: what is seeded here as UpdateCount is read back
// from "Software\\OvmMetrics".
const std::string kMetrics32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OvmMetrics";
const std::string kVendor32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft";
// The temporary folder the simulated user is expected to have. It is 33 characters long, which the
// buffer tests below count on: 33 plus a file name of 254 exceeds MAX_PATH (260).
const std::string kTemp = "C:\\Users\\user\\AppData\\Local\\Temp\\";

class UpdateConfTest : public WrapperTest {};

// ---- Policy values ----

TEST_F(UpdateConfTest, PolicyTextIsStoredAndReadBackTerminated) {
    // A null first argument selects the machine's policy key: the value turns up under
    // HKEY_LOCAL_MACHINE.
    ASSERT_TRUE(WritePolicyValue(nullptr, "Country", "US"));
    std::string bytes;
    DWORD type = 0;
    ASSERT_TRUE(rawValue(HKEY_LOCAL_MACHINE, kPolicy, "Country", bytes, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, storedText("US"));

    // Filled with X and exactly as large as "US" with its zero. The size goes in as the buffer's
    // capacity and comes back as the number of stored bytes, here 3 because the zero was stored
    // too.
    char country[3] = {'X', 'X', 'X'};
    DWORD size = sizeof(country);
    ASSERT_EQ(ReadPolicyValue(nullptr, "Country", country, &size), 1);
    EXPECT_STREQ(country, "US");
    EXPECT_EQ(size, 3u);

    // A text stored without its zero (by another program) is read back terminated.
    seed(std::string("[") + kPolicy32 + "]\n\"Country\"=hex(1):55,53\n");
    // Overwrites the zero left by the first read, so that the terminator checked below must come
    // from this call. The seeded bytes 55,53 are "US" alone, and the returned size stays 2: the
    // added zero is not counted.
    country[2] = 'X';
    size = sizeof(country);
    ASSERT_EQ(ReadPolicyValue(nullptr, "Country", country, &size), 1);
    EXPECT_STREQ(country, "US");
    EXPECT_EQ(size, 2u);

    // A null text deletes the value instead of storing an empty one. Reading it afterwards gives
    // 0.
    ASSERT_TRUE(WritePolicyValue(nullptr, "Country", nullptr));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kPolicy, "Country"));
    size = sizeof(country);
    EXPECT_EQ(ReadPolicyValue(nullptr, "Country", country, &size), 0);
    // A missing value is not an error worth a log line.
    EXPECT_EQ(readLog().find("RegQueryValueEx(Country)"), std::string::npos);
}

// "USA" takes four bytes with its zero, one more than the buffer has. The read gives 0 instead of
// a cut-off text, and the log carries 234, which is ERROR_MORE_DATA.
TEST_F(UpdateConfTest, PolicyTextWithoutRoomForItsZeroIsRefusedAndLogged) {
    ASSERT_TRUE(WritePolicyValue(nullptr, "Country", "USA"));
    char country[3] = {};
    DWORD size = sizeof(country);
    EXPECT_EQ(ReadPolicyValue(nullptr, "Country", country, &size), 0);
    EXPECT_NE(readLog().find("RegQueryValueEx(Country): Error:234, ErrorCode:"), std::string::npos)
        << readLog();
}

TEST_F(UpdateConfTest, PolicyWritesFailWithoutKeyOrRights) {
    // Deleting from a policy key that does not exist is not a success.
    EXPECT_FALSE(WritePolicyValue(nullptr, "Method", nullptr));
    // Without elevation the machine's policy key cannot be written, so storing a text fails just
    // as the deletion above did. The read below then finds no value and gives 0.
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_FALSE(WritePolicyValue(nullptr, "Method", "orvau"));
    DWORD value = 0;
    EXPECT_EQ(ReadPolicyDword(nullptr, "NotifyInstall", &value), 0);
}

TEST_F(UpdateConfTest, PolicyDwordIsRead) {
    seed(std::string("[") + kPolicy32 + "]\n\"NotifyInstall\"=dword:00000007\n");
    DWORD value = 0;
    ASSERT_EQ(ReadPolicyDword(nullptr, "NotifyInstall", &value), 1);
    EXPECT_EQ(value, 7u);
}

// The URL comes from the current user's policy key, not the machine's. A missing value and an
// empty one both give false, so a caller that gets true has a text to work with.
TEST_F(UpdateConfTest, VersionXmlUrlNeedsANonEmptyUserValue) {
    char url[256] = "unchanged";
    EXPECT_FALSE(GetVersionXmlURL(url));
    seed("[HKEY_CURRENT_USER\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy]\n\"VersionXmlURL\"=\"\"\n");
    EXPECT_FALSE(GetVersionXmlURL(url));
    seed("[HKEY_CURRENT_USER\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy]\n"
         "\"VersionXmlURL\"=\"https://updates.example/au/version.xml\"\n");
    // A null buffer is allowed and turns the call into a plain question whether a URL is set.
    EXPECT_TRUE(GetVersionXmlURL(nullptr));
    ASSERT_TRUE(GetVersionXmlURL(url));
    EXPECT_STREQ(url, "https://updates.example/au/version.xml");
}

// ---- Download paths ----

struct TempPathCase {
    // Either a URL or any other text; text that is not a URL takes the hash route.
    const char *url;
    std::string expected; // the part after the temporary folder
};

// The last part of the URL's path becomes the file name when it can serve as one, and port and
// folders drop out. Otherwise the name is "orvupdate_" with a hash in hex, built by h = h * 31 + c
// over signed characters. For "ab" that is 97 * 31 + 98 = 3105 = c21; for the single byte E9 it is
// -23, printed as the 32-bit ffffffe9.
TEST_F(UpdateConfTest, DownloadTempPathTakesTheFileNameOrTheUrlHash) {
    const std::vector<TempPathCase> cases = {
        {"https://dl.example/ovm/ovm1.8.0_93full.msi", "ovm1.8.0_93full.msi"},
        {"http://dl.example:8080/a/b/orvinstall.cfg", "orvinstall.cfg"},
        {"https://dl.example/banner", "banner"},
        // Not a URL: h = 'a' * 31 + 'b' = 3105, the blank skipped.
        {"a b", "orvupdate_c21"},
        {"a\tb", "orvupdate_c21"},
        // Bytes above 127 count as negative: 'a' * 31 - 23.
        {"a\xE9", "orvupdate_ba8"},
        {"\xE9", "orvupdate_ffffffe9"},
    };
    for (const TempPathCase &c : cases) {
        // Starts with a text so that a call that returns true without writing the buffer is
        // noticed.
        char path[MAX_PATH] = "stale";
        EXPECT_TRUE(GetDownloadTempPath(c.url, path)) << c.url;
        EXPECT_EQ(std::string(path), kTemp + c.expected) << c.url;
    }
}

// The hash itself is not compared here, just its shape: prefix, at least one lower-case hex digit,
// then the extension. For the folder URL the extension must be empty, so the dot in the host name
// "dl.example" must not be taken for the start of one.
TEST_F(UpdateConfTest, DownloadTempPathHashesUrlsWhoseFileNameIsNoFileName) {
    struct Case {
        const char *url;
        const char *extension;
    };
    // A query or a folder URL gives no usable name; the extension stops before the query.
    const std::vector<Case> cases = {{"https://dl.example/get?file=ovm.msi", ".msi"},
                                     {"https://dl.example/ovm.msi?token=1", ".msi"},
                                     {"https://dl.example/files/", ""}};
    for (const Case &c : cases) {
        char path[MAX_PATH] = {};
        ASSERT_TRUE(GetDownloadTempPath(c.url, path)) << c.url;
        const std::string text = path;
        const std::string prefix = kTemp + "orvupdate_";
        // Must stop the test on a mismatch, because the substr below would throw if the path were
        // shorter than the prefix.
        ASSERT_EQ(text.substr(0, prefix.size()), prefix) << c.url;
        const std::string rest = text.substr(prefix.size());
        const std::string ext = c.extension;
        // Guarantees at least one hash digit before the extension and keeps the subtraction of the
        // two sizes from wrapping around below zero.
        ASSERT_GE(rest.size(), ext.size() + 1) << text;
        EXPECT_EQ(rest.substr(rest.size() - ext.size()), ext) << text;
        const std::string hash = rest.substr(0, rest.size() - ext.size());
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    }
    // Blanks and tabs do not count in the hash.
    char plain[MAX_PATH] = {};
    char spaced[MAX_PATH] = {};
    ASSERT_TRUE(GetDownloadTempPath("https://dl.example/get?f=1", plain));
    // The same URL with a blank and a tab at its end must give the same path, so that stray white
    // space in a configured URL does not lead to a second file.
    ASSERT_TRUE(GetDownloadTempPath("https://dl.example/get?f=1 \t", spaced));
    EXPECT_STREQ(plain, spaced);
}

TEST_F(UpdateConfTest, DownloadTempPathNeverOverrunsItsBuffer) {
    // A file name that fits the URL path but not the path buffer falls back to the hash name.
    const std::string longName(250, 'n');
    // The name is 250 + 4 = 254 characters; with the 33 of the temporary folder that makes 287,
    // too many for MAX_PATH. The hash name needs 33 + 10 for folder and prefix, at most 8 digits
    // and ".msi", so it fits.
    char path[MAX_PATH] = {};
    ASSERT_TRUE(GetDownloadTempPath(("https://dl.example/" + longName + ".msi").c_str(), path));
    EXPECT_EQ(std::string(path).rfind(kTemp + "orvupdate_", 0), 0u) << path;
    EXPECT_LT(std::strlen(path), static_cast<size_t>(MAX_PATH));
    // Nor does a hash name fit with an extension of 250 characters.
    const std::string longExtension = "." + std::string(249, 'e');
    // Here even the short form is too long: 33 + 10 + 250 = 293 without a digit of the hash. The
    // buffer still holds the path of the call above, so the empty text proves that a failure
    // clears it.
    EXPECT_FALSE(GetDownloadTempPath(("https://dl.example/a" + longExtension).c_str(), path));
    EXPECT_STREQ(path, "");
}

// ---- Auto-update leftovers ----

TEST_F(UpdateConfTest, AutoUpdateCleanUpRemovesFilesAndValuesOfEveryUser) {
    // On this version the transfer job value belongs to the values removed, which the list of
    // names below relies on. The test after next shows versions on which it stays.
    machine().reprofile({{"OsVersion", "6.1"}});
    // The URL's last part is the name of the file seeded in the temporary folder. The stored URL
    // is the one link to that file, so the clean-up has to use it before the value is lost;
    // other.xml beside it is named by no value and must survive.
    const std::string tempUrl = "https://au.example/version/au-descriptor.xml";
    wpxtest::writeHostFile(machine().host("C:\\ProgramData\\au\\ovm-setup.exe"), "x");
    wpxtest::writeHostFile(machine().host(kTemp + "au-descriptor.xml"), "x");
    wpxtest::writeHostFile(machine().host(kTemp + "other.xml"), "x");
    // The seed mixes values to be removed with ones to be kept: Method and VisitorId in the
    // machine's key, Keep in a user's key. User 300 has no policy key at all, and the clean-up has
    // to cope with that. Backslashes are escaped twice, once for C++ and once for the registry
    // text.
    seed(std::string("[") + kPolicy32 + "]\n" +
         "\"LocalFileName\"=\"C:\\\\ProgramData\\\\au\\\\ovm-setup.exe\"\n"
         "\"InstallOptions\"=\"x\"\n\"UpdateTitle1\"=\"x\"\n\"NumTries\"=dword:00000002\n"
         "\"VersionXmlChecksum\"=\"x\"\n\"Country\"=\"DE\"\n\"TransferJobID\"=\"x\"\n"
         "\"PreDownldStatus\"=\"x\"\n\"Method\"=\"orvau\"\n\"VisitorId\"=\"0123456789abcdef\"\n"
         "[HKEY_CURRENT_USER\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy]\n\"VersionXmlURL\"=\"" +
         tempUrl +
         "\"\n"
         "[HKEY_USERS\\S-1-5-21-100\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy]\n\"VersionXmlURL\"=\"x\"\n"
         "\"Keep\"=\"x\"\n"
         "[HKEY_USERS\\S-1-5-21-200\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy]\n\"VersionXmlURL\"=\"y\"\n"
         "[HKEY_USERS\\S-1-5-21-300\\Software]\n");

    CleanUpAutoUpdatePolicy();

    EXPECT_FALSE(hostExists("C:\\ProgramData\\au\\ovm-setup.exe"));
    EXPECT_FALSE(hostExists(kTemp + "au-descriptor.xml"));
    EXPECT_TRUE(hostExists(kTemp + "other.xml"));
    for (const char *name : {"LocalFileName", "InstallOptions", "UpdateTitle1", "NumTries",
                             "VersionXmlChecksum", "Country", "TransferJobID", "PreDownldStatus"})
        EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kPolicy, name)) << name;
    // The values go by name and the key is not deleted as a whole, so settings that must outlast
    // an update stay in place.
    EXPECT_TRUE(valueExists(HKEY_LOCAL_MACHINE, kPolicy, "Method"));
    EXPECT_TRUE(valueExists(HKEY_LOCAL_MACHINE, kPolicy, "VisitorId"));
    EXPECT_FALSE(
        valueExists(HKEY_USERS, "S-1-5-21-100\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "VersionXmlURL"));
    EXPECT_TRUE(valueExists(HKEY_USERS, "S-1-5-21-100\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "Keep"));
    EXPECT_FALSE(
        valueExists(HKEY_USERS, "S-1-5-21-200\\SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "VersionXmlURL"));
}

TEST_F(UpdateConfTest, TransferJobIdIsClearedOnlyOnSystemsWithTheTransferService) {
    // The versions do not form one range: 5.1 clears the job and 5.2 does not, 6.3 does and 10.0
    // does not. A simple "at least 5.1" in the code would break two of these cases. UrlInfo is the
    // control value, cleared on each version listed.
    const std::vector<std::pair<std::string, bool>> cases = {{"5.0", false}, {"5.1", true}, {"5.2", false},
                                                             {"6.0", true},  {"6.3", true}, {"10.0", false}};
    for (const auto &[osVersion, cleared] : cases) {
        machine().reprofile({{"OsVersion", osVersion}});
        // Seeded anew for each version, because the call removes UrlInfo and, on some versions,
        // the job as well.
        seed(std::string("[") + kPolicy32 + "]\n\"TransferJobID\"=\"x\"\n\"UrlInfo\"=\"x\"\n");
        EXPECT_EQ(ClearUpdatePolicyValues(), 1);
        EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kPolicy, "UrlInfo")) << osVersion;
        EXPECT_EQ(valueExists(HKEY_LOCAL_MACHINE, kPolicy, "TransferJobID"), !cleared) << osVersion;
    }
}

TEST_F(UpdateConfTest, ClearingPolicyValuesWithoutThePolicyKeyGivesZero) {
    // 0 means that there was no key to work on, against the 1 of the test above.
    EXPECT_EQ(ClearUpdatePolicyValues(), 0);
    CleanUpAutoUpdatePolicy(); // nothing to clean: must not fail or create anything
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kPolicy));
}

// ---- Metrics ----

struct MetricsTexts {
    // The three output texts of one GetUpdatedOvmMetrics call, copied so that they outlive the
    // buffers.
    std::string machineCounted, updateCount, installAttempts;
};

// Runs one metrics update and returns its texts. A result of 0 stands for a successful
// installation; the other values used here are failures. The buffers are sized for the longest
// text: "false" with its zero takes 6, a 32-bit number at most 11. The status is checked with
// EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; the texts are
// returned even after a failure, which the XX test needs.
MetricsTexts updateMetrics(const char *version, int result, LONG expectedStatus = ERROR_SUCCESS) {
    char machineCounted[6] = {};
    char updateCount[12] = {};
    char installAttempts[12] = {};
    EXPECT_EQ(GetUpdatedOvmMetrics(version, result, machineCounted, updateCount, installAttempts),
              expectedStatus);
    return {machineCounted, updateCount, installAttempts};
}

// machineCounted tells the state before the call: the first success reports "false" and then
// writes MachineCount = 1, so the second reports "true". The first installation is no update
// either, so UpdateCount is created as 0.
TEST_F(UpdateConfTest, FirstSuccessfulInstallationCountsTheMachine) {
    const MetricsTexts texts = updateMetrics("1.8.0_93", 0);
    EXPECT_EQ(texts.machineCounted, "false");
    EXPECT_EQ(texts.updateCount, "0");
    EXPECT_EQ(texts.installAttempts, "1");
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, kMetrics, "MachineCount"), 1);
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, kMetrics, "UpdateCount"), 0);
    std::string version;
    ASSERT_TRUE(rawValue(HKEY_LOCAL_MACHINE, kMetrics, "OvmVersion", version));
    EXPECT_EQ(version, storedText("1.8.0_93"));
    const std::string log = readLog();
    EXPECT_NE(log.find("GetUpdatedOvmMetrics() - MachineCount registry value created"), std::string::npos)
        << log;
    EXPECT_NE(log.find("GetUpdatedOvmMetrics() - MachineCounted: false, InstallAttempts: 1, UpdateCount: 0"),
              std::string::npos);

    // The same version again is no update; the machine is counted already.
    const MetricsTexts again = updateMetrics("1.8.0_93", 0);
    EXPECT_EQ(again.machineCounted, "true");
    EXPECT_EQ(again.updateCount, "0");
}

// A failure on a machine that was not counted reads "ZZ" and must not create MachineCount. The
// attempts belong to the version kept in NewOvmVersion: three failures of 1.8.0_93 give 3, and the
// first of 1.8.0_101 gives 1.
TEST_F(UpdateConfTest, FailedAttemptsOfOneVersionAddUpAndMinus128RemovesThem) {
    MetricsTexts texts;
    for (int i = 0; i < 3; ++i)
        texts = updateMetrics("1.8.0_93", -64);
    EXPECT_EQ(texts.installAttempts, "3");
    EXPECT_EQ(texts.machineCounted, "ZZ");
    EXPECT_EQ(texts.updateCount, "0");
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, kMetrics, "InstallAttempts"), 3);
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kMetrics, "MachineCount"));
    EXPECT_NE(
        readLog().find("GetUpdatedOvmMetrics() - MachineCount registry value does not exist and will not be "
                       "created  because install was not successful. Error: 2"),
        std::string::npos);

    // Another version starts again at one.
    EXPECT_EQ(updateMetrics("1.8.0_101", -64).installAttempts, "1");
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, kMetrics, "InstallAttempts"), 1);

    // The attempt is still counted in the returned text, 1 + 1 = 2, although the stored counter
    // and its version are removed by the same call. The text is therefore the last place where
    // this number can be read.
    EXPECT_EQ(updateMetrics("1.8.0_101", -128).installAttempts, "2");
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kMetrics, "InstallAttempts"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kMetrics, "NewOvmVersion"));
}

TEST_F(UpdateConfTest, SuccessAfterFailuresCountsAnUpdateOnlyForANewerVersion) {
    // A machine that went from 1.8.0_77 through two failed attempts at 1.8.0_93. The success is
    // the third attempt, 2 + 1 = 3, and because 93 is newer than 77 the update count goes from 4
    // to 5. The attempt values are then removed, as they describe an installation still open.
    seed("[" + kMetrics32 +
         "]\n\"MachineCount\"=dword:00000001\n\"OvmVersion\"=\"1.8.0_77\"\n"
         "\"UpdateCount\"=dword:00000004\n\"InstallAttempts\"=dword:00000002\n"
         "\"NewOvmVersion\"=\"1.8.0_93\"\n");
    const MetricsTexts texts = updateMetrics("1.8.0_93", 0);
    EXPECT_EQ(texts.machineCounted, "true");
    EXPECT_EQ(texts.installAttempts, "3");
    EXPECT_EQ(texts.updateCount, "5");
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, kMetrics, "UpdateCount"), 5);
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kMetrics, "InstallAttempts"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kMetrics, "NewOvmVersion"));

    // An older version installed afterwards leaves the recorded version and count alone.
    EXPECT_EQ(updateMetrics("1.8.0_45", 0).updateCount, "5");
    std::string version;
    ASSERT_TRUE(rawValue(HKEY_LOCAL_MACHINE, kMetrics, "OvmVersion", version));
    EXPECT_EQ(version, storedText("1.8.0_93"));

    // A failure on a counted machine reads "YY".
    EXPECT_EQ(updateMetrics("1.8.0_101", -5).machineCounted, "YY");
}

// If the key cannot be created, the three texts still get a defined content, "XX", distinct from
// the "YY" and "ZZ" of failed installations. The error 5 (access denied) is both returned and
// logged.
TEST_F(UpdateConfTest, MetricsKeyThatCannotBeCreatedLeavesXX) {
    machine().reprofile({{"Elevated", "0"}});
    const MetricsTexts texts = updateMetrics("1.8.0_93", 0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(texts.machineCounted, "XX");
    EXPECT_EQ(texts.updateCount, "XX");
    EXPECT_EQ(texts.installAttempts, "XX");
    EXPECT_NE(readLog().find("RegCreateKeyEx(Software\\OvmMetrics): Error: 5 Error Code: "),
              std::string::npos)
        << readLog();
}

TEST_F(UpdateConfTest, MetricsValuesAreRead) {
    // The size is capacity on the way in and may change in the call, so it is set again before the
    // second read. The first read fails because the metrics key itself is missing; its log line
    // names the value asked for, not the key.
    char text[128] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(GetOvmMetrics(nullptr, "OvmVersion", text, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(readLog().find("GetOvmMetrics() - RegOpenKeyEx(OvmVersion): Error:2, ErrorCode:"),
              std::string::npos);
    seed("[" + kMetrics32 + "]\n\"OvmVersion\"=\"1.8.0_93\"\n");
    size = sizeof(text);
    EXPECT_EQ(GetOvmMetrics(nullptr, "OvmVersion", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "1.8.0_93");
}

// Reading removes the value, so a count is reported once: 3, then -1 for a missing value. Data
// that does not fit a DWORD gives -2. A process without elevation gets 0, so a 0 does not prove
// that a count of zero was stored.
TEST_F(UpdateConfTest, OfferedSponsorCountIsTakenOnce) {
    EXPECT_EQ(TakeOfferedSponsorCount(), -1);
    seed("[" + kMetrics32 + "]\n\"OfferedSPCnt\"=dword:00000003\n");
    EXPECT_EQ(TakeOfferedSponsorCount(), 3);
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kMetrics, "OfferedSPCnt"));
    EXPECT_EQ(TakeOfferedSponsorCount(), -1);
    seed("[" + kMetrics32 + "]\n\"OfferedSPCnt\"=\"more than four bytes\"\n");
    EXPECT_EQ(TakeOfferedSponsorCount(), -2);
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_EQ(TakeOfferedSponsorCount(), 0);
}

// ---- Markers ----

TEST_F(UpdateConfTest, InstallRetryIsPendingUnlessItIsTheRuntimesOwn) {
    EXPECT_FALSE(IsInstallRetryPending());
    // The value's presence decides, even when its text is empty; a command that runs
    // OVMRunOnce.exe is the exception. Four backslashes in the source are two in the seed text and
    // one in the registry.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:\\\\Temp\\\\orvsetup.exe /retry", true},
        {"C:\\\\Orvik\\\\bin\\\\OVMRunOnce.exe", false},
        {"", true},
    };
    for (const auto &[command, pending] : cases) {
        seed("[HKEY_CURRENT_USER\\Software\\MicroSoft\\Windows\\CurrentVersion\\RunOnce]"
             "\n\"OrvikInstallRetry\"=\"" +
             command + "\"\n");
        EXPECT_EQ(IsInstallRetryPending(), pending) << command;
    }
}

// The key itself is the marker and carries no values. Taking it deletes that key and leaves its
// parent, which other settings share.
TEST_F(UpdateConfTest, FIUCancelMarkerIsTakenOnce) {
    EXPECT_EQ(TakeFIUCancel(), 0);
    seed("[HKEY_CURRENT_USER\\Software\\OrvikSoft\\FIUCancel]\n");
    EXPECT_EQ(TakeFIUCancel(), 1);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\OrvikSoft\\FIUCancel"));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, "Software\\OrvikSoft"));
    EXPECT_EQ(TakeFIUCancel(), 0);
}

TEST_F(UpdateConfTest, NewestOtherVersionSkipsThisOneAndShortNames) {
    char version[128] = "unchanged";
    EXPECT_EQ(FindNewestOtherOvmVersion(version), 0);
    const std::string runtimes = kVendor32 + "\\Orvik Runtime Environment\\";
    // None of these counts: 1.8.0_93 is the version being installed, and "1.8" and "zzz" are too
    // short for a full version name. With no other candidate the result is 0.
    seed("[" + runtimes + "1.8.0_93]\n[" + runtimes + "1.8]\n[" + runtimes + "zzz]\n");
    EXPECT_EQ(FindNewestOtherOvmVersion(version), 0);
    // A name too long for the buffer does not hide the keys enumerated after it.
    seed("[" + runtimes + "1.7.0_80]\n[" + runtimes + "1.5" + std::string(140, '0') + "]\n[" + runtimes +
         "1.8.0_101]\n[" + runtimes + "1.8.0_05]\n");
    // The long name has 3 + 140 = 143 characters against a buffer of 128. An enumeration that
    // stopped at the resulting error would miss 1.8.0_101, which beats both 1.7.0_80 and 1.8.0_05.
    ASSERT_EQ(FindNewestOtherOvmVersion(version), 1);
    EXPECT_STREQ(version, "1.8.0_101");
}

// ---- Vendor key status values ----

TEST_F(UpdateConfTest, OrvikSoftTextValuesAreReadWhenTextAndNotEmpty) {
    seed("[" + kVendor32 +
         "]\n\"InstallStatus\"=\"reinstall\"\n\"RegDeployStatus\"=\"\"\n"
         "\"MSIStatusError\"=dword:00000643\n\"Expand\"=expand:\"decline\"\n\"Long\"=\"0123456789\"\n");
    struct Case {
        const char *name;
        DWORD size;
        int result;
        const char *text;
    };
    // Plain and expandable text are accepted; an empty text, a DWORD and a missing value give 0.
    // The last two rows mark the limit: "0123456789" needs 10 + 1 bytes, so 11 is enough and 10 is
    // not.
    const std::vector<Case> cases = {{"InstallStatus", 512, 1, "reinstall"},
                                     {"Expand", 100, 1, "decline"},
                                     {"RegDeployStatus", 100, 0, ""},
                                     {"MSIStatusError", 100, 0, ""},
                                     {"Missing", 100, 0, ""},
                                     {"Long", 11, 1, "0123456789"},
                                     {"Long", 10, 0, ""}};
    for (const Case &c : cases) {
        char buffer[512];
        // With X in each byte, a text returned without its zero would fail the comparison below.
        std::memset(buffer, 'X', sizeof(buffer));
        EXPECT_EQ(ReadOrvikSoftValue(c.name, buffer, c.size), c.result) << c.name << " " << c.size;
        // The buffer is compared after a success alone; what it holds after a 0 is left open.
        if (c.result == 1) {
            EXPECT_STREQ(buffer, c.text) << c.name;
        }
    }
}

TEST_F(UpdateConfTest, ClearingInstallStatusRemovesAnEmptyVendorKeyOnly) {
    struct Case {
        std::string extra;
        bool keyRemains;
    };
    // The key goes when InstallStatus was its last content. Another value or a subkey keeps it, so
    // status values and installed runtimes under the vendor key are not lost.
    const std::vector<Case> cases = {{"", false},
                                     {"\"RegDeployStatus\"=\"ok\"\n", true},
                                     {"[" + kVendor32 + "\\Orvik Runtime Environment]\n", true}};
    for (const Case &c : cases) {
        seed("[" + kVendor32 + "]\n\"InstallStatus\"=\"decline\"\n" + c.extra);
        ClearInstallStatus();
        EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kVendor, "InstallStatus")) << c.extra;
        EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, kVendor), c.keyRemains) << c.extra;
        // The next case starts without the vendor key.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment");
        // Comes after the subkey, because RegDeleteKey refuses a key that still has subkeys. The
        // results are ignored, since in the first case both keys are already gone; the assertion
        // below settles whether the next case starts clean.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kVendor);
        ASSERT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kVendor));
    }
}

// Clearing succeeds when the vendor key or the values are missing, since no old status can then be
// mistaken for a new one. Reading the same state is an error, ERROR_FILE_NOT_FOUND, so a run of
// msiexec that left no status is told apart from one that did.
TEST_F(UpdateConfTest, MsiStatusIsClearedBeforeAndReadAfterMsiexec) {
    EXPECT_EQ(ClearMSIStatus(), ERROR_SUCCESS);
    EXPECT_NE(readLog().find("Could not find HKEY_LOCAL_MACHINE, SOFTWARE\\OrvikSoft registry key."),
              std::string::npos);
    DWORD status = 0;
    DWORD extended = 0;
    EXPECT_EQ(GetMSIStatus(&status, &extended), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(readLog().find("Could not open the registry key."), std::string::npos);

    seed("[" + kVendor32 +
         "]\n\"MSIStatusError\"=dword:00000643\n\"MSIStatusExtendedError\"=dword:00000005\n");
    // The registry text is hexadecimal: 643 is 6 * 256 + 4 * 16 + 3 = 1603.
    ASSERT_EQ(GetMSIStatus(&status, &extended), ERROR_SUCCESS);
    EXPECT_EQ(status, 1603u);
    EXPECT_EQ(extended, 5u);

    EXPECT_EQ(ClearMSIStatus(), ERROR_SUCCESS);
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kVendor, "MSIStatusError"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kVendor, "MSIStatusExtendedError"));
    // Now the key exists but both values are gone. Both log lines are expected, so a missing first
    // value must not end the call before the second is tried.
    EXPECT_EQ(GetMSIStatus(&status, &extended), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(readLog().find("Could not get MSIStatusError registry value."), std::string::npos);
    EXPECT_NE(readLog().find("Could not get MSIStatusExtendedError registry value."), std::string::npos);
    // Nothing left to clear is a success too.
    EXPECT_EQ(ClearMSIStatus(), ERROR_SUCCESS);
}

TEST_F(UpdateConfTest, MsiStatusThatCannotBeClearedStopsTheInstallation) {
    // The key must exist here: a missing one would count as success. A status that may still be
    // there but cannot be removed has to be reported, or it could later pass for the result of the
    // new run.
    seed("[" + kVendor32 + "]\n\"MSIStatusError\"=dword:00000643\n");
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_EQ(ClearMSIStatus(), ERROR_ACCESS_DENIED);
    EXPECT_NE(readLog().find("Could not open HKEY_LOCAL_MACHINE, SOFTWARE\\OrvikSoft registry key."),
              std::string::npos);
}

} // namespace

namespace {

// The 32-bit installer's view is the only one on a 32-bit machine: the named view must not move it.
TEST_F(UpdateConfTest, ThirtyTwoBitMachineKeepsMetricsAndVendorKeyInItsOnlyView) {
    machine().reprofile({{"NativeArch", "x86"}});
    EXPECT_EQ(updateMetrics("1.8.0_93", 0).machineCounted, "false");
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, kMetrics, "MachineCount"), 1);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OvmMetrics"));

    // Seeded without WOW6432Node, as this machine has no such branch. Removing the status empties
    // the key, so the key has to go from the plain path too.
    seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\OrvikSoft]\n\"InstallStatus\"=\"exists\"\n");
    ClearInstallStatus();
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kVendor));
}

} // namespace
