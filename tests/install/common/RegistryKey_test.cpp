/*
 * Exercises the registry wrapper and the owning handle types against a simulated machine whose
 * registry is filled by seed() or by the tests' own writes. Separate tests cover the 32-bit and
 * 64-bit views, typed reads, exact round trips, refused access and enumeration order. Error cases
 * go through one helper that turns an exception into text, so messages and system codes are
 * compared word for word. The last test keeps raw copies of handles to see whether their owners
 * closed them.
 */
#include "CommonTest.h"
#include "WinModule.h"
#include "common/HandleGuards.h"
#include "common/RegistryKey.h"

namespace {

class RegistryKeyTest : public CommonTest {
protected:
    // Returns the message of a std::runtime_error, or "no exception" so that a missing throw shows
    // up as a failed comparison. Exceptions of other types pass through and fail the test.
    static std::string failure(const std::function<void()> &action) {
        try {
            action();
        } catch (const std::runtime_error &e) {
            return e.what();
        }
        return "no exception";
    }
};

TEST_F(RegistryKeyTest, ViewsKeepTheirOwnValues) {
    {
        // The last argument decides what happens to a missing key: 1 creates it, 0 only opens and
        // throws when it is absent.
        RegistryKey key(RegistryKey::HKLM_WOW64_64, "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment", 1);
        key.setString("CurrentVersion", "1.8");
    }
    EXPECT_FALSE(RegistryKey::HKLM_WOW64_32.subkeyExists("SOFTWARE\\OrvikSoft"));
    EXPECT_FALSE(RegistryKey::HKLM.subkeyExists("SOFTWARE\\OrvikSoft")); // the 32-bit installer's own view
    EXPECT_TRUE(RegistryKey::HKLM_WOW64_64.subkeyExists("software\\orviksoft"));
    {
        RegistryKey key(RegistryKey::HKLM, "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment", 1);
        key.setString("CurrentVersion", "1.6");
    }
    // A child key carries its parent's view along.
    RegistryKey parent64(RegistryKey::HKLM_WOW64_64, "SOFTWARE\\OrvikSoft", 0);
    RegistryKey child64(parent64, "Orvik Runtime Environment", 0);
    // Both views now hold this key with different values, so "1.8" proves the child was opened in
    // the 64-bit view; the 32-bit one would give "1.6".
    EXPECT_EQ("1.8", child64.queryString("CurrentVersion"));
    RegistryKey key32(RegistryKey::HKLM_WOW64_32, "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment", 0);
    EXPECT_EQ("1.6", key32.queryString("currentversion"));
    // The export shows where the 32-bit view really stores its data: under WOW6432Node, although
    // the key was created without that part in its path.
    EXPECT_NE(std::string::npos, wpx::registryExport().find(
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Runtime "
                                     "Environment]\n\"CurrentVersion\"=\"1.6\""));
}

TEST_F(RegistryKeyTest, TypedReadsAndTheirErrors) {
    // Some values are malformed on purpose: "Wide" has the DWORD type but eight bytes, and "Bare"
    // is a string type holding "abc" with no terminating zero.
    seed("[HKEY_CURRENT_USER\\Software\\T]\n"
         "\"Bin\"=hex:01,02\n"
         "\"Dword\"=dword:0000002a\n"
         "\"Wide\"=hex(4):01,00,00,00,00,00,00,00\n"
         "\"Bare\"=hex(1):61,62,63\n"
         "\"Ended\"=\"abc\"\n"
         "\"Expand\"=expand:\"%TEMP%\\\\x\"\n"
         "\"Empty\"=hex:\n");
    RegistryKey key(RegistryKey::HKCU, "Software\\T", 0);
    EXPECT_EQ(42u, key.queryDword("Dword"));
    EXPECT_EQ("query dword value (Bin) error: wrong type", failure([&] { key.queryDword("Bin"); }));
    // Type 4 passes the type check, so the eight bytes are what gets refused.
    EXPECT_EQ("query dword value (Wide) error: wrong size", failure([&] { key.queryDword("Wide"); }));
    EXPECT_EQ("query string value (Dword) error: wrong type", failure([&] { key.queryString("Dword"); }));
    EXPECT_EQ("query binary value (Ended) error: wrong type", failure([&] { key.queryBinary("Ended"); }));
    // A missing value fails in the lookup, before any type is checked, so the message says "query
    // value" and carries code 2, file not found.
    EXPECT_EQ("query value (Missing) error: 2", failure([&] { key.queryBinary("Missing"); }));
    EXPECT_EQ("abc", key.queryString("Bare")); // no terminating zero: all its bytes, nothing beyond
    EXPECT_EQ("abc", key.queryString("Ended"));
    // An expandable string is returned as stored; %TEMP% is not replaced.
    EXPECT_EQ("%TEMP%\\x", key.queryString("Expand"));
    EXPECT_EQ((std::vector<BYTE>{1, 2}), key.queryBinary("Bin"));
    EXPECT_TRUE(key.queryBinary("Empty").empty());
    DWORD type = 0;
    EXPECT_TRUE(key.valueExists("BIN", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_FALSE(key.valueExists("Missing"));
    // An empty subkey name reopens the same key. Opened with 0 it has no write access, so the
    // write fails with 5, access denied.
    EXPECT_EQ("set string value (x) error: 5", failure([&] { RegistryKey(key, "", 0).setString("x", "y"); }));
}

TEST_F(RegistryKeyTest, ValuesRoundTripExactly) {
    RegistryKey key(RegistryKey::HKCU, "Software\\Round", 1);
    const std::string longText(1000, 'q'); // larger than the first read buffer
    key.setString("Long", longText);
    key.setDword("Max", 0xFFFFFFFFu);
    // Holds a zero byte, a quote, a backslash and a newline, which would be cut short or altered
    // if the data were handled as text anywhere on the way.
    std::vector<BYTE> bytes{0, 1, '"', '\\', 0xFF, '\n'};
    key.setBinary("Bytes", bytes);
    key.setString("Quoted", "say \"hi\"\\\n\x01");
    RegistryKey again(RegistryKey::HKCU, "SOFTWARE\\ROUND", 0);
    EXPECT_EQ(longText, again.queryString("long"));
    EXPECT_EQ(0xFFFFFFFFu, again.queryDword("Max"));
    EXPECT_EQ(bytes, again.queryBinary("Bytes"));
    EXPECT_EQ("say \"hi\"\\\n\x01", again.queryString("Quoted"));
    DWORD type = 0;
    std::vector<BYTE> raw = again.queryValue("Long", &type);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // The raw read keeps the terminating zero that queryString drops: 1001 bytes for 1000
    // characters.
    EXPECT_EQ(longText.size() + 1, raw.size());
}

TEST_F(RegistryKeyTest, MissingAndRefusedKeys) {
    EXPECT_EQ("open key (SOFTWARE\\Missing) error: 2",
              failure([] { RegistryKey key(RegistryKey::HKLM, "SOFTWARE\\Missing", 0); }));
    seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked] !deny=all\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Frozen] "
         "!deny=write\n");
    // A key that exists but may not be opened counts as absent here, without an exception; the
    // constructor reports the same refusal as error 5.
    EXPECT_FALSE(RegistryKey::HKLM_WOW64_64.subkeyExists("SOFTWARE\\Locked"));
    EXPECT_EQ("open key (SOFTWARE\\Locked) error: 5",
              failure([] { RegistryKey key(RegistryKey::HKLM_WOW64_64, "SOFTWARE\\Locked", 0); }));
    EXPECT_TRUE(RegistryKey::HKLM_WOW64_64.subkeyExists("SOFTWARE\\Frozen"));
    // Frozen can be read, so it exists for the check above, but creating a key below it needs
    // write access.
    EXPECT_EQ("open key (SOFTWARE\\Frozen\\Sub) error: 5",
              failure([] { RegistryKey key(RegistryKey::HKLM_WOW64_64, "SOFTWARE\\Frozen\\Sub", 1); }));
    // Without elevation, creating a key under HKLM is refused.
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_EQ("open key (SOFTWARE\\New) error: 5",
              failure([] { RegistryKey key(RegistryKey::HKLM, "SOFTWARE\\New", 1); }));
    RegistryKey user(RegistryKey::HKCU, "Software\\New", 1); // the user's own hive stays writable
    user.setDword("x", 1);
}

TEST_F(RegistryKeyTest, SubkeysEnumerateSortedWithoutRegardToCase) {
    RegistryKey parent(RegistryKey::HKCU, "Software\\Enum", 1);
    for (const char *name : {"b", "A", "_x", "c", "B2"})
        RegistryKey(parent, name, 1);
    RegistryKey(parent, "a", 1); // the same key as "A": its first spelling stays
    // "_x" comes last because the order follows upper-case letters: '_' is 0x5F, above 'Z' (0x5A)
    // but below 'a' (0x61). Comparing in lower case would put it first.
    EXPECT_EQ((std::vector<std::string>{"A", "b", "B2", "c", "_x"}), parent.enumSubkeys());
    RegistryKey(parent, "A\\deeper", 1);
    EXPECT_EQ((std::vector<std::string>{"deeper"}), RegistryKey(parent, "a", 0).enumSubkeys());

    // A name that does not fit the 256-byte buffer (150 characters, 300 bytes in UTF-8) fails the
    // enumeration, naming the failing call counted from 1 and the system's code.
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9";
    RegistryKey(parent, "A\\deeper\\" + accented, 1);
    RegistryKey(parent, "A\\deeper\\a", 1);
    RegistryKey deeper(parent, "a\\deeper", 0);
    // "a" sorts ahead of the accented name, so call 1 succeeds and call 2 meets the 300-byte name.
    // 234 is the system's "more data" code.
    EXPECT_EQ("enum subkeys (2) error: 234", failure([&] { deeper.enumSubkeys(); }));
}

TEST_F(RegistryKeyTest, OwnedHolderClosesOnceAndSkipsEmptyValues) {
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &raw));
    {
        OwnedRegKey owned(raw);
        // After the move only the new holder may close the key. If both did, or neither, the check
        // after the block would notice only the missing close.
        OwnedRegKey moved(std::move(owned));
        EXPECT_EQ(raw, moved.get());
    }
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(raw)); // closed exactly once, by the holder that owned it
    HANDLE file = CreateFileA("C:\\ProgramData\\h.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    {
        OwnedHandle handle(file);
        // Each kind of resource has its own empty value: INVALID_HANDLE_VALUE or null for handles,
        // -1 for descriptors, null for streams. Destroying these holders must do no harm.
        OwnedHandle empty(INVALID_HANDLE_VALUE);
        OwnedHandle none(nullptr);
        OwnedFd noFd(-1);
        OwnedFileStream noStream(nullptr);
    }
    EXPECT_FALSE(CloseHandle(file));
    HMODULE module = LoadLibraryA("kernel32.dll");
    ASSERT_NE(nullptr, module);
    {
        OwnedModuleHandle owned(module);
        OwnedModuleHandle none(nullptr);
    }
    EXPECT_FALSE(FreeLibrary(module)); // its one reference was dropped by the holder
}

} // namespace
