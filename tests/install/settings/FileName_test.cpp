// File names: checks, canonical form, the current folder, and the UTF-8 check.
#include "WorkFolderTest.h"
#include "settings/FileName.h"
#include "settings/SettingsException.h"
#include "settings/TextEncoding.h"

using namespace settings_impl;

namespace {

// The canonical text of a name, or "error <code>".
std::string canonicalOf(const std::string &name) {
    try {
        const FileName canonical = FileName(name).canonical();
        EXPECT_TRUE(canonical.isCanonical());
        return canonical.text();
    } catch (const settings::Exception &error) {
        return "error " + std::to_string(error.code());
    }
}

using FileNameTest = wpxtest::WorkFolderTest;

TEST_F(FileNameTest, CanonicalFormResolvesPartsAndTheCurrentFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\dir/./file.cfg", "C:/dir/file.cfg"},
        {"C:\\a\\..\\b", "C:/b"},
        {"..\\x", "C:/x"}, // below the current folder C:\w
        {"x\\y.cfg", "C:/w/x/y.cfg"},
        {"C:", "C:"},
        {"C:\\", "C:"},
        {"c:\\Dir\\\\F", "c:/Dir/F"},
        {"\\\\server\\share\\f.cfg", "C:/w/server/share/f.cfg"},
        {"\\top", "C:/w/top"},
        {"C:\\..", "error 311"},
        {"C:\\..\\x", "error 311"},
        {"a\\..\\..\\..", "error 311"},
        {"C:\\a\\b\\..\\..\\c", "C:/c"},
        {"con", "C:/w/con"},
        {"CON.txt", "C:/w/CON.txt"},
        {"CON", "error 311"},
        {"C:\\LPT1\\x", "error 311"},
        {"a\tb", "error 311"},
        {"a<b", "error 311"},
        {"a|b", "error 311"},
        {"a?b", "error 311"},
        {"C:file", "error 311"}, // ":" outside a drive part
        {"x\\C:", "error 311"},
        {"", "error 311"},
        {"\xFF", "error 312"},
        {"C:\\\xC3\x41", "error 312"},
        {"C:\\\xC3\xA9t\xC3\xA9", "C:/\xC3\xA9t\xC3\xA9"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(canonicalOf(name), expected) << name;
}

TEST_F(FileNameTest, NamesShorterThan260BytesOnly) {
    const std::string longest = "C:\\" + std::string(256, 'a');
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(FileName(longest).text(), longest);
    EXPECT_EQ(canonicalOf(longest + "b"), "error 310");
    // The canonical form is checked again: a relative name may grow past the limit.
    EXPECT_EQ(canonicalOf(std::string(257, 'a')), "error 310");
    EXPECT_EQ(canonicalOf(std::string(255, 'a')), "error 310"); // C:/w/ and 255 bytes
    EXPECT_EQ(canonicalOf(std::string(254, 'a')), "C:/w/" + std::string(254, 'a'));
}

TEST_F(FileNameTest, WideFormAndAbsoluteness) {
    const FileName name("C:\\\xC3\xA9");
    EXPECT_EQ(name.wideText(), u"C:\\\u00e9");
    EXPECT_FALSE(name.isCanonical());
    EXPECT_TRUE(name.isAbsolute());
    EXPECT_TRUE(FileName("z:").isAbsolute());
    EXPECT_FALSE(FileName("\\C").isAbsolute());
    EXPECT_FALSE(FileName("dir\\x").isAbsolute());
    // Five- and six-byte sequences pass the check but have no UTF-16 form.
    try {
        FileName("C:\\\xF8\x88\x80\x80\x80");
        ADD_FAILURE() << "converted a five-byte sequence";
    } catch (const settings::Exception &error) {
        EXPECT_EQ(error.code(), 200);
    }
}

TEST_F(FileNameTest, CurrentFolderWithoutDriveIsAnInternalError) {
    // The machine's current folder always has a drive (from a host folder outside the machine it is
    // the profile); only a missing current folder leaves none.
    const std::string gone = machine().dir() + "/gone";
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    EXPECT_EQ(canonicalOf("x"), "error 200");
    EXPECT_EQ(canonicalOf("C:\\x"), "C:/x");
}

TEST_F(FileNameTest, SystemSettingsFileIsBelowCommonApplicationData) {
    EXPECT_EQ(systemSettingsFilePath(), "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg");
    EXPECT_EQ(FileName(systemSettingsFilePath()).canonical().text(),
              "C:/ProgramData/Quorvane/Orvik/orvik.settings.cfg");
}

TEST(Utf8Check, FindsTheFirstInvalidSequence) {
    const std::pair<std::string, size_t> cases[] = {
        {"", 0},
        {"plain", 5},
        {"\xC3\xA9", 2},
        {"a\xC3\x41", 1},
        {"ab\xC3", 2},
        {"\x80", 0},
        {"x\xFF", 1},
        {"\xFE", 0},
        {"\xE2\x82\xAC", 3},
        {"\xE2\x82", 0},
        {"\xF0\x9F\x98\x80", 4},
        {"\xF8\x88\x80\x80\x80", 5},     // five bytes, as first defined
        {"\xFC\x84\x80\x80\x80\x80", 6}, // six bytes
        {"\xC0\x80", 2},                 // overlong forms are not checked
        {std::string("a\0b", 3), 3},     // NUL is a character
        {"ok\xED\xA0\x80", 5},           // nor are the values (a surrogate)
    };
    for (const auto &[text, position] : cases)
        EXPECT_EQ(findInvalidUtf8(text), position) << testing::PrintToString(text);
}

} // namespace
