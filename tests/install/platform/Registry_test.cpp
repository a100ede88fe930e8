// The registry store through the raw calls: views, error codes, names, enumeration, sharing
// between processes, and the store's text.
#include "TestMachine.h"
#include "Windows.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the raw registry calls against each test's own machine and checks status codes as well as
// data. The two helpers differ in how they treat failure: create expects success and returns the
// handle, while open hands back the code so that a test can expect an error. Handles belong to the
// caller, who closes them. Two tests also reach the store from outside this process's calls,
// through a forked writer and through a text file overwritten on the host.
class RegistryTest : public wpxtest::MachineTest {
protected:
    // A view of 0 adds no flag and leaves the choice to the process's default view. A failure is
    // recorded with its path, but the test goes on with the returned key.
    HKEY create(HKEY root, const char *path, REGSAM view = 0) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                                 &key, &disposition))
            << path;
        return key;
    }
    LSTATUS open(HKEY root, const char *path, REGSAM access, HKEY &key) {
        return RegOpenKeyExA(root, path, 0, access, &key);
    }
};

TEST_F(RegistryTest, ValueWrittenThroughOneViewIsInvisibleThroughTheOther) {
    HKEY key64 = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_WOW64_64KEY);
    DWORD one = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key64, "Flag", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4));
    RegCloseKey(key64);

    HKEY key32 = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ | KEY_WOW64_32KEY, key32));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ, key32)); // 32-bit process
    // With the key now present in the 32-bit view, the same ERROR_FILE_NOT_FOUND below means a
    // missing value and no longer a missing key.
    key32 = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_WOW64_32KEY);
    DWORD type = 0, size = 4, value = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key32, "Flag", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size));
    RegCloseKey(key32);

    // Classes are shared by both views; on a 32-bit machine there is one view only.
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.orv", KEY_WOW64_32KEY));
    HKEY shared = nullptr;
    // Covers three rules at once: the key made through the 32-bit view is found through the 64-bit
    // one, under HKEY_CLASSES_ROOT instead of SOFTWARE\Classes, and in another letter case.
    EXPECT_EQ(ERROR_SUCCESS, open(HKEY_CLASSES_ROOT, ".ORV", KEY_READ | KEY_WOW64_64KEY, shared));
    RegCloseKey(shared);
    // Keys made so far must survive this change of architecture, as the open below looks for one
    // of them.
    machine().reprofile({{"NativeArch", "x86"}});
    HKEY only = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ | KEY_WOW64_32KEY, only));
    RegCloseKey(only);
}

TEST_F(RegistryTest, QueryAndEnumerationCodes) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Codes");
    // The 6 bytes are the five letters of hello and the terminating zero, which is stored with the
    // text.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>("hello"), 6));
    char data[4];
    // The size goes in as the buffer's capacity and comes out as the size of the data: here 4 in
    // and 6 out.
    DWORD size = sizeof data, type = 0;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExA(key, "TEXT", nullptr, &type, reinterpret_cast<BYTE *>(data), &size));
    EXPECT_EQ(6u, size);
    // Without a buffer the call only reports the size, so it succeeds although the size passed in
    // is 0.
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "text", nullptr, &type, nullptr, &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    RegCloseKey(create(key, "Sub"));
    // Too small on purpose: Sub takes four characters with its terminating zero.
    char name[2];
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    char wide[16];
    length = sizeof wide;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 0, wide, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Sub", wide);
    EXPECT_EQ(3u, length);
    // Needed before each call, since the last one replaced the capacity of 16 with the name's
    // length of 3, counted without the zero.
    length = sizeof wide;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(key, 1, wide, &length, nullptr, nullptr, nullptr, nullptr));

    // A key with subkeys is not deleted; a deleted key's handle reports so.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Codes"));
    HKEY sub = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, open(key, "SUB", KEY_READ, sub));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "sub"));
    // The handle outlives its key: it gives ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE, and must
    // still be closed.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(sub, "x", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(key, "sub"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Text"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "Text"));
    RegCloseKey(sub);
    RegCloseKey(key);
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));

    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, open(HKEY_CURRENT_USER, "Software", KEY_READ, readOnly));
    // Rights are fixed when the handle is opened, and KEY_READ does not include setting values.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(readOnly, "x", 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1));
    RegCloseKey(readOnly);
}

TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeen) {
    // Created before the fork, so that the child's open by path finds it.
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Shared");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY mine = nullptr;
        bool ok =
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &mine) == ERROR_SUCCESS;
        // The first failure ends the loop and reaches the parent through the exit status.
        for (int i = 0; ok && i < 50; ++i) {
            std::string name = "child" + std::to_string(i);
            ok = RegSetValueExA(mine, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), 4) ==
                 ERROR_SUCCESS;
        }
        // Leaves without returning into the test framework or running exit handlers, which the
        // child has only as a copy of the parent's.
        _exit(ok ? 0 : 1);
    }
    // May overlap with the child's loop. The prefixes keep the names distinct, so 50 and 50 values
    // must add up to 100.
    for (int i = 0; i < 50; ++i) {
        std::string name = "parent" + std::to_string(i);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), 4));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(100u, values); // no write of either process was lost
    RegCloseKey(key);
}

TEST_F(RegistryTest, UnreadableStoreIsReportedNotReplaced) {
    // Overwrites the store's file on the host directly, bypassing the registry calls.
    wpxtest::writeHostFile(machine().dir() + "/registry/registry.txt", "[HKEY_NOWHERE]\ngarbage\n");
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_BADDB, open(HKEY_CURRENT_USER, "Software", KEY_READ, key));
    EXPECT_EQ(ERROR_BADDB, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
    // Compares the whole text, so that neither the failed open nor the failed create may have
    // rewritten it.
    EXPECT_EQ("[HKEY_NOWHERE]\ngarbage\n", wpxtest::readHostFile(machine().dir() + "/registry/registry.txt"));
}

} // namespace
