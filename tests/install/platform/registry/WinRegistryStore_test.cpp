// The registry's store through the calls: a fresh machine's values, sharing between processes, the
// store's text read back from its file, and a store that cannot be read.
#include "RegistryTest.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using WinRegistryStoreTest = wpxtest::RegistryTest;

// The values of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion in one view, "name=text" in order;
// expandable texts are marked "expand:".
std::vector<std::string> currentVersionValues(REGSAM view) {
    std::vector<std::string> values;
    HKEY key = nullptr;
    // A key that cannot be opened gives an empty list, which the callers see as a mismatch or
    // through their check for an empty result.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ | view,
                      &key) != ERROR_SUCCESS)
        return values;
    // The values keep the order in which the registry enumerates them; the test below compares
    // whole lists and reads the first two by position, so nothing is sorted here.
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[512];
        // Both sizes go in as capacities and come out as lengths, so they are set anew for each
        // value; otherwise a short value would shrink the room for the next one.
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        // Plain texts get no mark. Another type shows its number, so a REG_DWORD would read
        // "name=type 4:" and fail the comparison instead of passing as text.
        std::string text = type == REG_EXPAND_SZ ? "expand:"
                           : type == REG_SZ      ? ""
                                                 : "type " + std::to_string(type) + ":";
        values.push_back(std::string(name) + "=" + text + reinterpret_cast<const char *>(data));
    }
    RegCloseKey(key);
    return values;
}

// Builds its own TestMachine for each profile, which is why it is a plain TEST and not one on the
// fixture. The expected lists are put together from shared parts: folders first, then the values
// common to all machines.
TEST(WinRegistryStoreFreshMachineTest, StandardFolderValuesFollowTheArchitectureAndTheView) {
    const std::vector<std::string> common = {"ProgramFilesPath=expand:%ProgramFiles%",
                                             "DevicePath=expand:%SystemRoot%\\inf",
                                             "MediaPathUnexpanded=expand:%SystemRoot%\\Media"};
    // Takes the folders by value, so the caller's list is unchanged when the common values are
    // appended to the copy.
    auto with = [&](std::vector<std::string> folders) {
        folders.insert(folders.end(), common.begin(), common.end());
        return folders;
    };
    const std::vector<std::string> wow64Folders = {
        "ProgramFilesDir (x86)=C:\\Program Files (x86)",
        "CommonFilesDir (x86)=C:\\Program Files (x86)\\Common Files", "ProgramW6432Dir=C:\\Program Files",
        "CommonW6432Dir=C:\\Program Files\\Common Files"};
    // Gives the nine values of one view on an amd64 machine. For "C:\Program Files (x86)" the
    // first two are ProgramFilesDir with that path and CommonFilesDir with that path plus "\Common
    // Files"; then come the four fixed folders and the three common values.
    auto amd64View = [&](const char *programFiles) {
        std::vector<std::string> folders = {std::string("ProgramFilesDir=") + programFiles,
                                            std::string("CommonFilesDir=") + programFiles + "\\Common Files"};
        folders.insert(folders.end(), wow64Folders.begin(), wow64Folders.end());
        return with(folders);
    };
    const std::vector<std::string> native64 = amd64View("C:\\Program Files");
    const std::vector<std::string> native32 = amd64View("C:\\Program Files (x86)");
    // An x86 machine has neither the "(x86)" nor the W6432 values, which leaves five.
    const std::vector<std::string> x86 =
        with({"ProgramFilesDir=C:\\Program Files", "CommonFilesDir=C:\\Program Files\\Common Files"});
    // A profile of the machine and the full list expected through the 64-bit and through the
    // 32-bit flag, whatever the bitness of the process.
    struct Case {
        std::map<std::string, std::string> profile;
        std::vector<std::string> view64, view32;
    };
    const Case cases[] = {
        {{{"NativeArch", "amd64"}, {"ProcessBits", "32"}}, native64, native32},
        {{{"NativeArch", "amd64"}, {"ProcessBits", "64"}}, native64, native32},
        {{{"NativeArch", "x86"}}, x86, x86}, // one view
    };
    for (const Case &c : cases) {
        // Lives for one round of the loop, so the calls below see this profile and the next case
        // gets a machine of its own.
        wpxtest::TestMachine machine(c.profile);
        // The map is sorted by key, so its first entry is NativeArch and the label reads like
        // "amd64/32". ProcessBits is asked of the machine because the x86 case does not set it.
        const std::string profile = c.profile.begin()->second + "/" + wpx::profileValue("ProcessBits");
        EXPECT_EQ(currentVersionValues(KEY_WOW64_64KEY), c.view64) << profile;
        EXPECT_EQ(currentVersionValues(KEY_WOW64_32KEY), c.view32) << profile;
        // The process's own view names the folders the process is shown.
        char folder[MAX_PATH];
        ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder));
        // Without a view flag the call uses the view that belongs to the process's bitness, the
        // one that has to agree with the shell's folders.
        std::vector<std::string> own = currentVersionValues(0);
        ASSERT_FALSE(own.empty()) << profile;
        // Relies on ProgramFilesDir being enumerated first and CommonFilesDir second; a change in
        // the order of the standard values breaks these two checks as well as the lists above.
        EXPECT_EQ(own[0], std::string("ProgramFilesDir=") + folder) << profile;
        ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, folder));
        EXPECT_EQ(own[1], std::string("CommonFilesDir=") + folder) << profile;
    }
}

// Two processes write 50 values each into one key at the same time. If one of them stored its own
// older picture of the key, values of the other would vanish and the final count would fall below
// 100.
TEST_F(WinRegistryStoreTest, ChangesOfAnotherProcessAreSeen) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Shared");
    // The key exists before the fork, so the child can open it at once and neither process has to
    // wait for the other.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY mine = nullptr;
        bool ok =
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &mine) == ERROR_SUCCESS;
        // The names carry the writer's prefix and a number, so no write replaces another and the
        // expected count is the plain sum.
        for (int i = 0; ok && i < 50; ++i) {
            std::string name = "child" + std::to_string(i);
            ok = RegSetValueExA(mine, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), 4) ==
                 ERROR_SUCCESS;
        }
        // Leaves without running destructors or exit handlers, so the child does not tear down the
        // fixture it shares with the parent. The result travels in the exit code, as a failed
        // expectation in the child would not reach the parent's test report.
        _exit(ok ? 0 : 1);
    }
    // Runs while the child may still be writing; waiting for the child first would take away the
    // overlap under test.
    for (int i = 0; i < 50; ++i) {
        std::string name = "parent" + std::to_string(i);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), 4));
    }
    int status = 0;
    // The child has to be finished before the values are counted, or the number would depend on
    // timing.
    waitpid(child, &status, 0);
    // The exit code has a meaning only if the child ended normally, so that is checked first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DWORD values = 0;
    // Asks through the handle opened before the fork, which must show the values the child wrote
    // through its own handle.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(100u, values); // no write of either process was lost
    RegCloseKey(key);
}

// Every key path of the store as "root\level\...", walked from the roots through the handles (the
// 64-bit view, which holds WOW6432Node as a key of its own).
std::vector<std::string> storeKeys() {
    std::vector<std::string> keys;
    // A std::function because the lambda calls itself. A key is recorded before its children, so
    // the list is in depth-first order, and two walks over the same store can be compared as they
    // are.
    std::function<void(HKEY, const std::string &)> walk = [&](HKEY key, const std::string &path) {
        keys.push_back(path);
        char name[512];
        for (DWORD index = 0;; ++index) {
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY child = nullptr;
            // A name that is enumerated but cannot be opened stays in the list with a mark, so a
            // name damaged on its way through the store shows up as a difference instead of
            // disappearing.
            if (RegOpenKeyExA(key, name, 0, KEY_READ | KEY_WOW64_64KEY, &child) != ERROR_SUCCESS) {
                keys.push_back(path + "\\" + name + " (cannot be opened)");
                continue;
            }
            walk(child, path + "\\" + name);
            RegCloseKey(child);
        }
    };
    const std::pair<HKEY, const char *> roots[] = {
        {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}, {HKEY_USERS, "HKU"}};
    for (const auto &[root, name] : roots) {
        HKEY key = nullptr;
        // A null subkey opens the root itself, so the list starts with the bare "HKLM" and the
        // paths below are built from it.
        if (RegOpenKeyExA(root, nullptr, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
            keys.push_back(std::string(name) + " (cannot be opened)");
            continue;
        }
        walk(key, name);
        RegCloseKey(key);
    }
    return keys;
}

// Each case makes keys below HKCU\Software\Names (through the calls, or by leaving a store file
// written before names were escaped), then reads the store back from its file as another program
// would, writes to it and reads it back again: every name keeps its exact text, no other key appears
// and the store stays readable.
TEST_F(WinRegistryStoreTest, AnyKeyNameOtherThanABackslashRoundTripsThroughTheStore) {
    const std::string names = "Software\\Names";
    // Joins the levels with backslashes, so {"a", "b"} makes the key a and below it b. The value
    // goes into the deepest key; its size of 5 counts the terminator of "data".
    auto createPath = [&](const std::vector<std::string> &levels) {
        std::string path = names;
        for (const std::string &level : levels)
            path += "\\" + level;
        HKEY key = create(HKEY_CURRENT_USER, path.c_str());
        LSTATUS status = RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("data"), 5);
        RegCloseKey(key);
        return status;
    };
    // A case fills either `paths` or `oldStore`. The expected names stand in the order of
    // enumeration, not of creation: "%5D%0A" comes before "100%" although it is made second.
    struct Case {
        const char *name;
        std::vector<std::vector<std::string>> paths; // made through the calls, each holding "v"="data"
        std::string oldStore;                        // else: the store file, as it was written before
        std::vector<std::string> expected;           // the keys below Names
    } cases[] = {
        {"a closing bracket", {{"a]b"}}, "", {"a]b"}},
        {"a closing bracket followed by what reads as a mark", {{"x] !deny=all"}}, "", {"x] !deny=all"}},
        {"a line break", {{"line\nbreak"}}, "", {"line\nbreak"}},
        {"a carriage return at the end and a CR LF inside",
         {{"ends\r"}, {"in\r\nside"}},
         "",
         {"ends\r", "in\r\nside"}},
        {"a line break followed by a key line of the machine",
         {{"x]\n[HKEY_LOCAL_MACHINE", "SOFTWARE", "Evil"}},
         "",
         {"x]\n[HKEY_LOCAL_MACHINE", "x]\n[HKEY_LOCAL_MACHINE\\SOFTWARE",
          "x]\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil"}},
        {"a line break followed by a value line", {{"k]\n\"v\"=\"w\""}}, "", {"k]\n\"v\"=\"w\""}},
        {"a line break followed by a comment", {{"a\n; not a comment"}}, "", {"a\n; not a comment"}},
        {"percent signs and escapes as plain text", {{"100%"}, {"%5D%0A"}}, "", {"%5D%0A", "100%"}},
        {"blanks, tabs and other controls",
         {{" lead\ttab\x01\x7f trail "}},
         "",
         {" lead\ttab\x01\x7f trail "}},
        {"brackets, quotes and text beyond ASCII",
         {{"[x]"}, {"\"q\""}, {"Gr\xc3\xb6\xc3\x9f\x65]"}},
         "",
         {"\"q\"", "Gr\xc3\xb6\xc3\x9f\x65]", "[x]"}},
        {"a store file written before names were escaped",
         {},
         "; Registry of the emulated Windows machine\n\n"
         "[HKEY_LOCAL_MACHINE]\n\n[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n"
         "[HKEY_CURRENT_USER\\Software\\Names]\n\n"
         "[HKEY_CURRENT_USER\\Software\\Names\\100%]\n\"v\"=\"data\"\n\n"
         "[HKEY_CURRENT_USER\\Software\\Names\\%5D%0A]\n\"v\"=\"data\"\n\n"
         "[HKEY_CURRENT_USER\\Software\\Names\\a]b]\n\"v\"=\"data\"\n\n"
         "[HKEY_USERS]\n\n",
         {"%5D%0A", "100%", "a]b"}},
    };
    // The prefix ends in a backslash, so the key Names itself is left out and the results are
    // relative to it.
    auto below = [&](const std::vector<std::string> &keys) {
        std::vector<std::string> inside;
        const std::string prefix = "HKCU\\" + names + "\\";
        for (const std::string &key : keys)
            if (key.rfind(prefix, 0) == 0)
                inside.push_back(key.substr(prefix.size()));
        return inside;
    };
    // Here the prefix has no backslash at its end, so Names is dropped together with what is below
    // it. What remains must be the same before and after a reread; a name that breaks out of its
    // line in the file would add a key here.
    auto outside = [&](const std::vector<std::string> &keys) {
        std::vector<std::string> rest;
        for (const std::string &key : keys)
            if (key.rfind("HKCU\\" + names, 0) != 0)
                rest.push_back(key);
        return rest;
    };
    // Selecting the same directory again makes the next call take the store from its file, so the
    // checks do not just see what is held in memory.
    auto readFromTheFile = [&] { wpx::useMachine(machine().dir()); };
    for (const Case &c : cases) {
        if (!c.oldStore.empty())
            wpxtest::writeHostFile(machine().dir() + "/registry/registry.txt", c.oldStore);
        for (const auto &levels : c.paths)
            ASSERT_EQ(ERROR_SUCCESS, createPath(levels)) << c.name;
        // Taken before the reread, as the reference for the keys outside Names.
        const std::vector<std::string> before = storeKeys();
        readFromTheFile();
        std::vector<std::string> keys = storeKeys();
        EXPECT_EQ(c.expected, below(keys)) << c.name;
        EXPECT_EQ(outside(before), outside(keys)) << c.name;
        // A write stores everything anew; the names stay what they were.
        HKEY key = nullptr;
        // The write goes to Names itself and not to a key under test, so it forces the store to be
        // written again without touching the names or their "v" values. The single byte of "w" is
        // the terminator of an empty text.
        EXPECT_EQ(ERROR_SUCCESS, open(HKEY_CURRENT_USER, names.c_str(), KEY_ALL_ACCESS, key)) << c.name;
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "w", 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1))
            << c.name;
        RegCloseKey(key);
        readFromTheFile();
        keys = storeKeys();
        EXPECT_EQ(c.expected, below(keys)) << c.name;
        EXPECT_EQ(outside(before), outside(keys)) << c.name;
        // The names are also used to open the keys, which shows that the listed text is the text a
        // caller has to give.
        for (const std::string &path : c.expected) {
            char data[8] = {};
            DWORD size = sizeof data;
            HKEY named = nullptr;
            // Skips a key that has another expected key below it. Of the three nested keys ending
            // in "Evil", the first two are passed over and the last is read.
            if (std::any_of(c.expected.begin(), c.expected.end(),
                            [&](const std::string &other) { return other.rfind(path + "\\", 0) == 0; }))
                continue; // "v" is in the deepest key of each path
            EXPECT_EQ(ERROR_SUCCESS, open(HKEY_CURRENT_USER, (names + "\\" + path).c_str(), KEY_READ, named))
                << c.name;
            EXPECT_EQ(ERROR_SUCCESS,
                      RegQueryValueExA(named, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size))
                << c.name;
            EXPECT_STREQ("data", data) << c.name;
            RegCloseKey(named);
        }
        // The next case starts from a new machine's store.
        std::filesystem::remove(machine().dir() + "/registry/registry.txt");
        // Follows the removal of the file, so the keys of this case are not carried into the next
        // one's comparison.
        readFromTheFile();
    }
}

// A store that cannot be parsed has to fail both reading and creating with ERROR_BADDB. Creating
// matters most, since it is the call that would otherwise write a new store over the user's file.
TEST_F(WinRegistryStoreTest, UnreadableStoreIsReportedNotReplaced) {
    wpxtest::writeHostFile(machine().dir() + "/registry/registry.txt", "[HKEY_NOWHERE]\ngarbage\n");
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_BADDB, open(HKEY_CURRENT_USER, "Software", KEY_READ, key));
    EXPECT_EQ(ERROR_BADDB, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
    // Compares the whole text, so even a partial rewrite or an added header would fail.
    EXPECT_EQ("[HKEY_NOWHERE]\ngarbage\n", wpxtest::readHostFile(machine().dir() + "/registry/registry.txt"));
}

} // namespace
