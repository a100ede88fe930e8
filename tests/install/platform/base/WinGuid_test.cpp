// GUID texts.
#include "TestMachine.h"
#include "WinError.h"
#include "WinGuid.h"

#include <regex>
#include <set>
#include <string>

namespace {

// Creates GUIDs, turns them into text and checks the form of the text, its uniqueness over a run
// and the handling of a null pointer.
class WinGuidTest : public wpxtest::MachineTest {};

std::string newGuidText() {
    GUID guid;
    EXPECT_EQ(S_OK, CoCreateGuid(&guid));
    RPC_CSTR text = nullptr;
    EXPECT_EQ(RPC_S_OK, UuidToStringA(&guid, &text));
    // Copied before the string is freed; freeing also sets the pointer to null.
    std::string result(reinterpret_cast<char *>(text));
    EXPECT_EQ(RPC_S_OK, RpcStringFreeA(&text));
    EXPECT_EQ(nullptr, text);
    return result;
}

TEST_F(WinGuidTest, GuidTextsAreRandomVersionFourInTheirHyphenatedForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string text = newGuidText();
        // The 4 that opens the third group is the version, and 8, 9, a or b in the fourth is the
        // variant.
        EXPECT_TRUE(std::regex_match(
            text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << text;
        seen.insert(text);
    }
    EXPECT_EQ(50u, seen.size());
    // Small values in each field show that leading zeros are kept: 0x0506 prints as 0506.
    GUID fixed{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0xff}};
    RPC_CSTR text = nullptr;
    ASSERT_EQ(RPC_S_OK, UuidToStringA(&fixed, &text));
    EXPECT_STREQ("01020304-0506-0708-090a-0b0c0d0e0fff", reinterpret_cast<char *>(text));
    RpcStringFreeA(&text);
    EXPECT_EQ(E_POINTER, CoCreateGuid(nullptr));
}

} // namespace
