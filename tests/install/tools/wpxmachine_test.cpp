// The machine tool as a program: creates a machine, seeds and dumps its registry.
#include "RunProgram.h"
#include "TestMachine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Each test gets its own empty directory, root, and a machine path below it, folder, that does not
// exist yet, so the create command has to make it. Tests run the built program through tool() and
// judge it from outside: exit code, output, error text and what is left on disk. Within one test
// the machine in folder lives on from call to call.
class WpxMachineTool : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/wpxmachine-XXXXXX";
        // mkdtemp writes the final name into the string's own buffer, so root can only be taken
        // from pattern after this call.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        root = pattern;
        folder = root + "/machine";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // Runs one command of the tool and returns its result. The program path goes first, as
    // argv[0]; input is what a command reads when its file argument is "-".
    ProgramResult tool(const std::vector<std::string> &args, const std::string &input = "") {
        std::vector<std::string> argv{ProgramPath("wpxmachine")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {}, 60, input);
    }
    std::string root, folder;
};

TEST_F(WpxMachineTool, CreatesAMachineWithTheGivenProfile) {
    ProgramResult created =
        tool({"create", folder, "OsVersion=6.1", "ServicePack=1", "Folder.Desktop=D:\\Desk"});
    EXPECT_EQ(0, created.exitCode) << created.err;
    EXPECT_EQ("", created.out);
    ProgramResult profile = tool({"profile", folder});
    EXPECT_EQ(0, profile.exitCode);
    // The newline on both sides makes this a match of a whole line: a longer key ending in
    // OsVersion or a value such as 6.10 would not pass.
    EXPECT_NE(std::string::npos, profile.out.find("\nOsVersion=6.1\n"));
    EXPECT_NE(std::string::npos, profile.out.find("\nServicePack=1\n"));
    EXPECT_NE(std::string::npos, profile.out.find("\nNativeArch=amd64\n"));
    EXPECT_NE(std::string::npos, profile.out.find("\nFolder.Desktop=D:\\Desk\n"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/drive_c/Users/user/AppData/Local/Temp"));
    EXPECT_EQ(std::filesystem::perms::owner_all,
              std::filesystem::status(folder + "/drive_c/Users/user/AppData/Local/Temp").permissions());
    ProgramResult path = tool({"path", folder, "c:\\users\\USER\\appdata"});
    EXPECT_EQ(folder + "/drive_c/Users/user/AppData\n", path.out);
}

// A create over an existing machine changes only the keys it names: every other key keeps its value,
// those a new profile leaves out (the display, the browser engine...) as much as those it always has.
TEST_F(WpxMachineTool, CreateOverAMachineKeepsTheKeysItDoesNotName) {
    ASSERT_EQ(0, tool({"create", folder, "OsVersion=6.1", "Display=none", "BrowserEngine=/opt/engine",
                       "WebBrowser=C:\\Browser\\browser.exe", "UserSid=S-1-5-21-1-2-3-1001"})
                     .exitCode);
    ProgramResult again = tool({"create", folder, "Country=DE"});
    ASSERT_EQ(0, again.exitCode) << again.err;
    const std::string profile = tool({"profile", folder}).out;
    for (const char *line :
         {"\nCountry=DE\n", "\nOsVersion=6.1\n", "\nDisplay=none\n", "\nBrowserEngine=/opt/engine\n",
          "\nWebBrowser=C:\\Browser\\browser.exe\n", "\nUserSid=S-1-5-21-1-2-3-1001\n"})
        EXPECT_NE(std::string::npos, profile.find(line)) << line << "\n" << profile;
}

TEST_F(WpxMachineTool, SeedsAndDumpsTheRegistry) {
    ASSERT_EQ(0, tool({"create", folder}).exitCode);
    // Two levels of escaping: four backslashes here are two in the seed text, and those stand for
    // one in the stored path, C:\Program Files (x86)\Orvik\ovm1.8.
    const std::string seed =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Runtime Environment\\1.8]\n"
        "\"OrvikHome\"=\"C:\\\\Program Files (x86)\\\\Orvik\\\\ovm1.8\"\n"
        "\"MicroVersion\"=dword:00000000\n";
    ProgramResult seeded = tool({"registry-seed", folder, "-"}, seed);
    EXPECT_EQ(0, seeded.exitCode) << seeded.err;
    ProgramResult dump = tool({"registry-dump", folder});
    EXPECT_EQ(0, dump.exitCode);
    // The dump has to give back the seed text byte for byte as one run: key line, both values in
    // the same order, the doubled backslashes and the eight-digit dword.
    EXPECT_NE(std::string::npos, dump.out.find(seed)) << dump.out;
    EXPECT_NE(std::string::npos, dump.out.find("[HKEY_CURRENT_USER\\Software]\n"));
}

TEST_F(WpxMachineTool, ANewMachineHasTheStandardFolderValuesOfItsArchitecture) {
    struct Case {
        const char *arch;
        std::vector<std::string> keys; // a key and its first value, as the dump shows them
    };
    // Each expected text joins a key line to a value line, so finding it also proves that
    // ProgramFilesDir is the first value listed below that key.
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n";
    const std::string key32 =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion]\n";
    const Case cases[] = {
        {"amd64",
         {key + "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n",
          key32 + "\"ProgramFilesDir\"=\"C:\\\\Program Files (x86)\"\n"}},
        {"x86", {key + "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"}},
    };
    for (const Case &c : cases) {
        // create also works over a machine that is already there, so without this the x86 case
        // would run on the amd64 machine of the case before.
        std::filesystem::remove_all(folder);
        ASSERT_EQ(0, tool({"create", folder, std::string("NativeArch=") + c.arch}).exitCode);
        ProgramResult dump = tool({"registry-dump", folder});
        EXPECT_EQ(0, dump.exitCode);
        for (const std::string &expected : c.keys)
            EXPECT_NE(std::string::npos, dump.out.find(expected)) << c.arch << "\n" << dump.out;
        // The single-key case is x86. The comparison works both ways: for amd64 (two keys, false)
        // the 32-bit branch must be in the dump, for x86 (one key, true) it must be absent.
        EXPECT_EQ(c.keys.size() == 1, dump.out.find("WOW6432Node\\Microsoft") == std::string::npos) << c.arch;
    }
}

// A key the machine does not know (a typo) is refused with the keys it knows, and no machine is made;
// keys match without regard to case, as the machine reads them. A profile file that already holds
// such a key is read as before.
TEST_F(WpxMachineTool, CreateRefusesUnknownProfileKeys) {
    // The refused settings are mostly near misses: UILanguage lacks the final s of UILanguages,
    // Folder.Desktp misspells a folder name and Folder. has none. In the second case a valid key
    // beside the bad one does not save the create.
    const struct {
        std::vector<std::string> settings;
        std::string unknown; // empty: accepted
    } cases[] = {
        {{"UILanguage=de-DE"}, "UILanguage"},
        {{"OsVersion=6.1", "Custom=yes"}, "Custom"},
        {{"Folder.Desktp=C:\\Desk"}, "Folder.Desktp"},
        {{"Folder.=C:\\Desk"}, "Folder."},
        {{"uilanguages=de-DE", "FOLDER.PROGRAMFILES=C:\\PF", "Display=terminal", "BrowserEngine=/bin/true"},
         ""},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(folder);
        std::vector<std::string> args{"create", folder};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        ProgramResult created = tool(args);
        if (c.unknown.empty()) {
            EXPECT_EQ(0, created.exitCode) << created.err;
            EXPECT_NE(std::string::npos, tool({"profile", folder}).out.find("\nUILanguages=de-DE\n"));
            continue;
        }
        EXPECT_EQ(1, created.exitCode) << c.unknown;
        // A position of 0 means that the message opens the error text; the list that follows is
        // checked piece by piece below, without fixing its order.
        EXPECT_EQ(0u, created.err.find("wpxmachine: unknown profile key " + c.unknown + "; known keys: "))
            << created.err;
        for (const char *known : {"OsVersion", "UILanguages", "Elevated", "Display", "BrowserEngine",
                                  "Folder.<Name> (<Name>: Desktop, ", "Profile)"})
            EXPECT_NE(std::string::npos, created.err.find(known)) << known << " in " << created.err;
        EXPECT_FALSE(std::filesystem::exists(folder)) << c.unknown;
    }

    std::filesystem::remove_all(folder);
    ASSERT_EQ(0, tool({"create", folder}).exitCode);
    {
        // Appending keeps the lines create wrote, and the inner block closes the stream, so the
        // new line is on disk before the tool reads the file.
        std::ofstream profile(folder + "/profile.txt", std::ios::app);
        profile << "Custom=yes\n";
    }
    ProgramResult profile = tool({"profile", folder});
    EXPECT_EQ(0, profile.exitCode) << profile.err;
    EXPECT_NE(std::string::npos, profile.out.find("\nCustom=yes\n"));
    ProgramResult dump = tool({"registry-dump", folder});
    EXPECT_EQ(0, dump.exitCode) << dump.err;
}

TEST_F(WpxMachineTool, RefusesBadInput) {
    ASSERT_EQ(0, tool({"create", folder}).exitCode);
    ProgramResult bad =
        tool({"registry-seed", folder, "-"}, "[HKEY_CURRENT_USER\\Software\\X]\n\"v\"=word:1\n");
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_EQ("wpxmachine: -: line 2: bad value line: \"v\"=word:1\n", bad.err);
    EXPECT_EQ(std::string::npos, tool({"registry-dump", folder}).out.find("Software\\X")); // nothing merged

    ProgramResult missing = tool({"registry-dump", root + "/none"});
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_EQ("wpxmachine: no machine in " + root + "/none (create one first)\n", missing.err);
    EXPECT_EQ(1, tool({"create", folder, "NoEquals"}).exitCode);
    ProgramResult usage = tool({"explode", folder});
    EXPECT_EQ(2, usage.exitCode);
    EXPECT_EQ(0u, usage.err.find("usage: wpxmachine create"));
}

// A value becomes one line of the profile, the user's name a folder below C:\Users, the CA file is
// read before every connection: a value that would add lines, leave the machine folder or block a
// reader is refused with its key, before anything is made.
TEST_F(WpxMachineTool, CreateRefusesValuesThatDoNotFitTheirKey) {
    // Opening a named pipe for reading blocks until a writer comes, and there is none here. A
    // create that opened the CA file before checking its type would hang, which the timedOut check
    // below would show.
    const std::string fifo = root + "/ca.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const struct {
        std::string setting;
        std::string error;
    } cases[] = {
        {"Country=DE\nElevated=0", "the value of Country holds a control character"},
        {"HostMap=a=1\rBrowserEngine=/bin/sh", "the value of HostMap holds a control character"},
        {"LocalTime=\x1b[2J", "the value of LocalTime holds a control character"},
        {"UserName=../../../../escaped_user",
         "UserName ../../../../escaped_user is not a user name Windows accepts"},
        {"UserName=a/b", "UserName a/b is not a user name Windows accepts"},
        {"UserName=a\\b", "UserName a\\b is not a user name Windows accepts"},
        {"UserName=..", "UserName .. is not a user name Windows accepts"},
        {"UserName=. .", "UserName . . is not a user name Windows accepts"},
        {"UserName=a:b", "UserName a:b is not a user name Windows accepts"},
        {"username=who?", "UserName who? is not a user name Windows accepts"},
        {"CaFile=" + fifo, "CaFile " + fifo + " is not a regular file"},
        {"CaFile=" + root, "CaFile " + root + " is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        std::filesystem::remove_all(folder);
        ProgramResult created = tool({"create", folder, c.setting});
        EXPECT_EQ(1, created.exitCode);
        EXPECT_FALSE(created.timedOut);
        EXPECT_EQ("wpxmachine: " + c.error + "\n", created.err);
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_FALSE(std::filesystem::exists(root + "/escaped_user"));
    }

    // On an existing machine a refused value changes nothing.
    std::filesystem::remove_all(folder);
    // Elevated starts as 1, so the line hidden in the refused Country value, Elevated=0, would
    // change the profile if it got through.
    ASSERT_EQ(0, tool({"create", folder, "Elevated=1"}).exitCode);
    const std::string before = tool({"profile", folder}).out;
    EXPECT_EQ(1, tool({"create", folder, "Country=DE\nElevated=0"}).exitCode);
    EXPECT_EQ(before, tool({"profile", folder}).out);

    // Names Windows takes, and a CA file that is a regular file.
    std::filesystem::remove_all(folder);
    std::ofstream(root + "/ca.pem") << "";
    // An inner space, a dot, an underscore and a digit are no reason to refuse a name; the refused
    // ". ." above consists of nothing but dots and a space.
    ProgramResult accepted =
        tool({"create", folder, "UserName=Jo Ann.Smith_2", "CaFile=" + root + "/ca.pem", "Country=DE"});
    EXPECT_EQ(0, accepted.exitCode) << accepted.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/drive_c/Users/Jo Ann.Smith_2/Desktop"));
}

} // namespace
