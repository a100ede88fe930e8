// The version cleaner: product codes by version range, and uninstalls through the machine's msiexec
// with the update-number scan of newer versions.
#include "scrub/OCleaner.h"
#include "scrub/OrvikScrub.h"

#include "MachinePrograms.h"
#include "TestPackages.h"

#include "common/Executor.h"
#include "common/Logger.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orvscrub::OCleaner;

// Fixture whose machine has its own msiexec. Tests set up registry keys or products first, call
// OCleaner, then read the msiexec command lines and exit codes back through runs().
class OCleanerTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        Logger::getInstance()->setFileName("orvsched.log");
        wpxtest::installMsiexec(machine());
    }

    // The runtime's version key in one registry view, as its installer leaves it.
    void registerVersion(const std::string &version, bool is64) {
        // The path is the same for both views; the KEY_WOW64 flag alone decides which one receives
        // the key. The key is left without values, so its presence is what marks the version as
        // installed.
        HKEY key = nullptr;
        const std::string path = "Software\\OrvikSoft\\Orvik Runtime Environment\\" + version;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | (is64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // A product of that code installed through msiexec, in the view of bits.
    void installProduct(const std::string &code, int bits, bool rebootRequired = false) {
        const std::string package = "C:\\pkg\\" + code + ".msi";
        wpxtest::writePackage(machine(), package,
                              "ProductCode=" + code + "\nProductName=Runtime\nBits=" + std::to_string(bits) +
                                  (rebootRequired ? "\nRebootRequired=1\n" : "\n"));
        // A package marked RebootRequired makes msiexec return 3010 (success, restart required)
        // already at installation, so the expected code depends on the flag.
        const DWORD code0 = Executor::ExecProcessWaitForFinish("C:\\Windows\\SysWOW64\\msiexec.exe",
                                                               "/i \"" + package + "\" /qn", true, INFINITE);
        ASSERT_EQ(code0, rebootRequired ? 3010u : 0u);
    }
    std::vector<std::string> runs() { return wpxtest::stateLines(machine(), "msiexec.log"); }
    size_t installRuns = 0;
};

// In the newer pattern the last group is built from bits, version and update: 1.6.0_20 in 32 bits
// gives 5B8, 32, 160, 20, F0. Updates 60 and 65 of 1.7.0 have 5B0 where 59 and 72 have 5B8, and
// the three-digit update 101 takes the place of that digit. In the older pattern, 1.5.0 and
// 1.6.0_07 carry the bits at the front of the code instead. The ff flag changes the ending to FF.
TEST(OCleanerCodes, ProductCodesFollowTheVersionRanges) {
    struct Case {
        const char *version;
        int bits;
        bool ff;
        const char *code;
    } cases[] = {
        {"1.6.0_20", 32, false, "{D83F6C15-72AE-4B09-A3E1-5B83216020F0}"},
        {"1.6.0_20", 32, true, "{D83F6C15-72AE-4B09-A3E1-5B83216020FF}"},
        {"1.7.0_65", 32, false, "{D83F6C15-72AE-4B09-A3E1-5B03217065F0}"},
        {"1.7.0_60", 64, false, "{D83F6C15-72AE-4B09-A3E1-5B06417060F0}"},
        {"1.7.0_59", 32, false, "{D83F6C15-72AE-4B09-A3E1-5B83217059F0}"},
        {"1.7.0_72", 32, false, "{D83F6C15-72AE-4B09-A3E1-5B83217072F0}"},
        {"1.8.0_101", 32, false, "{D83F6C15-72AE-4B09-A3E1-5B32180101F0}"},
        {"1.8.0_93", 32, false, "{D83F6C15-72AE-4B09-A3E1-5B83218093F0}"},
        {"1.5.0_06", 64, false, "{649E2B1D-47A0-4E3B-9D5C-61F3A7150060}"},
        {"1.5.0_22", 32, false, "{329E2B1D-47A0-4E3B-9D5C-61F3A7150220}"},
        {"1.6.0_07", 32, true, "{329E2B1D-47A0-4E3B-9D5C-61F3A716007FF}"},
        {"1.4.2_19", 32, false, "{5C9E2B1D-47A0-4E3B-9D5C-61F3A7142190}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OCleaner::getProductGUID(c.version, c.bits, c.ff), c.code) << c.version << " " << c.bits;

    // FAIL() records a failure and returns instead of throwing, so a missing exception is not
    // mistaken for the expected one. The message is searched rather than compared whole, which
    // leaves room for text around it.
    try {
        OCleaner::getProductGUID("1.4.1_07", 32, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(
            std::string(e.what()).find("at orvscrub::OCleaner::getProductGUID(): Orvik version less than "
                                       "1.4.2 is not supported"),
            std::string::npos)
            << e.what();
    }
}

TEST_F(OCleanerTest, AVersionNotRegisteredInTheViewIsLeftAlone) {
    registerVersion("1.7.0_45", true);
    // 77 is a marker: finding it unchanged proves that uninstall returned before storing any exit
    // code.
    unsigned int exitCode = 77;
    EXPECT_FALSE(OCleaner::uninstall("1.7.0_45", 32, &exitCode));
    EXPECT_EQ(exitCode, 77u);
    EXPECT_TRUE(runs().empty());
}

TEST_F(OCleanerTest, OlderVersionsGetOneTryAndLoseTheirUninstallKey) {
    registerVersion("1.5.0_22", false);
    const std::string code = "{329E2B1D-47A0-4E3B-9D5C-61F3A7150220}";
    // The uninstall entry is made without a matching installed product, so msiexec answers 1605
    // (unknown product). The call therefore returns false, yet the entry must be gone afterwards:
    // its removal does not depend on msiexec succeeding.
    HKEY key = nullptr;
    const std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    unsigned int exitCode = 0;
    EXPECT_FALSE(OCleaner::uninstall("1.5.0_22", 32, &exitCode));
    EXPECT_EQ(exitCode, 1605u);
    EXPECT_EQ(runs(), std::vector<std::string>{"[REBOOT=Suppress][/x][" + code + "][/qn] => 1605"});
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(OCleanerTest, NewerVersionsScanEarlierUpdatesUntilOneUninstalls) {
    registerVersion("1.6.0_20", true);
    installProduct("{D83F6C15-72AE-4B09-A3E1-5B86416012FF}", 64);
    // Counted after installProduct, so that lines already in the log stay out of the list of
    // attempts checked below.
    const size_t before = runs().size();
    unsigned int exitCode = 0;
    EXPECT_TRUE(OCleaner::uninstall("1.6.0_20", 64, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    const std::vector<std::string> all = runs();
    const std::vector<std::string> tried(all.begin() + static_cast<long>(before), all.end());
    // The plain code, then the FF codes of updates 20 down to 12.
    ASSERT_EQ(tried.size(), 10u);
    EXPECT_EQ(tried[0], "[REBOOT=Suppress][/x][{D83F6C15-72AE-4B09-A3E1-5B86416020F0}][/qn] => 1605");
    EXPECT_EQ(tried[1], "[REBOOT=Suppress][/x][{D83F6C15-72AE-4B09-A3E1-5B86416020FF}][/qn] => 1605");
    EXPECT_EQ(tried[9], "[REBOOT=Suppress][/x][{D83F6C15-72AE-4B09-A3E1-5B86416012FF}][/qn] => 0");
}

TEST_F(OCleanerTest, ARestartNeededCountsAsSuccess) {
    // The registered update is 12 but the product carries the FF code of update 11, so the scan
    // has to step down once to find it. Exit code 3010 must end the scan and return true; treated
    // as a failure, it would send the scan on to lower updates.
    registerVersion("1.6.0_12", false);
    installProduct("{D83F6C15-72AE-4B09-A3E1-5B83216011FF}", 32, true);
    unsigned int exitCode = 0;
    EXPECT_TRUE(OCleaner::uninstall("1.6.0_12", 32, &exitCode));
    EXPECT_EQ(exitCode, 3010u);
    EXPECT_EQ(runs().back(), "[REBOOT=Suppress][/x][{D83F6C15-72AE-4B09-A3E1-5B83216011FF}][/qn] => 3010");
}

TEST_F(OCleanerTest, TheScanReachesUpdateZeroWithTheOlderPatternBelowUpdateTen) {
    registerVersion("1.6.0_11", false);
    unsigned int exitCode = 0;
    EXPECT_FALSE(OCleaner::uninstall("1.6.0_11", 32, &exitCode));
    EXPECT_EQ(exitCode, 1605u);
    // After the plain code at index 0, index i holds update 12 - i: index 2 is update 10, the last
    // with the newer pattern, and index 12 is update 0 with the older one.
    const std::vector<std::string> tried = runs();
    ASSERT_EQ(tried.size(), 13u); // the plain code, then updates 11 down to 0
    EXPECT_EQ(tried[2], "[REBOOT=Suppress][/x][{D83F6C15-72AE-4B09-A3E1-5B83216010FF}][/qn] => 1605");
    EXPECT_EQ(tried[12], "[REBOOT=Suppress][/x][{329E2B1D-47A0-4E3B-9D5C-61F3A716000FF}][/qn] => 1605");
}

TEST_F(OCleanerTest, VersionsBelow142ThrowOnTheFallbackPath) {
    // Registering the version gets the call past the check seen in
    // AVersionNotRegisteredInTheViewIsLeftAlone. The exception then comes from the product code,
    // before msiexec is run, so the log stays empty.
    registerVersion("1.4.1_07", false);
    unsigned int exitCode = 0;
    EXPECT_THROW(OCleaner::uninstall("1.4.1_07", 32, &exitCode), std::runtime_error);
    EXPECT_TRUE(runs().empty());
}

TEST_F(OCleanerTest, MissingMsiexecEndsTheProcessWithMinusOne) {
    // Both copies have to go, or the one left could still be run.
    std::filesystem::remove(machine().host("C:\\Windows\\SysWOW64\\msiexec.exe"));
    std::filesystem::remove(machine().host("C:\\Windows\\System32\\msiexec.exe"));
    char log[orvscrub::scrubLogPathSize];
    orvscrub::getScrubLogPath(log);
    unsigned int exitCode = 0;
    // EXPECT_EXIT runs the call in a child process, since it ends the process. An exit status
    // keeps the low eight bits, so -1 arrives as 255. The log file outlives the child, which lets
    // the parent read it afterwards.
    EXPECT_EXIT(OCleaner::uninstallProduct("{329E2B1D-47A0-4E3B-9D5C-61F3A7150220}", &exitCode),
                ::testing::ExitedWithCode(255), "^Cannot execute misexec.exe$");
    EXPECT_EQ(wpxtest::readHostFile(machine().host(log)), "Cannot execute msiexec.exe");
}

} // namespace
