// The install lock across processes, the sponsor library's calls, option values and the browser
// functions.
#include "WrapperTest.h"
#include "wrapper/WrapperUtils.h"

#include "MachinePrograms.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string kFlag = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ORVIK_INSTALL_FLAG";

class WrapperUtilsLockTest : public WrapperTest {
protected:
    void TearDown() override {
        // The flag is held by the process, so it is let go before the machine and its folders are
        // taken down. This also runs after tests that hold no flag, so closing has to work without
        // one.
        CloseInstallFlag();
        WrapperTest::TearDown();
    }
};

TEST_F(WrapperUtilsLockTest, TheFlagPathIsMadeWithItsFolders) {
    char small[100];
    // The path has only 64 characters and would fit into 100 bytes. It is the buffer's size that
    // is refused, whatever the length of the path.
    EXPECT_EQ(GetInstallFlagPath(small, sizeof small), 0);
    EXPECT_NE(readLog().find("Input flag name buffer size should be MAX_PATH"), std::string::npos);
    char path[MAX_PATH];
    ASSERT_EQ(GetInstallFlagPath(path, sizeof path), 1);
    EXPECT_EQ(path, kFlag);
    // Asking for the path also creates the folders above the flag, so a later attempt to create
    // the file does not fail for want of a parent.
    EXPECT_TRUE(hostExists("C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik"));
}

TEST_F(WrapperUtilsLockTest, AFlagLeftBehindIsRemoved) {
    // A file that no process holds open stands for an installer that ended without cleaning up.
    // The query is not a plain read: it deletes such a file, which is why it is gone afterwards.
    wpxtest::writeHostFile(machine().host(kFlag), "");
    EXPECT_EQ(IsAnotherInstallRunning(), 0);
    EXPECT_FALSE(hostExists(kFlag));
    EXPECT_EQ(IsAnotherInstallRunning(), 0);
}

// Only a flag file held open by a running installer means another installation: whatever else is
// found in its place is cleared away and the flag can be set.
TEST_F(WrapperUtilsLockTest, WhatIsNoHeldFlagIsClearedAway) {
    // One thing to put in the flag's place; the function gets the path on the host and not the
    // Windows path.
    struct Case {
        const char *name;
        std::function<void(const std::string &host)> plant;
    };
    const std::vector<Case> cases = {
        {"empty folder", [](const std::string &host) { std::filesystem::create_directory(host); }},
        {"folder with content",
         [](const std::string &host) {
             // The file lies one folder down and is read-only, so clearing has to go through
             // subfolders and get past the write protection.
             wpxtest::writeHostFile(host + "/inner/file.txt", "x");
             chmod((host + "/inner/file.txt").c_str(), 0444);
         }},
        {"read-only file",
         [](const std::string &host) {
             wpxtest::writeHostFile(host, "");
             chmod(host.c_str(), 0444);
         }},
    };
    char path[MAX_PATH];
    // Called for its side effect: create_directory makes just the last folder, so the parent has
    // to exist before the first case plants anything.
    ASSERT_EQ(GetInstallFlagPath(path, sizeof path), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant(machine().host(kFlag));
        // The query clears the place, setting the flag proves that it is usable, and closing
        // deletes the file again, so the next case starts with nothing there.
        EXPECT_EQ(IsAnotherInstallRunning(), 0);
        EXPECT_EQ(SetInstallFlag(), 1);
        CloseInstallFlag();
        EXPECT_FALSE(hostExists(kFlag));
    }
}

TEST_F(WrapperUtilsLockTest, TheFlagHeldByAnotherInstallerIsSeenUntilItCloses) {
    // Two pipes keep the processes in step: through "ready" the child tells that it has tried to
    // set the flag, and through "release" the parent tells it to close.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child cannot report a failed expectation to the parent's test run, so it sends its
        // result as one character, and the parent stops the test unless that is '1'.
        char held = SetInstallFlag() ? '1' : '0';
        (void)!write(ready[1], &held, 1);
        (void)!read(release[0], &held, 1);
        // The flag is closed by hand because _exit runs no destructors or exit handlers. Returning
        // instead would let the child go on with the rest of the test run.
        CloseInstallFlag();
        _exit(0);
    }
    char held = 0;
    // This read blocks until the child has written, so the checks below cannot run before the flag
    // is held.
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, '1');
    // A held flag is reported and left in place, unlike the leftovers in the tests above. Setting
    // it a second time fails while the child holds it.
    EXPECT_EQ(IsAnotherInstallRunning(), 1);
    EXPECT_TRUE(hostExists(kFlag));
    EXPECT_EQ(SetInstallFlag(), 0);
    EXPECT_NE(readLog().find("Fail to set installation flag, ErrorCode is"), std::string::npos);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    // Waiting for the child's end makes sure that it has closed the flag; without this the next
    // two checks would race with it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(hostExists(kFlag)); // deleted when its holder closed it
    EXPECT_EQ(IsAnotherInstallRunning(), 0);

    // The refused attempt above has left nothing behind that stops this process from taking the
    // flag once it is free.
    ASSERT_EQ(SetInstallFlag(), 1);
    EXPECT_TRUE(hostExists(kFlag));
    CloseInstallFlag();
    EXPECT_FALSE(hostExists(kFlag));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(WrapperUtilsLockTest, TheSponsorLibraryIsLoadedForEachCall) {
    // A library that cannot be loaded gives 0 from both calls, the same answer as one without the
    // exports.
    EXPECT_EQ(CallGetSponsorOffer("C:\\missing\\orvik_sp.dll", "pref"), 0);
    EXPECT_EQ(CallDeploySponsor("C:\\missing\\orvik_sp.dll", 3, "web"), 0);

    const std::string library = "C:\\dl\\orvik_sp.dll";
    wpxtest::copyProgram(machine(), WPX_SPONSOR_LIBRARY, library);
    // The library counts its calls since it was loaded: 1 each time, as it is unloaded after each.
    EXPECT_EQ(CallGetSponsorOffer(library.c_str(), "7"), 1007);
    // The repeated call is the real check: a library that stayed loaded would have counted 2 by
    // now and returned another number.
    EXPECT_EQ(CallGetSponsorOffer(library.c_str(), "7"), 1007);
    EXPECT_EQ(CallDeploySponsor(library.c_str(), 8, "C:\\web"), 1086);
    EXPECT_EQ(CallDeploySponsor(library.c_str(), 8, "C:\\web"), 1086);

    // A library without the exports offers nothing.
    wpxtest::copyProgram(machine(), WPX_OVMWEB_FIXTURE, "C:\\dl\\other.dll");
    EXPECT_EQ(CallGetSponsorOffer("C:\\dl\\other.dll", "7"), 0);
}

// The options are split at spaces, and the key may stand anywhere in a token: in "XSPWEB=1
// SPWEB=2" the first token already holds "SPWEB=", so the value is "1". The value runs from behind
// the key to the end of the token, and its length is returned.
TEST_F(WrapperUtilsLockTest, OptionValuesAreTakenFromTheFirstTokenHoldingTheKey) {
    struct Case {
        const char *options;
        const char *key;
        int length;
        const char *value;
    } cases[] = {
        {"SPWEB=abc/def METHOD=x", "SPWEB=", 7, "abc/def"},
        {"  METHOD=x   SPWEB=a b", "SPWEB=", 1, "a"},
        {"XSPWEB=1 SPWEB=2", "SPWEB=", 1, "1"},
        {"/qn MSDIR=C:\\dir SPWEB=w", "MSDIR=", 6, "C:\\dir"},
        {"SPWEB= METHOD=x", "SPWEB=", 0, ""},
        {"METHOD=x", "SPWEB=", 0, "unchanged"},
    };
    for (const Case &c : cases) {
        // The buffer is filled beforehand to tell two results of 0 apart: a key with nothing
        // behind it empties the buffer, while a key that is not found leaves it as it was.
        char value[MAX_PATH] = "unchanged";
        EXPECT_EQ(ParseOptionValue(c.options, value, c.key), c.length) << c.options;
        EXPECT_STREQ(value, c.value) << c.options;
    }
    // Only the first 259 characters of the options are read.
    const std::string longOptions = std::string(255, 'A') + " SPWEB=cut";
    char value[MAX_PATH] = "unchanged";
    EXPECT_EQ(ParseOptionValue(longOptions.c_str(), value, "SPWEB="), 0);
}

// ---- Browser functions ----

TEST_F(WrapperUtilsLockTest, StringValuesAreReadOnlyWhenTheyAreText) {
    seed(std::string("[") + kSoftware32 + "OrvikSoft]\n\"IERESTART\"=\"1\"\n\"Count\"=dword:00000002\n");
    char value[64];
    // The size is passed by pointer, so it is set to the buffer's size again before it is used for
    // the second read.
    DWORD size = sizeof value;
    EXPECT_EQ(GetRegValueOfStringType("IERESTART", value, "SOFTWARE\\OrvikSoft", &size), 1);
    EXPECT_STREQ(value, "1");
    // With a null buffer and a null size the call only tells whether a text value of that name
    // exists.
    EXPECT_EQ(GetRegValueOfStringType("IERESTART", nullptr, "SOFTWARE\\OrvikSoft", nullptr), 1);
    size = sizeof value;
    EXPECT_EQ(GetRegValueOfStringType("Count", value, "SOFTWARE\\OrvikSoft", &size), 0);
    EXPECT_NE(readLog().find("Registry Value not of type REG_SZ"), std::string::npos);
    EXPECT_EQ(GetRegValueOfStringType("Missing", nullptr, "SOFTWARE\\OrvikSoft", nullptr), 0);
    EXPECT_EQ(GetRegValueOfStringType("IERESTART", nullptr, "SOFTWARE\\Nobody", nullptr), 0);
    EXPECT_NE(readLog().find("Error Opening RegKey at 32 or 64 bit loaction"), std::string::npos);
}

TEST_F(WrapperUtilsLockTest, ChromeOpensTheVerifyPageWhenItIsRegistered) {
    EXPECT_EQ(LaunchChrome(), 0);
    EXPECT_NE(readLog().find("LaunchChrome(): Failed to find Chrome.exe path"), std::string::npos);

    // A program that notes its arguments plays Chrome.
    wpxtest::copyProgram(machine(), wpxtest::builtProgram("orvaureg"), "C:\\Chrome\\chrome.exe");
    // The registered path is the folder alone, so the program's name has to be added to it. The
    // backslash is doubled once for C++ and once for the registry text.
    seed(std::string("[") + kSoftware32 +
         "Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe]\n"
         "\"path\"=\"C:\\\\Chrome\"\n");
    ASSERT_EQ(LaunchChrome(), 1);
    std::vector<std::string> calls;
    // The browser runs as a process of its own and may write its log after LaunchChrome has
    // returned, so the log is polled, for about 4 seconds at most (200 times 20 ms).
    for (int i = 0; i < 200 && calls.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = wpxtest::stateLines(machine(), "orvaureg.log");
    }
    EXPECT_EQ(calls, std::vector<std::string>{"[-new-window][http://www.orvik.com/verify9/?src=install]"});
}

TEST_F(WrapperUtilsLockTest, FirefoxFoldersFollowTheProductAndItsVersion) {
    // The folder is found in two steps: "CurrentVersion" names a subkey, and the "Main" key below
    // that holds "Install Directory". Both products are seeded with the same layout, so a refusal
    // below is not due to missing values.
    seed(std::string("[") + kSoftware32 +
         "Mozilla\\Mozilla Firefox]\n\"CurrentVersion\"=\"45.0 (x86 en-US)\"\n[" + kSoftware32 +
         "Mozilla\\Mozilla Firefox\\45.0 (x86 en-US)\\Main]\n\"Install Directory\"=\"C:\\\\Firefox\"\n[" +
         kSoftware32 + "mozilla.org\\Mozilla]\n\"CurrentVersion\"=\"1.0\"\n[" + kSoftware32 +
         "mozilla.org\\Mozilla\\1.0\\Main]\n\"Install Directory\"=\"C:\\\\Mozilla\"\n");
    char folder[2048] = "";
    ASSERT_EQ(GetFirefoxInstallDir(folder, 2), 1);
    EXPECT_STREQ(folder, "C:\\Firefox");
    EXPECT_EQ(GetFirefoxInstallDir(folder, 1), 0); // Mozilla below 1.1
    // Only 1 and 2 name a product; the numbers on either side of them give 0.
    EXPECT_EQ(GetFirefoxInstallDir(folder, 0), 0);
    EXPECT_EQ(GetFirefoxInstallDir(folder, 3), 0);
}

TEST_F(WrapperUtilsLockTest, BothRestartRequestsAreReadWhateverTheirLengths) {
    // The second text is much longer than the first, so a buffer size carried over from reading
    // "1" would be too small for it.
    seed(std::string("[") + kSoftware32 +
         "OrvikSoft]\n\"IERESTART\"=\"1\"\n\"FIREFOXRESTART\"=\"restart Firefox to complete the "
         "installation\"\n");
    // Neither browser is installed: both are closed (none runs) and the requests are used up.
    EXPECT_EQ(BrowserRestart(), 1);
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", "IERESTART"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", "FIREFOXRESTART"));
    const std::string log = readLog();
    EXPECT_NE(log.find("The IE browser will be closed"), std::string::npos);
    EXPECT_NE(log.find("The Firefox browser will be restarted"), std::string::npos);
    EXPECT_NE(log.find("LaunchIE ---- failed to open version IExplore key ---- "), std::string::npos);
    // The first call deleted both requests, so there is nothing left to do and the result is 0. A
    // restart is thus not repeated by a later run.
    EXPECT_EQ(BrowserRestart(), 0);

    seed(std::string("[") + kSoftware32 + "OrvikSoft]\n\"IERESTART\"=\"1\"\n");
    DeleteOrvikSoftValue("IERESTART");
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", "IERESTART"));
    // Deleting a value that is already gone has to pass quietly; there is no result to check, and
    // the test only has to get through the call.
    DeleteOrvikSoftValue("IERESTART");
}

} // namespace
