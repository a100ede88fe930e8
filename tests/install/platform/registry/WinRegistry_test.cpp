// The registry calls: views, error codes, names, limits and enumeration.
#include "RegistryTest.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace {

using WinRegistryTest = wpxtest::RegistryTest;

// Follows one key through both views of a 64-bit machine, then through the part they share, and
// last on a 32-bit machine. The order matters, since the later steps use the keys made by the
// earlier ones.
TEST_F(WinRegistryTest, ValueWrittenThroughOneViewIsInvisibleThroughTheOther) {
    HKEY key64 = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_WOW64_64KEY);
    DWORD one = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key64, "Flag", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4));
    RegCloseKey(key64);

    // At this point Vendor exists in the 64-bit view alone. The explicit 32-bit flag and the
    // flagless open of a 32-bit process must both miss it.
    HKEY key32 = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ | KEY_WOW64_32KEY, key32));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ, key32)); // 32-bit process
    // Creating the key through the 32-bit view makes a second, empty key, so the Flag stored above
    // is still not found in it.
    key32 = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_WOW64_32KEY);
    DWORD type = 0, size = 4, value = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key32, "Flag", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size));
    RegCloseKey(key32);

    // Classes are shared by both views; on a 32-bit machine there is one view only.
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.orv", KEY_WOW64_32KEY));
    HKEY shared = nullptr;
    // Written below SOFTWARE\Classes through the 32-bit view and found through HKEY_CLASSES_ROOT
    // with the 64-bit flag; the different case of the name must not matter either.
    EXPECT_EQ(ERROR_SUCCESS, open(HKEY_CLASSES_ROOT, ".ORV", KEY_READ | KEY_WOW64_64KEY, shared));
    RegCloseKey(shared);
    machine().reprofile({{"NativeArch", "x86"}});
    HKEY only = nullptr;
    // The store stays and only the profile changes. With one view, the 32-bit flag leads to the
    // same SOFTWARE key as any other open.
    EXPECT_EQ(ERROR_SUCCESS, open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ | KEY_WOW64_32KEY, only));
    RegCloseKey(only);
}

TEST_F(WinRegistryTest, QueryAndEnumerationCodes) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Codes");
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>("hello"), 6));
    char data[4];
    DWORD size = sizeof data, type = 0;
    // The 6 bytes of "hello" do not fit into 4, so the call fails but reports the size needed. The
    // name differs in case from the one stored.
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExA(key, "TEXT", nullptr, &type, reinterpret_cast<BYTE *>(data), &size));
    EXPECT_EQ(6u, size);
    // With no data buffer the size given is irrelevant: even 0 gives success and the stored size,
    // which is how a caller learns how much to allocate.
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "text", nullptr, &type, nullptr, &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    RegCloseKey(create(key, "Sub"));
    // "Sub" needs 4 characters with its terminator, so 2 are too few.
    char name[2];
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    char wide[16];
    // The length is both input and output and has to be set again before each call, in particular
    // after a failed one.
    length = sizeof wide;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 0, wide, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Sub", wide);
    // The length of a key name leaves out the terminator, unlike the data size of a text value,
    // which includes it.
    EXPECT_EQ(3u, length);
    length = sizeof wide;
    // Sub is the single subkey, so index 1 is the first one past the end.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(key, 1, wide, &length, nullptr, nullptr, nullptr, nullptr));

    // A key with subkeys is not deleted; a deleted key's handle reports so.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Codes"));
    HKEY sub = nullptr;
    // Opened before the deletion, so the handle outlives its key and can show how later calls
    // report that.
    ASSERT_EQ(ERROR_SUCCESS, open(key, "SUB", KEY_READ, sub));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "sub"));
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(sub, "x", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(key, "sub"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Text"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "Text"));
    // The handle of a deleted key is still a handle and has to be closed.
    RegCloseKey(sub);
    RegCloseKey(key);
    // No handle is opened between the two closes, so the old value cannot have been given out
    // again and the second close must fail.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));

    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, open(HKEY_CURRENT_USER, "Software", KEY_READ, readOnly));
    // Refused because of the access the handle was opened with; the same key accepts writes
    // through a handle with all access.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(readOnly, "x", 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1));
    RegCloseKey(readOnly);
}

// Enumerating the value "Text" = "hello" (6 bytes with the terminator) with buffers of the given
// sizes: too small a name or data buffer gives ERROR_MORE_DATA, and the data size reported is the
// size the data needs whichever buffer was short.
TEST_F(WinRegistryTest, EnumeratedValueSizesWithShortBuffers) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Enum");
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>("hello"), 6));
    // nameSize counts characters and dataSize bytes. "Text" needs 5 characters with its
    // terminator, so 4 is the largest name buffer that still fails.
    struct Case {
        const char *name;
        DWORD nameSize;
        bool withData;
        DWORD dataSize;
        LSTATUS code;
        DWORD reportedDataSize;
    } cases[] = {
        {"both buffers large enough", 16, true, 16, ERROR_SUCCESS, 6},
        {"no data buffer", 16, false, 0, ERROR_SUCCESS, 6},
        {"data buffer too small", 16, true, 4, ERROR_MORE_DATA, 6},
        {"name buffer without room for the terminator", 4, true, 16, ERROR_MORE_DATA, 6},
        {"name buffer too small", 2, true, 16, ERROR_MORE_DATA, 6},
        {"name buffer too small, no data buffer", 2, false, 0, ERROR_MORE_DATA, 6},
        {"both buffers too small", 2, true, 4, ERROR_MORE_DATA, 6},
    };
    for (const Case &c : cases) {
        char name[16] = {};
        BYTE data[16] = {};
        // Copies, because the call overwrites both sizes and the table is const.
        DWORD nameSize = c.nameSize, dataSize = c.dataSize;
        EXPECT_EQ(c.code, RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr,
                                        c.withData ? data : nullptr, &dataSize))
            << c.name;
        EXPECT_EQ(c.reportedDataSize, dataSize) << c.name;
        // After a failure the contents of the name buffer are left unchecked; the code and the
        // data size are the part that is fixed.
        if (c.code == ERROR_SUCCESS) {
            EXPECT_STREQ("Text", name) << c.name;
            EXPECT_EQ(4u, nameSize) << c.name;
        }
    }
    RegCloseKey(key);
}

// Calls whose outcome Windows fixes in detail. Each case runs on a key holding "Text" = "hello" (6 bytes
// with the terminator) and "Nine", 9 bytes of text stored without a terminator, and says what it saw.
TEST_F(WinRegistryTest, QueryDetailsAsWindows) {
    // Turns what a case saw into one line of text, so code, size, type and bytes are compared
    // together and a failure prints them all.
    auto text = [](LSTATUS code, const std::string &rest) { return "code " + std::to_string(code) + rest; };
    struct Case {
        const char *name;
        std::function<std::string(HKEY)> run;
        std::string expected;
    } cases[] = {
        {"an unterminated text read into a buffer one byte larger is terminated",
         [&](HKEY key) {
             // Larger than what is compared, and filled with X, so a byte the call did not write
             // can be told from a terminator it did write.
             char data[12];
             std::memset(data, 'X', sizeof data);
             // One byte more than the 9 stored: the call adds a terminator at index 9 but still
             // reports 9, and the X at index 10 stays.
             DWORD size = 10;
             LSTATUS code =
                 RegQueryValueExA(key, "Nine", nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size);
             // Built with an explicit length, since the text holds a zero byte in the middle. The
             // expected literal is cut for the same reason: 14 characters of "code 0 size 9 " and
             // 11 of data make 25.
             std::string seen = text(code, " size " + std::to_string(size) + " " + std::string(data, 11));
             // A buffer of the text's own size gets no terminator and nothing written past it.
             std::memset(data, 'X', sizeof data);
             // With exactly 9 bytes there is no room for a terminator. The result is still
             // success, and both bytes after the text stay X.
             size = 9;
             code = RegQueryValueExA(key, "Nine", nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size);
             return seen + "; " + text(code, " size " + std::to_string(size) + " " + std::string(data, 11));
         },
         std::string("code 0 size 9 012345678\0X", 25) + "; code 0 size 9 012345678XX"},
        {"enumerating with a short data or name buffer still gives the type",
         [&](HKEY key) {
             std::string seen;
             // The first round has room for the name but not for the data, the second for neither.
             // Index 0 is "Text", stored first by the loop below, hence the size of 6.
             for (DWORD nameSize : {16u, 2u}) {
                 char name[16];
                 BYTE data[4];
                 // Starts with a type that is not expected, so the 1 (REG_SZ) in the result proves
                 // the call set it although it returned 234, ERROR_MORE_DATA.
                 DWORD dataSize = sizeof data, type = 99;
                 LSTATUS code = RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, data, &dataSize);
                 seen +=
                     text(code, " type " + std::to_string(type) + " size " + std::to_string(dataSize) + "; ");
             }
             return seen;
         },
         "code 234 type 1 size 6; code 234 type 1 size 6; "},
        {"a missing value queried without a data buffer has size 0",
         [&](HKEY key) {
             // A value other than 0, so the expected size shows that the call resets it while
             // returning 2, ERROR_FILE_NOT_FOUND.
             DWORD size = 77;
             LSTATUS code = RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size);
             return text(code, " size " + std::to_string(size));
         },
         "code 2 size 0"},
        {"type and size in one variable",
         [&](HKEY key) {
             char data[16] = {};
             // Both out parameters point here. The expected 6 is the size and not the type 1, so
             // the call has to read the capacity before it writes anything and store the size
             // last.
             DWORD both = sizeof data;
             LSTATUS code =
                 RegQueryValueExA(key, "Text", nullptr, &both, reinterpret_cast<BYTE *>(data), &both);
             std::string seen = text(code, " ");
             return seen.append(std::to_string(both)).append(" ").append(data);
         },
         "code 0 6 hello"},
        {"opening under a null key leaves the result alone",
         [&](HKEY) {
             // A recognisable value that is compared but never used as a handle. The call fails
             // with 6, ERROR_INVALID_HANDLE, and must not replace it with null.
             HKEY result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
             LSTATUS code = RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &result);
             return text(code, result == reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234)) ? " untouched"
                                                                                                : " changed");
         },
         "code 6 untouched"},
        {"flushing a deleted key",
         [&](HKEY key) {
             // Uses the handle after its key is gone: the deletion succeeds with 0, and the flush
             // reports 1018, ERROR_KEY_DELETED.
             HKEY doomed = create(key, "Doomed");
             LSTATUS deleted = RegDeleteKeyA(key, "Doomed");
             LSTATUS code = RegFlushKey(doomed);
             RegCloseKey(doomed);
             return text(deleted, "") + " " + text(code, "");
         },
         "code 0 code 1018"},
    };
    for (const Case &c : cases) {
        // Made anew for each case, with the values written in a fixed order, because one case
        // enumerates by index.
        HKEY key = create(HKEY_CURRENT_USER, "Software\\Details");
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>("hello"), 6));
        // The byte after the nine is no terminator, so none is kept.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, "Nine", 0, REG_SZ, reinterpret_cast<const BYTE *>("0123456789"), 9));
        EXPECT_EQ(c.expected, c.run(key)) << c.name;
        RegCloseKey(key);
        // Removes the key with anything a case left below it. A failure ends the test, since the
        // following cases would run on leftovers.
        ASSERT_EQ(ERROR_SUCCESS, deleteTree(HKEY_CURRENT_USER, "Software\\Details")) << c.name;
    }
}

// Each case runs on its own key HKCU\Software\Case, opened with all access as `key`.
TEST_F(WinRegistryTest, LimitsNamesAndHandlesAsWindows) {
    // The longest names accepted and the shortest refused: 255 and 256 characters for one level of
    // a key path, 16,383 and 16,384 for a value.
    const std::string name255(255, 'k'), name256(256, 'k');
    const std::string valueName16383(16383, 'v'), valueName16384(16384, 'v');
    // Returns the status of the creation; the result of the close is dropped, so it cannot hide
    // the code under test. After a failure the handle is still null.
    auto createIn = [](HKEY root, const std::string &path) {
        HKEY created = nullptr;
        LSTATUS status =
            RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr);
        RegCloseKey(created);
        return status;
    };
    // As above, but with the options that make the key volatile or stable.
    auto createWith = [](HKEY root, const std::string &path, DWORD options) {
        HKEY created = nullptr;
        LSTATUS status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                                         &created, nullptr);
        RegCloseKey(created);
        return status;
    };
    // Writes the store's own text back as another process would, so the next call reads it anew.
    auto rewriteStoreFromItsExport = [&] {
        // The export has to carry whatever the case depends on, such as the volatile mark. The
        // comment line put in front makes the file's text differ from the export.
        const std::string text = wpx::registryExport();
        wpxtest::writeHostFile(machine().dir() + "/registry/registry.txt", "; rewritten\n" + text);
    };
    auto openIn = [](HKEY root, const std::string &path) {
        HKEY opened = nullptr;
        LSTATUS status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &opened);
        RegCloseKey(opened);
        return status;
    };
    auto setText = [](HKEY key, const std::string &name) {
        return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
    };
    // Runs a call on the handle of a key that has just been deleted. If the deletion itself fails,
    // its code is returned instead, so the case cannot pass without the situation it needs.
    auto deleteAndUse = [](HKEY key, const std::function<LSTATUS(HKEY)> &use) {
        HKEY doomed = nullptr;
        RegCreateKeyExA(key, "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &doomed, nullptr);
        LSTATUS deleted = RegDeleteKeyA(key, "Doomed");
        LSTATUS status = deleted == ERROR_SUCCESS ? use(doomed) : deleted;
        RegCloseKey(doomed);
        return status;
    };
    struct Case {
        const char *name;
        std::function<LSTATUS(HKEY)> run;
        LSTATUS code;
    } cases[] = {
        {"a key name of 255 characters", [&](HKEY key) { return createIn(key, name255); }, ERROR_SUCCESS},
        {"a key name of 256 characters is refused", [&](HKEY key) { return createIn(key, name256); },
         ERROR_INVALID_PARAMETER},
        {"a long name deeper in the path", [&](HKEY key) { return createIn(key, "a\\" + name256 + "\\b"); },
         ERROR_INVALID_PARAMETER},
        {"opening a key name of 256 characters", [&](HKEY key) { return openIn(key, name256); },
         ERROR_INVALID_PARAMETER},
        {"a value name of 16,383 characters", [&](HKEY key) { return setText(key, valueName16383); },
         ERROR_SUCCESS},
        {"a value name of 16,384 characters is refused",
         [&](HKEY key) { return setText(key, valueName16384); }, ERROR_INVALID_PARAMETER},
        {"no new key directly under HKEY_LOCAL_MACHINE",
         [&](HKEY) { return createIn(HKEY_LOCAL_MACHINE, "NewTopKey"); }, ERROR_ACCESS_DENIED},
        {"no new key directly under HKEY_USERS", [&](HKEY) { return createIn(HKEY_USERS, "NewTopKey"); },
         ERROR_ACCESS_DENIED},
        {"existing keys under HKEY_LOCAL_MACHINE still open for creation",
         [&](HKEY) { return createIn(HKEY_LOCAL_MACHINE, "SOFTWARE"); }, ERROR_SUCCESS},
        {"a leading backslash is refused on open",
         [&](HKEY) { return openIn(HKEY_CURRENT_USER, "\\Software"); }, ERROR_BAD_PATHNAME},
        {"a leading backslash is refused on create",
         [&](HKEY) { return createIn(HKEY_CURRENT_USER, "\\Software\\Case\\x"); }, ERROR_BAD_PATHNAME},
        {"key names compare without case beyond ASCII",
         [&](HKEY key) {
             // Created with a capital A umlaut, Omega and Cyrillic Zhe in UTF-8, and opened with
             // the small forms; the ASCII letters have their case swapped as well. Comparing bytes
             // or folding ASCII alone would not find the key.
             LSTATUS created = createIn(key, "\xc3\x84rger \xce\xa9mega \xd0\x96");
             return created != ERROR_SUCCESS ? created : openIn(key, "\xc3\xa4RGER \xcf\x89MEGA \xd0\xb6");
         },
         ERROR_SUCCESS},
        {"value names compare without case beyond ASCII",
         [&](HKEY key) {
             // The literal is split because a hexadecimal escape takes in all hex digits that
             // follow, and the "e" would become part of it. The sharp s is the same in both
             // spellings.
             LSTATUS set = setText(key, "Gr\xc3\xb6\xc3\x9f"
                                        "e");
             return set != ERROR_SUCCESS ? set
                                         : RegQueryValueExA(key,
                                                            "GR\xc3\x96\xc3\x9f"
                                                            "E",
                                                            nullptr, nullptr, nullptr, nullptr);
         },
         ERROR_SUCCESS},
        {"a child under a handle without KEY_CREATE_SUB_KEY",
         [&](HKEY) {
             // The handle has read access alone, yet creating a child through it succeeds: the
             // right to create subkeys is not checked on the handle.
             HKEY readOnly = nullptr;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Case", 0, KEY_READ, &readOnly);
             LSTATUS status = createIn(readOnly, "Child");
             RegCloseKey(readOnly);
             return status;
         },
         ERROR_SUCCESS},
        {"opening a child of a deleted key",
         [&](HKEY key) { return deleteAndUse(key, [&](HKEY doomed) { return openIn(doomed, "x"); }); },
         ERROR_KEY_DELETED},
        {"creating a child of a deleted key",
         [&](HKEY key) {
             LSTATUS status = deleteAndUse(key, [&](HKEY doomed) { return createIn(doomed, "x"); });
             // The refused creation must not bring the parent back. If Doomed can be opened again,
             // a code that the case does not expect is returned.
             if (openIn(key, "Doomed") != ERROR_FILE_NOT_FOUND)
                 return static_cast<LSTATUS>(ERROR_ALREADY_EXISTS); // the deleted key came back
             return status;
         },
         ERROR_KEY_DELETED},
        {"deleting a child of a deleted key",
         [&](HKEY key) { return deleteAndUse(key, [&](HKEY doomed) { return RegDeleteKeyA(doomed, "x"); }); },
         ERROR_KEY_DELETED},
        {"deleting the key itself through an empty name",
         [&](HKEY key) {
             HKEY doomed = nullptr;
             RegCreateKeyExA(key, "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &doomed, nullptr);
             // An empty name means the key of the handle itself. Success alone is not enough, so
             // the next lines also check that the key is gone.
             LSTATUS status = RegDeleteKeyA(doomed, "");
             RegCloseKey(doomed);
             if (openIn(key, "Doomed") != ERROR_FILE_NOT_FOUND)
                 return static_cast<LSTATUS>(ERROR_ALREADY_EXISTS); // the key is still there
             return status;
         },
         ERROR_SUCCESS},
        {"a volatile child of a volatile key",
         [&](HKEY key) {
             // The counterpart of the next case: the same parent, but a child that is volatile
             // too, which is allowed.
             LSTATUS created = createWith(key, "Volatile", REG_OPTION_VOLATILE);
             return created != ERROR_SUCCESS ? created
                                             : createWith(key, "Volatile\\Child", REG_OPTION_VOLATILE);
         },
         ERROR_SUCCESS},
        {"a stable child of a volatile key is refused",
         [&](HKEY key) {
             // The parent has to exist first; if creating it fails, that code is returned and not
             // mistaken for the refusal of the child.
             LSTATUS created = createWith(key, "Volatile", REG_OPTION_VOLATILE);
             return created != ERROR_SUCCESS ? created
                                             : createWith(key, "Volatile\\Child", REG_OPTION_NON_VOLATILE);
         },
         ERROR_CHILD_MUST_BE_VOLATILE},
        {"keys created on the way to a volatile key are volatile",
         [&](HKEY key) {
             // The option is given for Inner, and Outer is created along the way. That Outer
             // became volatile too is seen from its refusal of a stable child.
             LSTATUS created = createWith(key, "Outer\\Inner", REG_OPTION_VOLATILE);
             return created != ERROR_SUCCESS ? created
                                             : createWith(key, "Outer\\Stable", REG_OPTION_NON_VOLATILE);
         },
         ERROR_CHILD_MUST_BE_VOLATILE},
        {"a stable child of a volatile key read back from the store is refused",
         [&](HKEY key) {
             LSTATUS created = createWith(key, "Volatile", REG_OPTION_VOLATILE);
             if (created != ERROR_SUCCESS)
                 return created;
             // Between the two creations the store is read anew from text, so the refusal must
             // come from the volatile mark in that text and not from what was remembered in
             // memory.
             rewriteStoreFromItsExport();
             return createWith(key, "Volatile\\Child", REG_OPTION_NON_VOLATILE);
         },
         ERROR_CHILD_MUST_BE_VOLATILE},
        {"opening an existing stable key as volatile keeps it stable",
         [&](HKEY key) {
             LSTATUS created = createWith(key, "Stable", REG_OPTION_NON_VOLATILE);
             // The second creation just opens the existing key, and its option must be ignored.
             // The stable child accepted afterwards proves that the key did not turn volatile.
             if (created == ERROR_SUCCESS)
                 created = createWith(key, "Stable", REG_OPTION_VOLATILE);
             return created != ERROR_SUCCESS ? created
                                             : createWith(key, "Stable\\Child", REG_OPTION_NON_VOLATILE);
         },
         ERROR_SUCCESS},
    };
    for (const Case &c : cases) {
        HKEY key = create(HKEY_CURRENT_USER, "Software\\Case");
        // The key is still open during the deletion checks of a case, and is closed before its
        // tree is removed.
        EXPECT_EQ(c.code, c.run(key)) << c.name;
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, deleteTree(HKEY_CURRENT_USER, "Software\\Case")) << c.name;
    }
}

// A caller often gives the length of a text without its terminator. If the byte after the given
// data is a zero, it is stored too; the table shows when that applies and when the size stays as
// given.
TEST_F(WinRegistryTest, TextGivenWithoutItsTerminatorKeepsTheOneThatFollows) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Texts");
    // 15 characters and the terminator. Given 15 bytes, the next byte is zero and 16 are stored;
    // given 16, the text already ends in zero and stays at 16; given 4, the next byte is "N" and 4
    // are stored.
    const char text[] = "ThisNeverBreaks";
    // Has no terminator on purpose. The case gives 2 of its 3 bytes, so the byte that follows is
    // still inside the array and is not zero.
    const char unterminated[] = {'a', 'b', 'c'};
    // `size` is what is passed to the call and `stored` what a later query reports. REG_BINARY
    // keeps its 15 bytes, because the rule is for text types.
    struct Case {
        const char *name;
        DWORD type;
        const BYTE *data;
        DWORD size, stored;
    } cases[] = {
        {"sz", REG_SZ, reinterpret_cast<const BYTE *>(text), 15, 16},
        {"sz with its terminator", REG_SZ, reinterpret_cast<const BYTE *>(text), 16, 16},
        {"expand", REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(text), 15, 16},
        {"sz followed by text", REG_SZ, reinterpret_cast<const BYTE *>(text), 4, 4},
        {"binary", REG_BINARY, reinterpret_cast<const BYTE *>(text), 15, 15},
        {"sz at the end of its buffer", REG_SZ, reinterpret_cast<const BYTE *>(unterminated), 2, 2},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, c.name, 0, c.type, c.data, c.size)) << c.name;
        DWORD size = 0;
        // Asks for the size alone, so a stored terminator shows up in the number without reading
        // the data.
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, nullptr, nullptr, &size)) << c.name;
        EXPECT_EQ(c.stored, size) << c.name;
    }
    RegCloseKey(key);
}

// Every call on a key in each situation in which finding its key can fail, with working keys as the
// control: the code of each call (in the order of `calls`), and "!" after a call that changed the
// last error. Each call runs alone on a fresh store holding HKCU\Software\Errors, its subkey "Sub"
// and its value "Value"; the situation gives the handle the call gets and the subkey it names.
TEST_F(WinRegistryTest, CodesOfEveryCallWhenItsKeyCannotBeUsed) {
    using Call = std::function<LSTATUS(HKEY, const char *)>;
    // The order here is the order of the words in the expected strings, so a call added or moved
    // changes every situation's text. Calls that do not name a subkey ignore the second argument.
    const std::pair<const char *, Call> calls[] = {
        {"open",
         [](HKEY key, const char *sub) {
             HKEY opened = nullptr;
             LSTATUS status = RegOpenKeyExA(key, sub, 0, KEY_READ, &opened);
             // Closes the handle on success alone, so a failing call is followed by no other
             // registry call that could change the last error.
             if (status == ERROR_SUCCESS)
                 RegCloseKey(opened);
             return status;
         }},
        {"create",
         [](HKEY key, const char *sub) {
             HKEY created = nullptr;
             LSTATUS status =
                 RegCreateKeyExA(key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr);
             if (status == ERROR_SUCCESS)
                 RegCloseKey(created);
             return status;
         }},
        {"query",
         [](HKEY key, const char *) {
             DWORD size = 0;
             return RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size);
         }},
        {"set",
         [](HKEY key, const char *) {
             return RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
         }},
        {"delvalue", [](HKEY key, const char *) { return RegDeleteValueA(key, "Value"); }},
        {"delkey", [](HKEY key, const char *sub) { return RegDeleteKeyA(key, sub); }},
        {"enumkey",
         [](HKEY key, const char *) {
             char name[64];
             DWORD length = sizeof name;
             return RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
         }},
        {"enumvalue",
         [](HKEY key, const char *) {
             char name[64];
             DWORD length = sizeof name;
             return RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
         }},
        {"info",
         [](HKEY key, const char *) {
             DWORD subKeys = 0, values = 0;
             return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                     nullptr, nullptr, nullptr, nullptr);
         }},
        {"flush", [](HKEY key, const char *) { return RegFlushKey(key); }},
        {"close", [](HKEY key, const char *) { return RegCloseKey(key); }},
    };
    const std::string store = machine().dir() + "/registry/registry.txt";
    // Opens the key that the loop has prepared, or, for HKEY_LOCAL_MACHINE, the one a situation
    // made itself. A failure is reported here, not in the codes of the call.
    auto openErrors = [&](HKEY root, REGSAM access) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, open(root, "Software\\Errors", access, key));
        return key;
    };
    // A key opened with all access and then deleted.
    auto openAndDelete = [&] {
        HKEY key = openErrors(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
        // The subkey has to go first, since a key with subkeys is refused with
        // ERROR_ACCESS_DENIED.
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "Sub"));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Errors"));
        return key;
    };
    // A key opened with all access, then the access mark `mark` set on the key and its subkey.
    auto openAndDeny = [&](const char *mark) {
        // Opened before the mark is set, so the handle holds all access and a refusal afterwards
        // comes from the mark on the key.
        HKEY key = openErrors(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
        std::string error;
        // The mark stands after the closing bracket, as in "[HKEY_CURRENT_USER\Software\Errors]
        // !deny=all". Sub gets its own, because opening and deleting it depend on the subkey.
        const std::string text = std::string("[HKEY_CURRENT_USER\\Software\\Errors] ") + mark +
                                 "\n\n[HKEY_CURRENT_USER\\Software\\Errors\\Sub] " + mark + "\n";
        EXPECT_TRUE(wpx::registryImport(text, error)) << error;
        return key;
    };
    // A value expected to match no open handle. The loop compares against it so that it is not
    // closed.
    const HKEY noKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    std::function<void()> undo; // what a situation changed beyond the store
    // Codes in the expected strings: 2 not found, 5 access denied, 6 invalid handle, 161 bad path
    // name, 259 no more items, 1009 unreadable store, 1018 key deleted. The combined situations
    // fix which check comes first. With a leading backslash under an unknown handle, open reports
    // the handle (6) but create the path (161), while deleting accepts such a name under a working
    // key.
    struct Situation {
        const char *name;
        std::function<HKEY()> prepare;
        const char *sub;
        std::string expected;
    } situations[] = {
        {"a key opened with all access", [&] { return openErrors(HKEY_CURRENT_USER, KEY_ALL_ACCESS); }, "Sub",
         "open 0 create 0 query 0 set 0 delvalue 0 delkey 0 enumkey 0 enumvalue 0 info 0 flush 0 close 0"},
        {"the current user's root", [&] { return HKEY_CURRENT_USER; }, "Software\\Errors\\Sub",
         "open 0 create 0 query 2 set 0 delvalue 2 delkey 0 enumkey 0 enumvalue 259 info 0 flush 0 close 0"},
        {"a handle that names nothing", [&] { return noKey; }, "Sub",
         "open 6 create 6 query 6 set 6 delvalue 6 delkey 6 enumkey 6 enumvalue 6 info 6 flush 6 close 6"},
        {"the handle of an event",
         [&] { return reinterpret_cast<HKEY>(CreateEventA(nullptr, TRUE, FALSE, nullptr)); }, "Sub",
         "open 6 create 6 query 6 set 6 delvalue 6 delkey 6 enumkey 6 enumvalue 6 info 6 flush 6 close 6"},
        {"a key opened with no rights", [&] { return openErrors(HKEY_CURRENT_USER, 0); }, "Sub",
         "open 0 create 0 query 5 set 5 delvalue 5 delkey 0 enumkey 5 enumvalue 5 info 5 flush 0 close 0"},
        {"a key opened for reading", [&] { return openErrors(HKEY_CURRENT_USER, KEY_READ); }, "Sub",
         "open 0 create 0 query 0 set 5 delvalue 5 delkey 0 enumkey 0 enumvalue 0 info 0 flush 0 close 0"},
        {"a key deleted since it was opened", openAndDelete, "Sub",
         "open 1018 create 1018 query 1018 set 1018 delvalue 1018 delkey 1018 enumkey 1018 enumvalue 1018 "
         "info 1018 flush 1018 close 0"},
        {"an unreadable store",
         [&] {
             // The handle is obtained while the store can still be read. Closing it later
             // succeeds, since that needs no store.
             HKEY key = openErrors(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
             wpxtest::writeHostFile(store, "garbage\n");
             return key;
         },
         "Sub",
         "open 1009 create 1009 query 1009 set 1009 delvalue 1009 delkey 1009 enumkey 1009 enumvalue 1009 "
         "info 1009 flush 1009 close 0"},
        {"a handle that names nothing and an unreadable store",
         [&] {
             // Gives 6 throughout, so the handle is checked before the store is read.
             wpxtest::writeHostFile(store, "garbage\n");
             return noKey;
         },
         "Sub",
         "open 6 create 6 query 6 set 6 delvalue 6 delkey 6 enumkey 6 enumvalue 6 info 6 flush 6 close 6"},
        {"a key deleted since it was opened and an unreadable store",
         [&] {
             // Gives 1009 and not 1018: whether the key is deleted can be told only once the store
             // has been read.
             HKEY key = openAndDelete();
             wpxtest::writeHostFile(store, "garbage\n");
             return key;
         },
         "Sub",
         "open 1009 create 1009 query 1009 set 1009 delvalue 1009 delkey 1009 enumkey 1009 enumvalue 1009 "
         "info 1009 flush 1009 close 0"},
        {"a key and subkey that refuse all access since the key was opened",
         [&] { return openAndDeny("!deny=all"); }, "Sub",
         "open 5 create 5 query 0 set 5 delvalue 5 delkey 5 enumkey 0 enumvalue 0 info 0 flush 0 close 0"},
        {"a key and subkey that refuse writes since the key was opened",
         [&] { return openAndDeny("!deny=write"); }, "Sub",
         "open 0 create 5 query 0 set 5 delvalue 5 delkey 5 enumkey 0 enumvalue 0 info 0 flush 0 close 0"},
        {"a key of the machine on a machine that is not elevated",
         [&] {
             // The loop prepares the key under HKEY_CURRENT_USER alone, so this situation makes
             // its own key, subkey and value under HKEY_LOCAL_MACHINE while the machine is still
             // elevated.
             HKEY key = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Errors\\Sub");
             RegCloseKey(key);
             key = openErrors(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS);
             EXPECT_EQ(ERROR_SUCCESS,
                       RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2));
             // Changed after the key was opened with all access. Writes through that handle are
             // refused all the same, so the elevation counts at the time of the call.
             machine().reprofile({{"Elevated", "0"}});
             // The profile outlives the removal of the store, so it has to be set back or the
             // later calls would run without elevation.
             undo = [&] { machine().reprofile({{"Elevated", "1"}}); };
             return key;
         },
         "Sub",
         "open 0 create 5 query 0 set 5 delvalue 5 delkey 5 enumkey 0 enumvalue 0 info 0 flush 0 close 0"},
        {"a subkey named with a leading backslash",
         [&] { return openErrors(HKEY_CURRENT_USER, KEY_ALL_ACCESS); }, "\\Sub",
         "open 161 create 161 query 0 set 0 delvalue 0 delkey 0 enumkey 0 enumvalue 0 info 0 flush 0 close "
         "0"},
        {"a subkey named with a leading backslash under a handle that names nothing", [&] { return noKey; },
         "\\Sub",
         "open 6 create 161 query 6 set 6 delvalue 6 delkey 6 enumkey 6 enumvalue 6 info 6 flush 6 close 6"},
    };
    for (const Situation &s : situations) {
        std::string seen;
        // Each call gets its own store and its own handle, because calls such as delkey and close
        // would spoil the situation for those after them.
        for (const auto &[name, call] : calls) {
            HKEY errors = create(HKEY_CURRENT_USER, "Software\\Errors\\Sub");
            RegCloseKey(errors);
            errors = openErrors(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
            ASSERT_EQ(ERROR_SUCCESS,
                      RegSetValueExA(errors, "Value", 0, REG_SZ, reinterpret_cast<const BYTE *>("v"), 2));
            RegCloseKey(errors);
            // Runs after the common key is complete, since a situation may delete it, mark it or
            // make the store unreadable.
            const HKEY key = s.prepare();
            // Set directly before the call, after all preparation, so a changed last error can
            // come from this call alone. None of the expected strings has a "!", so the registry
            // calls have to report through their result.
            SetLastError(0x1234);
            const LSTATUS status = call(key, s.sub);
            seen += std::string(seen.empty() ? "" : " ") + name + " " + std::to_string(status) +
                    (GetLastError() == 0x1234 ? "" : "!");
            // After a successful close the handle must not be closed again; a failed one, as with
            // the event, still leaves it to be released.
            const bool closed = std::string(name) == "close" && status == ERROR_SUCCESS;
            // Passes over the made-up handle and the predefined roots, whose values start at
            // 0x80000000. The event and the opened keys are released here.
            if (!closed && key != noKey && reinterpret_cast<uintptr_t>(key) < 0x80000000u)
                CloseHandle(reinterpret_cast<HANDLE>(key));
            // The next call starts from a new machine's store.
            if (undo)
                std::exchange(undo, nullptr)();
            std::filesystem::remove(store);
            // Comes after the file is removed, so a store left unreadable or marked by this call
            // is not used for the next.
            wpx::useMachine(machine().dir());
        }
        // Compares the whole row at once, so a failure shows the codes of all the calls in that
        // situation side by side.
        EXPECT_EQ(s.expected, seen) << s.name;
    }
}

} // namespace
