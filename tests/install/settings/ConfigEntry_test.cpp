// Setting values: the five types, the readings of a text and what each type allows.
#include "settings/ConfigEntry.h"
#include "settings/SettingsException.h"

#include "SettingsCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace settings_impl;

namespace {

using wpxtest::codeOf;

struct IntegerCase {
    const char *text;
    int32_t expected;
};

TEST(ConfigEntryReading, UntypedTextReadsIntegersInTheBaseItsPrefixSelects) {
    // A leading 0x selects base 16 and a leading 0 base 8, so 017 is 1 * 8 + 7 = 15. Reading stops
    // at the first character that does not fit: 09 gives 0 because 9 is no octal digit, and "4 2"
    // gives 4. Both ends of the 32-bit range are included.
    const IntegerCase cases[] = {
        {"0x1F", 31},
        {"-0x10", -16},
        {"017", 15},
        {"-017", -15},
        {"  42", 42},
        {"42 ", 42},
        {"4 2", 4},
        {"12abc", 12},
        {"09", 0},
        {"0XfF", 255},
        {"\t\n\v7", 7},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"0", 0},
    };
    for (const auto &c : cases) {
        const ConfigEntry entry(c.text, kUntypedText);
        EXPECT_EQ(entry.getInteger(), c.expected) << c.text;
    }
}

TEST(ConfigEntryReading, TextsThatAreNoIntegerFailWith302) {
    // The numbers lie just outside the 32-bit range, and 0x80000000 must not wrap round to a
    // negative value. A prefix without digits or a sign apart from its digit gives no number
    // either. Building the untyped entry succeeds; the error comes only when it is read.
    for (const char *text : {"0x", "abc", "", "2147483648", "-2147483649", "0x80000000", "- 1", " "}) {
        const ConfigEntry entry(text, kUntypedText);
        EXPECT_EQ(codeOf([&] { entry.getInteger(); }), 302) << '"' << text << '"';
    }
}

TEST(ConfigEntryReading, BooleansReadWordsIgnoringCaseAndOtherwiseIntegers) {
    const std::pair<const char *, bool> cases[] = {{"TRUE", true}, {"No", false},  {"FALSE", false},
                                                   {"yes", true},  {"Yes", true},  {"1", true},
                                                   {"2", true},    {"0x0", false}, {"0", false}};
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ConfigEntry(text, kUntypedText).getBoolean(), expected) << text;
    // Words must match as a whole: the leading space in " yes" spoils the word, and what remains
    // is not an integer. "on" is not among the accepted words.
    for (const char *text : {"", " yes", "maybe", "on"})
        EXPECT_EQ(codeOf([&] { ConfigEntry(text, kUntypedText).getBoolean(); }), 302) << '"' << text << '"';
}

TEST(ConfigEntryReading, DoublesReadDecimalNotationAndIgnoreTrailingText) {
    EXPECT_EQ(ConfigEntry("1.5", kUntypedText).getDouble(), 1.5);
    // Leading space, sign and exponent are read and the x after them is ignored: -2.5 * 1000 =
    // -2500.
    EXPECT_EQ(ConfigEntry(" -2.5e3x", kUntypedText).getDouble(), -2500.0);
    EXPECT_EQ(ConfigEntry("017", kUntypedText).getDouble(), 17.0); // no octal for doubles
    EXPECT_EQ(codeOf([] { ConfigEntry("abc", kUntypedText).getDouble(); }), 302);
    EXPECT_EQ(codeOf([] { ConfigEntry("", kUntypedText).getDouble(); }), 302);
}

TEST(ConfigEntryTypes, EachTypeAllowsOnlyItsOwnReading) {
    // Code 301 means that the type does not allow the reading, 302 that the text cannot be read.
    // The text "1" would suit every reading, so a 301 here can come only from the type. For the
    // boolean "yes" the type is checked first too, since reading it as an integer would otherwise
    // end in 302.
    const ConfigEntry utf8("1", kUtf8Text);
    const ConfigEntry integer("1", kInteger);
    const ConfigEntry boolean("yes", kBoolean);
    const ConfigEntry real("1", kDouble);

    EXPECT_EQ(codeOf([&] { utf8.getInteger(); }), 301);
    EXPECT_EQ(codeOf([&] { utf8.getBoolean(); }), 301);
    EXPECT_EQ(codeOf([&] { utf8.getDouble(); }), 301);
    EXPECT_EQ(integer.getInteger(), 1);
    EXPECT_EQ(codeOf([&] { integer.getBoolean(); }), 301);
    EXPECT_EQ(codeOf([&] { integer.getDouble(); }), 301);
    EXPECT_TRUE(boolean.getBoolean());
    EXPECT_EQ(codeOf([&] { boolean.getInteger(); }), 301);
    EXPECT_EQ(real.getDouble(), 1.0);
    EXPECT_EQ(codeOf([&] { real.getInteger(); }), 301);

    // Every type keeps the text it was given.
    EXPECT_EQ(boolean.getText(), "yes");
    EXPECT_EQ(ConfigEntry("0x10", kInteger).getText(), "0x10");
}

TEST(ConfigEntryTypes, MakingFromTextChecksUtf8AndReadsTheValueOnce) {
    // 0xC3 opens a two-byte sequence that 0x41 cannot continue, and 0xFF does not occur in UTF-8
    // at all. Typed entries are read during construction, so a bad value fails here and not at the
    // first getter. An unknown type number is a different kind of error, a std::runtime_error.
    EXPECT_EQ(codeOf([] { ConfigEntry("\xC3\x41", kUntypedText); }), 302);
    EXPECT_EQ(codeOf([] { ConfigEntry("\xFF", kUtf8Text); }), 302);
    EXPECT_EQ(codeOf([] { ConfigEntry("abc", kInteger); }), 302);
    EXPECT_EQ(codeOf([] { ConfigEntry("maybe", kBoolean); }), 302);
    EXPECT_EQ(codeOf([] { ConfigEntry("x", kDouble); }), 302);
    EXPECT_EQ(ConfigEntry("\xC3\xA9", kUtf8Text).getText(), "\xC3\xA9");
    EXPECT_THROW(ConfigEntry("1", 105), std::runtime_error);
    EXPECT_THROW(ConfigEntry("1", 99), std::runtime_error);
}

TEST(ConfigEntryTypes, ValuesWithoutTextGetTheirDefaultRendering) {
    EXPECT_EQ(ConfigEntry(int32_t{-42}).getText(), "-42");
    EXPECT_EQ(ConfigEntry(true).getText(), "true");
    EXPECT_EQ(ConfigEntry(false).getText(), "false");
    // Doubles are shown with six significant digits, so the text may hold less than the value.
    EXPECT_EQ(ConfigEntry(3.14159265).getText(), "3.14159");
    const std::string text = "0x10";
    // When a text comes with the value, getText returns it unchanged, which keeps the user's
    // notation 0x10 for the number 16. That text must still be valid UTF-8: a lone 0x80 gives 302.
    const ConfigEntry withText(int32_t{16}, &text);
    EXPECT_EQ(withText.getText(), "0x10");
    EXPECT_EQ(withText.getInteger(), 16);
    const std::string invalid = "\x80";
    EXPECT_EQ(codeOf([&] { ConfigEntry(int32_t{1}, &invalid); }), 302);
}

} // namespace
