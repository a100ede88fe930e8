// Resources of the program: lookup by type and name (ids and texts), language fallback, errors.
#include "TestMachine.h"
#include "Windows.h"

#include <string>

namespace {

// Registers resources with the program and looks them up again through the Windows calls, covering
// id and text keys, the choice of language and the error codes. A lookup yields a handle, which
// this helper turns into a string by its registered size and not by a terminating zero.
std::string bytesOf(HRSRC r) {
    const char *data = static_cast<const char *>(LockResource(LoadResource(nullptr, r)));
    return std::string(data, SizeofResource(nullptr, r));
}

TEST(WinResourceTest, FindsByIdOrTextIgnoringCaseAndPrefersTheAskedLanguage) {
    // The size leaves out the literal's terminating zero: "numbered" is 8 bytes. Language 0 is the
    // neutral one.
    wpx::registerResource(wpx::ResourceId::of("TEST_TYPE"), wpx::ResourceId::of(MAKEINTRESOURCEA(77)), 0,
                          "numbered", 8);
    wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("Page.HTML"), 0x0409, "english",
                          7);
    wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("page.html"), 0x0407, "german",
                          6);

    // A name of the form "#77" is read as the number 77, so it must find the same entry as the
    // integer id.
    HRSRC byId = FindResourceA(nullptr, "#77", "test_type");
    ASSERT_NE(nullptr, byId);
    EXPECT_EQ("numbered", bytesOf(byId));
    EXPECT_EQ(byId, FindResourceW(nullptr, MAKEINTRESOURCEW(77), u"Test_Type"));

    HRSRC page = FindResourceA(nullptr, "PAGE.html", RT_HTML);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("english", bytesOf(page)); // no neutral one: US English before others
    EXPECT_EQ("german", bytesOf(FindResourceExA(nullptr, RT_HTML, "page.html", 0x0407)));
    // Nothing is registered for 0x040C, so the lookup falls back to the US English entry.
    EXPECT_EQ("english", bytesOf(FindResourceExA(nullptr, RT_HTML, "page.html", 0x040C)));

    // Registering again under the same key replaces the bytes.
    wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("PAGE.HTML"), 0x0409, "new", 3);
    EXPECT_EQ("new", bytesOf(FindResourceA(nullptr, "page.html", RT_HTML)));
}

TEST(WinResourceTest, MissingTypeOrNameSetsItsError) {
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, FindResourceA(nullptr, "x", "NO_SUCH_TYPE"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
    // The type now exists with another name in it, so only the name can be missing in the next
    // lookup.
    wpx::registerResource(wpx::ResourceId::of("KNOWN_TYPE"), wpx::ResourceId::of("a"), 0, "a", 1);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, FindResourceA(nullptr, "b", "KNOWN_TYPE"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // A null resource gives size 0 and no data pointer.
    EXPECT_EQ(0u, SizeofResource(nullptr, nullptr));
    EXPECT_EQ(nullptr, LockResource(nullptr));
}

} // namespace
