// The package programs of the machine run through CreateProcessA on a fresh machine: the LZMA coder,
// msiexec with its exit codes, the registrar, and the package builder with the release's packages.
#include "MachinePrograms.h"
#include "RunProgram.h"
#include "TestPackages.h"

#include "tools/LzmaAlone.h"

#include "Windows.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives each test a new machine with msiexec installed and the LZMA coder at C:\Tools\lzma.exe.
// The helpers start programs through CreateProcessA and look at the result from outside, through
// host files and the registry, so the tests judge exit codes and what is left on the machine.
class PackagesTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        wpxtest::installMsiexec(machine());
        wpxtest::copyProgram(machine(), wpxtest::builtProgram("lzmacoder"), "C:\\Tools\\lzma.exe");
    }

    // Runs the program with the command line (the quoted program first) and gives its exit code.
    static DWORD run(const std::string &program, const std::string &arguments) {
        // The program is passed twice: plain, as the file to start, and quoted, as the first word
        // of the command line, so that a path with spaces stays one argument.
        return wpxtest::exitCodeOf(program, "\"" + program + "\" " + arguments);
    }
    static DWORD msiexec(const std::string &arguments) {
        return run("C:\\Windows\\SysWOW64\\msiexec.exe", arguments);
    }
    bool exists(const std::string &windowsPath) {
        return std::filesystem::exists(machine().host(windowsPath));
    }
    // The view flag picks the 64-bit or the 32-bit side of the registry, where the same path can
    // name different keys. Any failure to open counts as absent, not just a missing key.
    static bool keyExists(const std::string &path, REGSAM view) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // A missing key and a missing value give different marker texts, so a failed comparison tells
    // which one it was. A value that does not fit the 1024-byte buffer also reads as "<no value>".
    static std::string text(const std::string &path, const char *name, REGSAM view) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return "<no key>";
        char data[1024] = "";
        DWORD size = sizeof data;
        const LONG status =
            RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(data) : "<no value>";
    }

    // A small product installing one file under INSTALLDIR and one value.
    void writeProduct(const std::string &path, int bits = 64) {
        wpxtest::writePackage(
            machine(), path,
            "ProductCode={12345678-ABCD-4EF0-9876-0123456789AB}\nProductName=Sample\n"
            "ProductVersion=1.2.3\nManufacturer=Maker\nBits=" +
                std::to_string(bits) +
                "\nStatusKey=SOFTWARE\\Maker\nProperty=INSTALLDIR=[ProgramFiles64Folder]Sample\n"
                "Registry=HKLM\\SOFTWARE\\Maker\\Sample|Home|REG_SZ|[INSTALLDIR]\n"
                "Registry=HKLM\\SOFTWARE\\Maker\\Sample|Level|REG_DWORD|7\n",
            {{"[INSTALLDIR]\\bin\\tool.txt", "payload"}});
    }
};

// Must stay equal to the ProductCode written by writeProduct; the tests use it to uninstall and to
// find the uninstall key and the installer's own files.
const char *const kSampleCode = "{12345678-ABCD-4EF0-9876-0123456789AB}";
const std::string kSampleUninstall =
    std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kSampleCode;

// ---- The LZMA coder ----

TEST_F(PackagesTest, CoderRoundTripGivesTheSameBytes) {
    // A pattern that repeats every 251 bytes, so it must shrink when packed. The largest product,
    // 199999 * 7919 = 1583792081, still fits a 32-bit int.
    std::string data;
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>((i * 7919) % 251);
    wpxtest::writeHostFile(machine().host("C:\\w\\plain.bin"), data);
    ASSERT_EQ(run("C:\\Tools\\lzma.exe", "e C:\\w\\plain.bin C:\\w\\packed.lzma"), 0u);
    const std::string packed = wpxtest::readHostFile(machine().host("C:\\w\\packed.lzma"));
    EXPECT_LT(packed.size(), data.size());
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x5Du); // the "alone" header's properties byte
    // Here the paths are quoted and the output name has a space, whereas the encoding run above
    // passes bare ones; both forms must be parsed.
    ASSERT_EQ(run("C:\\Tools\\lzma.exe", "d \"C:\\w\\packed.lzma\" \"C:\\w\\out put.bin\""), 0u);
    EXPECT_EQ(wpxtest::readHostFile(machine().host("C:\\w\\out put.bin")), data);

    // The same bytes as the builder's coder, so packages built on the host decode here.
    std::vector<unsigned char> input(data.begin(), data.end()), hostPacked;
    std::string error;
    ASSERT_TRUE(lzmaalone::encode(input, hostPacked, error)) << error;
    EXPECT_EQ(std::string(hostPacked.begin(), hostPacked.end()), packed);
}

TEST_F(PackagesTest, CoderFailuresLeaveNoOutput) {
    wpxtest::writeHostFile(machine().host("C:\\w\\plain.bin"), std::string(5000, 'a'));
    ASSERT_EQ(run("C:\\Tools\\lzma.exe", "e C:\\w\\plain.bin C:\\w\\packed.lzma"), 0u);
    const std::string packed = wpxtest::readHostFile(machine().host("C:\\w\\packed.lzma"));
    std::string corrupt = packed;
    // Flipping bits with a non-zero mask is certain to change the byte. The middle of the stream
    // is used so that the header stays intact and the damage has to be noticed while decoding.
    corrupt[corrupt.size() / 2] ^= 0x55;
    // Covers a stream that lost its last 9 bytes, one with a damaged middle, text that was never a
    // stream, and a file with nothing in it.
    const std::pair<const char *, std::string> inputs[] = {{"truncated", packed.substr(0, packed.size() - 9)},
                                                           {"corrupt", corrupt},
                                                           {"text", "plain text, no stream"},
                                                           {"empty", ""}};
    for (const auto &[name, bytes] : inputs) {
        wpxtest::writeHostFile(machine().host("C:\\w\\bad.lzma"), bytes);
        EXPECT_EQ(run("C:\\Tools\\lzma.exe", "d C:\\w\\bad.lzma C:\\w\\bad.out"), 1u) << name;
        // A decoder may have written part of the output before it meets the damage, so the exit
        // code alone would not show that the partial file was removed.
        EXPECT_FALSE(exists("C:\\w\\bad.out")) << name;
    }
    // The remaining failures do not come from the data: a missing input, an unknown mode letter,
    // and a sound stream whose output folder does not exist.
    EXPECT_EQ(run("C:\\Tools\\lzma.exe", "d C:\\w\\missing.lzma C:\\w\\bad.out"), 1u);
    EXPECT_EQ(run("C:\\Tools\\lzma.exe", "x C:\\w\\plain.bin C:\\w\\bad.out"), 1u);
    EXPECT_EQ(run("C:\\Tools\\lzma.exe", "d C:\\w\\packed.lzma C:\\missing\\out.bin"), 1u);
    EXPECT_FALSE(exists("C:\\w\\bad.out"));
}

// A few kilobytes that decode to megabytes: the coder stops at the free space of the output's drive
// instead of filling it, and leaves nothing behind.
TEST_F(PackagesTest, CoderRefusesOutputBeyondTheFreeSpaceOfItsDrive) {
    // 4 << 20 is 4194304 bytes, the size the free-space cases below are built around.
    const std::vector<unsigned char> zeros(4 << 20, 0);
    std::vector<unsigned char> bomb;
    std::string error;
    ASSERT_TRUE(lzmaalone::encode(zeros, bomb, error)) << error;
    // Guards the premise of the test: the input must be tiny, so that a refusal can only come from
    // the size of the output.
    ASSERT_LT(bomb.size(), 4096u);
    wpxtest::writeHostFile(machine().host("C:\\w\\bomb.lzma"), std::string(bomb.begin(), bomb.end()));

    // The limit is exact: with 4194303 bytes free the output is one byte too large and is refused,
    // while with 4194304 it just fits.
    const struct {
        const char *freeBytes;
        DWORD exitCode;
    } cases[] = {{"1048576", 1}, {"4194303", 1}, {"4194304", 0}, {"8388608", 0}};
    for (const auto &c : cases) {
        machine().reprofile({{"FreeDiskSpace", c.freeBytes}});
        EXPECT_EQ(run("C:\\Tools\\lzma.exe", "d C:\\w\\bomb.lzma C:\\w\\bomb.out"), c.exitCode)
            << c.freeBytes;
        EXPECT_EQ(exists("C:\\w\\bomb.out"), c.exitCode == 0) << c.freeBytes;
        if (c.exitCode == 0) {
            EXPECT_EQ(std::filesystem::file_size(machine().host("C:\\w\\bomb.out")), zeros.size());
        }
        // Clears the output of a successful case, so that the next case's existence check sees
        // only its own run. Removing a file that is not there is no error.
        std::filesystem::remove(machine().host("C:\\w\\bomb.out"));
    }
}

// The header's dictionary size sets the coder's memory: one above 64 MiB is refused before any is
// taken, with a message saying so; the packages' 8 MiB and anything up to 64 MiB decode.
TEST_F(PackagesTest, CoderRefusesADictionaryAboveSixtyFourMebibytes) {
    const std::string plain(5000, 'a');
    std::vector<unsigned char> packed;
    std::string error;
    ASSERT_TRUE(lzmaalone::encode(std::vector<unsigned char>(plain.begin(), plain.end()), packed, error))
        << error;
    // The edge lies between 64 << 20 = 67108864, which is accepted, and the same plus one, which
    // is not. The last case is the largest value the 32-bit field can hold.
    const struct {
        uint32_t dictionary;
        int exitCode;
    } cases[] = {{8u << 20, 0}, {64u << 20, 0}, {(64u << 20) + 1, 1}, {1000u << 20, 1}, {0xFFFFFFFFu, 1}};
    for (const auto &c : cases) {
        std::string bytes(packed.begin(), packed.end());
        // The dictionary size sits in bytes 1 to 4, after the properties byte, lowest byte first:
        // 67108865 is 0x04000001 and is stored as 01 00 00 04. Only the header changes, so the
        // 5000 bytes of data still decode when the size is accepted.
        for (int i = 0; i < 4; ++i)
            bytes[1 + i] = static_cast<char>(c.dictionary >> (8 * i));
        wpxtest::writeHostFile(machine().host("C:\\w\\dict.lzma"), bytes);
        // RunProgram is used in place of run because the message on the error stream is compared
        // too.
        ProgramResult result =
            RunProgram({ProgramPath("lzmacoder"), "d", "C:\\w\\dict.lzma", "C:\\w\\dict.out"}, {}, 60);
        EXPECT_EQ(c.exitCode, result.exitCode) << c.dictionary << ": " << result.err;
        EXPECT_EQ(exists("C:\\w\\dict.out"), c.exitCode == 0) << c.dictionary;
        if (c.exitCode == 0)
            EXPECT_EQ(plain, wpxtest::readHostFile(machine().host("C:\\w\\dict.out"))) << c.dictionary;
        else
            EXPECT_EQ("lzmacoder: C:\\w\\dict.lzma: the dictionary of " + std::to_string(c.dictionary) +
                          " bytes is above the 67108864 bytes (64 MiB) the coder accepts\n",
                      result.err);
        std::filesystem::remove(machine().host("C:\\w\\dict.out"));
    }
}

// ---- msiexec ----

TEST_F(PackagesTest, InstallWritesFilesValuesAndUninstallKeyAndUninstallRemovesThem) {
    writeProduct("C:\\pkg\\sample.msi");
    // The folder is given with a trailing backslash just before the closing quote. Common C
    // runtime parsing would take that pair as an escaped quote and swallow the options after it;
    // msiexec has to end the value there, and the Home value below shows the backslash dropped.
    ASSERT_EQ(
        msiexec("/i C:\\pkg\\sample.msi INSTALLDIR=\"C:\\Apps\\Sample\\\" /qn /l*v C:\\pkg\\install.log"),
        0u);
    EXPECT_EQ(wpxtest::readHostFile(machine().host("C:\\Apps\\Sample\\bin\\tool.txt")), "payload");
    EXPECT_EQ(text("SOFTWARE\\Maker\\Sample", "Home", KEY_WOW64_64KEY), "C:\\Apps\\Sample");
    EXPECT_FALSE(keyExists("SOFTWARE\\Maker\\Sample", KEY_WOW64_32KEY)); // the package's own view only
    EXPECT_EQ(text(kSampleUninstall, "DisplayName", KEY_WOW64_64KEY), "Sample");
    EXPECT_EQ(text(kSampleUninstall, "UninstallString", KEY_WOW64_64KEY),
              std::string("MsiExec.exe /X") + kSampleCode);
    EXPECT_EQ(text(kSampleUninstall, "InstallLocation", KEY_WOW64_64KEY), "C:\\Apps\\Sample");
    EXPECT_NE(wpxtest::readHostFile(machine().host("C:\\pkg\\install.log"))
                  .find("Installation completed successfully"),
              std::string::npos);

    EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi /qn"), 1638u); // already installed
    ASSERT_EQ(msiexec(std::string("/x ") + kSampleCode + " /qb!"), 0u);
    // The whole folder must go, not only tool.txt, and below the same holds for SOFTWARE\Maker,
    // the parent of the product's key.
    EXPECT_FALSE(exists("C:\\Apps\\Sample"));
    EXPECT_FALSE(keyExists("SOFTWARE\\Maker", KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(kSampleUninstall, KEY_WOW64_64KEY));
    // The code follows /x without a space here, which must be parsed just as well; 1605 is the
    // answer for a product that is not installed.
    EXPECT_EQ(msiexec(std::string("/x") + kSampleCode + " /qn"), 1605u);

    // By package path too, and the default folder of a 64-bit package.
    ASSERT_EQ(msiexec("/package C:\\pkg\\sample.msi /quiet"), 0u);
    EXPECT_TRUE(exists("C:\\Program Files\\Sample\\bin\\tool.txt"));
    ASSERT_EQ(msiexec("/uninstall C:\\pkg\\sample.msi /qn"), 0u);
    EXPECT_FALSE(exists("C:\\Program Files\\Sample"));

    const std::vector<std::string> runs = wpxtest::stateLines(machine(), "msiexec.log");
    // One line per msiexec run so far, failed ones included: install, refused repeat, removal,
    // removal of an unknown product, install, removal. Index 3 is therefore the run that gave
    // 1605. A run added above shifts these numbers.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[3], std::string("[/x") + kSampleCode + "][/qn] => 1605");
}

TEST_F(PackagesTest, BadCommandLinesAndPackagesGiveWindowsInstallerCodes) {
    wpxtest::writeHostFile(machine().host("C:\\pkg\\junk.msi"), "MZ not a package");
    // The command line is judged before the package is opened: /bogus with a missing package gives
    // 1639, not 1619. After that, 1619 means the package could not be opened, 1620 that it opened
    // but is not a package, and 1605 that the product code is unknown.
    struct Case {
        const char *arguments;
        DWORD code;
    } cases[] = {
        {"", 1639},
        {"/i", 1639},
        {"/qn", 1639},
        {"/i C:\\pkg\\missing.msi /bogus", 1639},
        {"/i C:\\pkg\\missing.msi notaproperty", 1639},
        {"/i C:\\pkg\\missing.msi /x C:\\pkg\\missing.msi", 1639},
        {"/i C:\\pkg\\missing.msi /qn", 1619},
        {"/i C:\\pkg\\junk.msi /qn", 1620},
        {"/i C:\\pkg\\missing.msi /qb+!", 1619}, // every basic-UI form is accepted
        {"/i C:\\pkg\\missing.msi /qb!+", 1619},
        {"/x C:\\pkg\\missing.msi /qn", 1619},
        {"/x {00000000-0000-0000-0000-000000000000} /qn", 1605},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msiexec(c.arguments), c.code) << c.arguments;
}

TEST_F(PackagesTest, AFailedInstallRollsBackAndRecordsItsStatus) {
    writeProduct("C:\\pkg\\sample.msi", 32);
    // An ordinary file takes the name of a folder on the way to INSTALLDIR, so creating
    // C:\Apps\Blocked\Sample has to fail during the installation.
    wpxtest::writeHostFile(machine().host("C:\\Apps\\Blocked"), "a file where the folder goes");
    EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi INSTALLDIR=C:\\Apps\\Blocked\\Sample /qn"), 1603u);
    EXPECT_FALSE(keyExists(kSampleUninstall, KEY_WOW64_32KEY));
    EXPECT_FALSE(keyExists("SOFTWARE\\Maker\\Sample", KEY_WOW64_32KEY));
    // SOFTWARE\Maker is the manifest's StatusKey. It has to exist after the rollback although the
    // product's own key below it is gone, because the failure code is recorded there. The package
    // is a 32-bit one, hence the 32-bit view.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker", 0, KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    DWORD status = 0, size = sizeof status;
    EXPECT_EQ(
        RegQueryValueExA(key, "MSIStatusError", nullptr, nullptr, reinterpret_cast<LPBYTE>(&status), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(status, 1603u);

    // Without rights to the machine's registry the files written are taken back.
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi INSTALLDIR=C:\\Apps\\Other /qn"), 1603u);
    EXPECT_FALSE(exists("C:\\Apps\\Other"));
}

// An installation stopped on the way (msiexec killed right after the named value) is undone by the
// next run, whatever that run does; one stopped once its product was registered is kept.
TEST_F(PackagesTest, AnInterruptedInstallIsUndoneOrKeptByTheNextRun) {
    writeProduct("C:\\pkg\\sample.msi");
    // The stopping points follow the course of an installation: the product's two values first,
    // then those of its uninstall key. Up to DisplayName the next run must undo everything; from
    // WindowsInstaller on the product counts as installed.
    const struct {
        const char *killAfter;
        bool kept;
    } cases[] = {{"Home", false}, {"Level", false}, {"DisplayName", false}, {"WindowsInstaller", true}};
    // Named after the product code. Its presence marks an unfinished installation, so it must
    // exist after the kill and be gone after the next run.
    const std::string journal = std::string("C:\\Windows\\Installer\\") + kSampleCode + ".ipi";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.killAfter);
        // Passed through the environment, which msiexec inherits, and removed right after this one
        // run so that the recovering run is not stopped as well.
        setenv("WPX_MSIEXEC_KILL_AFTER", c.killAfter, 1);
        // Only a non-zero code is required, since a killed program does not choose its own exit
        // code.
        EXPECT_NE(msiexec("/i C:\\pkg\\sample.msi /qn"), 0u);
        unsetenv("WPX_MSIEXEC_KILL_AFTER");
        // Stopped where named: the file and the first value are there.
        EXPECT_TRUE(exists("C:\\Program Files\\Sample\\bin\\tool.txt"));
        EXPECT_EQ(text("SOFTWARE\\Maker\\Sample", "Home", KEY_WOW64_64KEY), "C:\\Program Files\\Sample");
        EXPECT_TRUE(exists(journal));

        if (c.kept) {
            // The repeat is refused as already installed, which proves the product was kept, and
            // the same run clears the journal. The removal that follows brings this case to the
            // same clean state as the others.
            EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi /qn"), 1638u); // installed
            EXPECT_FALSE(exists(journal));
            ASSERT_EQ(msiexec(std::string("/x ") + kSampleCode + " /qn"), 0u);
        } else {
            // This removal has two effects: it first undoes the interrupted installation and then
            // finds no product to remove, hence 1605 although files and keys disappear.
            EXPECT_EQ(msiexec(std::string("/x ") + kSampleCode + " /qn"), 1605u); // never installed
        }
        // These checks hold for both kinds of case, and they also ensure that the next case starts
        // with nothing left over.
        EXPECT_FALSE(exists("C:\\Program Files\\Sample"));
        EXPECT_FALSE(keyExists("SOFTWARE\\Maker", KEY_WOW64_64KEY));
        EXPECT_FALSE(keyExists(kSampleUninstall, KEY_WOW64_64KEY));
        EXPECT_FALSE(exists(journal));
        EXPECT_FALSE(exists(std::string("C:\\Windows\\Installer\\") + kSampleCode + ".rec"));
    }
    // And the product installs whole afterwards.
    ASSERT_EQ(msiexec("/i C:\\pkg\\sample.msi /qn"), 0u);
    EXPECT_EQ(text(kSampleUninstall, "DisplayName", KEY_WOW64_64KEY), "Sample");
}

TEST_F(PackagesTest, ASecondInstallationWaitsItsTurnAndTheFullUiCanBeCancelled) {
    writeProduct("C:\\pkg\\sample.msi");
    // CreateFileA does not create parent folders, and no installation has run on this fresh
    // machine yet. The result is ignored because an existing folder serves as well.
    CreateDirectoryA("C:\\Windows\\Installer", nullptr);
    // Share mode 0 keeps other processes from opening the file while this handle is open, which is
    // how a running installation is imitated. msiexec must then give up with 1618.
    HANDLE held = CreateFileA("C:\\Windows\\Installer\\_MSIExecute", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi /qn"), 1618u);
    // Has to be released before the runs below, which would otherwise end with 1618 too.
    CloseHandle(held);

    // Queues the answer to the question msiexec asks when no /q option is given. Cancelling must
    // end with 1602 and install nothing.
    wpx::setUiScript({"IDCANCEL"});
    EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi"), 1602u);
    EXPECT_FALSE(exists("C:\\Program Files\\Sample"));
    const std::vector<wpx::UiRecord> boxes = wpx::readUiTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to install Sample?");
    EXPECT_EQ(msiexec("/i C:\\pkg\\sample.msi /qb"), 0u); // the basic UI asks nothing
}

// ---- The registrar and the release's packages ----

TEST_F(PackagesTest, RegistrarRecordsItsCallsAndEndsWithTheSteeredCode) {
    wpxtest::copyProgram(machine(), wpxtest::builtProgram("orvaureg"), "C:\\Tools\\orvaureg.exe");
    EXPECT_EQ(run("C:\\Tools\\orvaureg.exe", "-r ovm 1.8.0_93-b27"), 0u);
    // The registrar takes its exit code from this file in the machine's state folder; without the
    // file, as in the run above, it ends with 0.
    wpxtest::writeHostFile(machine().dir() + "/state/orvaureg-exitcode.txt", "1603");
    EXPECT_EQ(run("C:\\Tools\\orvaureg.exe", "-r ovm 1.8.0_93-b27"), 1603u);
    // Both calls are logged alike, so the call that was told to fail is recorded too.
    EXPECT_EQ(wpxtest::stateLines(machine(), "orvaureg.log"),
              (std::vector<std::string>{"[-r][ovm][1.8.0_93-b27]", "[-r][ovm][1.8.0_93-b27]"}));
}

TEST_F(PackagesTest, TheReleasePackagesInstallTheRuntimeAndTheAutoUpdateComponent) {
    // The release's packages are stored compressed, so each is decoded with the machine's own
    // coder before msiexec gets it, as in a real download. Both decode to the same plain.msi, so
    // the second pass also relies on the coder replacing an existing output.
    for (const char *name : {"ovm1.8.0_93full.msi", "upagent.msi"}) {
        std::filesystem::create_directories(machine().host("C:\\dl"));
        std::filesystem::copy_file(std::string(WPX_PACKAGE_DIR) + "/" + name,
                                   machine().host(std::string("C:\\dl\\") + name));
        ASSERT_EQ(run("C:\\Tools\\lzma.exe", std::string("d C:\\dl\\") + name + " C:\\dl\\plain.msi"), 0u)
            << name;
        ASSERT_EQ(msiexec("/i C:\\dl\\plain.msi /qn"), 0u) << name;
    }
    // The keys are read in the 32-bit view and the folders lie under Program Files (x86), as both
    // packages are for 32-bit programs.
    const std::string runtime = "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\1.8.0_93";
    EXPECT_EQ(text(runtime, "OrvikHome", KEY_WOW64_32KEY), "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93");
    EXPECT_EQ(text(runtime, "BuildNumber", KEY_WOW64_32KEY), "27");
    EXPECT_EQ(text(runtime + "\\MSI", "FullVersion", KEY_WOW64_32KEY), "1.8.0_93-b27");
    EXPECT_TRUE(keyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                          "{D83F6C15-72AE-4B09-A3E1-5B83218093F0}",
                          KEY_WOW64_32KEY));
    EXPECT_EQ(text("SOFTWARE\\OrvikSoft\\Auto Update", "AUVersion", KEY_WOW64_32KEY), "2.8.93.27");
    EXPECT_TRUE(exists("C:\\Program Files (x86)\\Common Files\\Orvik\\Orvik Update\\orvaureg.exe"));

    // The launcher answers with the release's full version.
    const std::string launcher = "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\bin\\orvik.exe";
    // Started by its host path, with WPX_MACHINE naming the machine it was installed on. The
    // version is expected on the error stream, not on standard output.
    ProgramResult printed =
        RunProgram({machine().host(launcher), "-fullversion"}, {"WPX_MACHINE=" + machine().dir()});
    EXPECT_EQ(printed.err, "orvik full version \"1.8.0_93-b27\"\n");
}

// Needs no machine, so it uses plain TEST and works on host paths. TempDir ends with a separator,
// which is why file names can be appended directly.
TEST(PackageBuilder, TheSameInputsGiveTheSameBytes) {
    const std::string dir = ::testing::TempDir();
    const std::string manifest = std::string(WPX_MANIFEST_DIR) + "/upagent.manifest";
    const std::string tool = wpxtest::builtProgram("orvpkg");
    // Builds twice from identical arguments; anything that varies between runs, such as a time
    // stamp in the archive, would make the comparison below fail.
    for (const char *name : {"a.msi", "b.msi"}) {
        ProgramResult built = RunProgram({tool, "build", manifest, dir + name, "--lzma", "--file",
                                          wpxtest::builtProgram("orvaureg") + "=[UPDATEDIR]\\orvaureg.exe"});
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
    EXPECT_EQ(wpxtest::readHostFile(dir + "a.msi"), wpxtest::readHostFile(dir + "b.msi"));
    // The release's package must match as well, so a change to the manifest, to orvaureg or to the
    // options used here has to reach both builds.
    EXPECT_EQ(wpxtest::readHostFile(dir + "a.msi"),
              wpxtest::readHostFile(std::string(WPX_PACKAGE_DIR) + "/upagent.msi"));

    ProgramResult shown = RunProgram({tool, "show", dir + "a.msi"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("ProductCode={B91C64E2-3A7D-4F58-8E20-C7D35A19F64B}\n"), std::string::npos);
    // Files given on the command line are numbered from 1, and the name links the manifest line to
    // the stored entry.
    EXPECT_NE(shown.out.find("File=file1|[UPDATEDIR]\\orvaureg.exe\n"), std::string::npos);

    // An unreadable input has to stop the build before any output is left behind, so the message,
    // the exit code and the absence of c.msi are all checked.
    ProgramResult refused = RunProgram({tool, "build", manifest, dir + "c.msi", "--file", "/no/such/file=x"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "orvpkg: cannot read /no/such/file\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "c.msi"));
}

} // namespace
