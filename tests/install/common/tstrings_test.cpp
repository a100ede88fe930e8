/*
 * Checks the tstrings helpers by giving them literal input and comparing the whole result, so a
 * changed rule shows up as a differing string. Failures are checked by exception type and text.
 * Apart from the ANSI conversions the results are expected to be the same on any machine; those
 * conversions depend on the code page of the test machine, which the last test changes halfway, so
 * the order of its statements matters.
 */
#include "CommonTest.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <stdexcept>

namespace {

class TstringsTest : public CommonTest {};

TEST_F(TstringsTest, FormatRendersWholeTextsPastTheFirstBuffer) {
    const std::string longText(1000, 'x');
    EXPECT_EQ(longText, tstrings::format("%s", longText.c_str()));
    // Several arguments after a long one: each re-rendering must start from the first argument again.
    EXPECT_EQ("7:" + longText + ":-3:abc:2.50",
              tstrings::format("%d:%s:%d:%s:%.2f", 7, longText.c_str(), -3, "abc", 2.5));
    EXPECT_EQ("no conversions", tstrings::format("no conversions"));
    // With the closing zero, 255 characters take 256 bytes and 256 characters take 257, so the
    // pair catches an off-by-one at a buffer of 256.
    EXPECT_EQ(std::string(255, 'y'), tstrings::format("%s", std::string(255, 'y').c_str()));
    EXPECT_EQ(std::string(256, 'y'), tstrings::format("%s", std::string(256, 'y').c_str()));
}

TEST_F(TstringsTest, FormatOfNullThrowsDecoratedInvalidArgument) {
    const char *noFormat = nullptr;
    try {
        tstrings::format(noFormat);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        std::string text = e.what();
        // Position 0 means the text starts with the source file name. The number between the
        // parentheses is not compared, so moving the throwing statement does not break the test.
        EXPECT_EQ(0u, text.find("tstrings.cpp(")) << text;
        EXPECT_NE(std::string::npos, text.find(") at tstrings::format(): Destination buffer can't be NULL"))
            << text;
    }
}

TEST_F(TstringsTest, TrimReplaceSplitEqualsAndNumbers) {
    EXPECT_EQ("abc", tstrings::trim("  abc \t", " \t"));
    EXPECT_EQ("", tstrings::trim("    ", " \t"));
    EXPECT_EQ("a b", tstrings::trim("a b", " "));
    EXPECT_EQ("program files 1", tstrings::toLower("Program FILES 1"));

    struct Replace {
        // The first row shows that inserted text is not searched again: each of the three "a"
        // becomes "aa", giving six. An empty pattern leaves the text as it was.
        const char *text, *pattern, *replacement, *result;
    } replaces[] = {{"aaa", "a", "aa", "aaaaaa"},
                    {"aaa", "", "b", "aaa"},
                    {"a.b.c", ".", "\\", "a\\b\\c"},
                    {"abcabc", "bc", "", "aa"},
                    {"xyz", "q", "r", "xyz"}};
    for (const Replace &r : replaces)
        EXPECT_EQ(r.result, tstrings::replaceAll(r.text, r.pattern, r.replacement))
            << r.text << " " << r.pattern;

    // Of the three values tried for the last argument, 1 alone ignores case; 2 compares exactly,
    // as 0 does, so it is not a plain true/false test.
    EXPECT_TRUE(tstrings::equals("Program Files", "PROGRAM FILES", 1));
    EXPECT_FALSE(tstrings::equals("Program Files", "PROGRAM FILES", 0));
    EXPECT_FALSE(tstrings::equals("Program Files", "PROGRAM FILES", 2));
    EXPECT_TRUE(tstrings::equals("same", "same", 0));

    // Empty pieces between, before and after delimiters are kept: "1..8." gives four pieces. An
    // empty text or an empty delimiter gives none at all, not one piece with the whole text.
    struct Split {
        const char *text, *delimiter;
        std::vector<std::string> pieces;
    } splits[] = {{"1.8.0", ".", {"1", "8", "0"}},
                  {"1..8.", ".", {"1", "", "8", ""}},
                  {".a", ".", {"", "a"}},
                  {"", ".", {}},
                  {"abc", "", {}},
                  {"abc", ".", {"abc"}},
                  {"a::b", "::", {"a", "b"}}};
    for (const Split &s : splits) {
        // The vector starts with an element to show that split appends to its output and does not
        // clear it.
        std::vector<std::string> out{"kept"};
        tstrings::split(out, s.text, s.delimiter);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), s.pieces.begin(), s.pieces.end());
        EXPECT_EQ(expected, out) << s.text;
    }

    EXPECT_EQ("-5", tstrings::intToString(-5));
    EXPECT_EQ("0", tstrings::intToString(0));
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negates first would
    // overflow here.
    EXPECT_EQ("-2147483648", tstrings::intToString(INT32_MIN));
    EXPECT_EQ("4294967295", tstrings::uintToString(4294967295u));
}

TEST_F(TstringsTest, UtfConversionsAndTheirFailureText) {
    EXPECT_EQ("\xC3\xA9", tstrings::wideToUtf8(u"\u00E9"));
    EXPECT_EQ("\xF0\x9F\x98\x80", tstrings::wideToUtf8(u"\U0001F600"));
    // The literal is cut before "a" because "a" is a hex digit and would otherwise be taken into
    // the escape \xA9.
    EXPECT_EQ(u"\U0001F600\u00E9a", tstrings::utf8ToWide("\xF0\x9F\x98\x80\xC3\xA9"
                                                         "a"));
    EXPECT_EQ(u"", tstrings::utf8ToWide(""));

    // A high surrogate alone, a low one alone, and a high one followed by something that is not a
    // low one.
    const std::u16string badWide[] = {std::u16string(1, char16_t(0xD800)),
                                      std::u16string(1, char16_t(0xDC00)),
                                      std::u16string{char16_t(0xD800), u'a'}};
    for (const std::u16string &text : badWide) {
        try {
            tstrings::wideToUtf8(text);
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error &e) {
            EXPECT_STREQ("bad conversion", e.what());
        }
    }
    // In order: a sequence cut short, an overlong slash, an encoded surrogate, a value just above
    // U+10FFFF, a byte UTF-8 does not use, and a continuation byte without a lead.
    const std::string badUtf8[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"};
    for (const std::string &text : badUtf8) {
        try {
            tstrings::utf8ToWide(text);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::range_error &e) {
            EXPECT_STREQ("bad conversion", e.what());
        }
    }
}

TEST_F(TstringsTest, AnsiConversionsFollowTheCodePage) {
    EXPECT_EQ("\xC3\xA9", tstrings::wideToAnsi(u"\u00E9")); // UTF-8 machine
    // From here the same letter takes one byte, E9, where the UTF-8 machine above gave two.
    machine().reprofile({{"AnsiCodePage", "1252"}});
    EXPECT_EQ("\xE9\x80", tstrings::wideToAnsi(u"\u00E9\u20AC"));
    EXPECT_EQ("a?", tstrings::utf8ToAnsi("a\xE4\xB8\xAD")); // what the code page lacks is substituted
    EXPECT_EQ("", tstrings::wideToAnsi(u""));
}

} // namespace
