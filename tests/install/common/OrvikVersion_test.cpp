/*
 * Checks how version texts such as "1.8.0_93-b27" become five numbers, and how those numbers are
 * then compared. Tables of cases drive the accepted and the refused texts, so a new rule usually
 * means a new row. Refusals are matched on the complete error message, including the count of
 * characters left unparsed. The later tests call the parser and the component reader directly,
 * then check ordering between whole versions.
 */
#include "common/OrvikVersion.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Parsed {
    const char *text;
    // Order is major, minor, micro, update, build, and a part absent from the text is 0. So
    // "1.8.0-b27" gives {1, 8, 0, 0, 27}: the build is found although no update precedes it.
    std::array<int, 5> components;
};

TEST(OrvikVersionTest, ParsesTheRuntimeFormat) {
    const Parsed cases[] = {
        {"1.8.0_93-b27", {1, 8, 0, 93, 27}},
        {"1.8.0", {1, 8, 0, 0, 0}},
        {"1.8", {1, 8, 0, 0, 0}},
        {"1", {1, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0}},
        {"1.8.0-b27", {1, 8, 0, 0, 27}},
        {"1.8.0_93", {1, 8, 0, 93, 0}},
        {"1.8.0-ea-b27", {1, 8, 0, 0, 27}},
        {"1.8.0_93-ea", {1, 8, 0, 93, 0}},
        {"1.6.0_010", {1, 6, 0, 10, 0}},
        {"0093.1.2", {93, 1, 2, 0, 0}},
        {"1.8.0-beta-rc1-b05", {1, 8, 0, 0, 5}},
        // After the first qualifier, a lone hyphen is one more part to skip.
        {"1.8.0-ea--b27", {1, 8, 0, 0, 27}},
        {"1.8.0_93-ea-", {1, 8, 0, 93, 0}},
        {"1.8.0_93-ea--", {1, 8, 0, 93, 0}},
        {"1.8.0-ea---b27", {1, 8, 0, 0, 27}},
    };
    for (const Parsed &c : cases) {
        OrvikVersion version(c.text);
        EXPECT_EQ((std::array<int, 5>{version.major(), version.minor(), version.micro(), version.update(),
                                      version.build()}),
                  c.components)
            << c.text;
        EXPECT_EQ(version.getText(), c.text);
    }
}

TEST(OrvikVersionTest, RefusesTextsThatDoNotParseCompletely) {
    struct Refused {
        const char *text;
        // Characters from the point where parsing stopped. In "1.8.0x" the whole component "0x" is
        // refused, giving 2, while in "1.8.0_+5" the underscore counts too, giving 3.
        int left;
    };
    const Refused cases[] = {{"1.8.0_93-b27-ea", 3},
                             {"1.8.0.1", 2},
                             {"1.8_93", 4},
                             {"1.8.0x", 2},
                             {"1.x", 1},
                             {"1.8.0_+5", 3},
                             {"1.8.0 ", 2},
                             {"1.8.99999999999", 11},
                             // A lone hyphen as the first part is no qualifier.
                             {"1.8.0-", 1},
                             {"1.8.0_93-", 1},
                             {"1.8.0--b27", 5},
                             {"1.8.0_93--ea", 4}};
    for (const Refused &c : cases) {
        try {
            OrvikVersion version(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error &e) {
            std::string what = e.what();
            std::string message =
                ") at VersionDetails::Base::init(): Failed to parse [" + std::string(c.text) +
                "] version string completely. Number of unrecognised characters is " + std::to_string(c.left);
            EXPECT_EQ(what.rfind("Version.cpp(", 0), 0u) << what;
            // Comparison starts at the first ')' because the text between "Version.cpp(" and it is
            // not fixed by the test.
            EXPECT_EQ(what.substr(what.find(')')), message) << c.text;
        }
    }
}

TEST(OrvikVersionTest, ComponentsAndRoomErrors) {
    EXPECT_EQ(VersionDetails::parseComponent("0093"), 93);
    // Signs and blanks are refused although the C number functions would take some of them;
    // 2147483648 is one more than a 32-bit int holds.
    for (const char *bad : {"", "+1", "-1", " 1", "1 ", "1a", "2147483648"}) {
        try {
            VersionDetails::parseComponent(bad);
            ADD_FAILURE() << "[" << bad << "] was accepted";
        } catch (const std::runtime_error &e) {
            std::string what = e.what();
            EXPECT_NE(
                what.find("at VersionDetails::parseComponent(): Failed to recognize version component in [" +
                          std::string(bad) + "]"),
                std::string::npos)
                << what;
        }
    }
    int value = 5;
    // A failed try must leave the caller's value alone, hence the 5 stored beforehand.
    EXPECT_FALSE(tryParseComponent("x", &value));
    EXPECT_EQ(value, 5);

    int out[5];
    unsigned room = 0;
    EXPECT_THROW(VersionDetails::Parser()("1.2", out, &room), std::length_error);
    room = 4;
    // Four slots would hold both numbers of "1.2", yet the call throws: the check looks at the
    // room, not at what the text needs.
    EXPECT_THROW(OrvikVersionDetails::Parser()("1.2", out, &room), std::length_error);
    room = 2;
    EXPECT_EQ(VersionDetails::Parser()("1.2.3", out, &room), 2u); // ".3" is beyond the room
    EXPECT_EQ(room, 2u);
}

TEST(OrvikVersionTest, OrdersByComponentsNotByText) {
    // As text, "_101" sorts before "_93". As numbers 93 < 101 decides, and the builds 27 and 7 are
    // not reached.
    OrvikVersion older("1.8.0_93-b27"), newer("1.8.0_101-b07");
    EXPECT_TRUE(older.lessThan(newer));
    EXPECT_FALSE(newer.lessThan(older));
    // The "ea" qualifier takes no part in comparison, so both sides are {1, 8, 0, 93, 27}.
    EXPECT_TRUE(older.equals(OrvikVersion("1.8.0_93-ea-b27")));
    EXPECT_FALSE(older.lessThan(OrvikVersion("1.8.0_93-ea-b27")));
    EXPECT_TRUE(OrvikVersion("1.8").lessThan(OrvikVersion("1.8.0_1")));
    EXPECT_TRUE(OrvikVersion("1.7.0_80").lessThan(OrvikVersion("1.8")));
}

} // namespace
