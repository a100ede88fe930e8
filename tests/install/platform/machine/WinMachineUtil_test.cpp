// The machine's shared helpers: ASCII case folding, trimming and base64, each the one the platform's
// units use.
#include "WinMachineUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(WinMachineUtilTest, CaseFoldingChangesOnlyAsciiLetters) {
    // Bytes of UTF-8 text (É, ß) and the characters between the two cases ('[', '_', '`') stay.
    const std::string mixed = "Setup_[X]`z\xC3\x89\xC3\x9F";
    EXPECT_EQ("setup_[x]`z\xC3\x89\xC3\x9F", wpx::asciiLower(mixed));
    EXPECT_EQ("SETUP_[X]`Z\xC3\x89\xC3\x9F", wpx::asciiUpper(mixed));
    EXPECT_EQ(u"http:\u00C9x", wpx::asciiLower(std::u16string(u"HTTP:\u00C9X")));
    EXPECT_EQ('a', wpx::asciiLower('A'));
    EXPECT_EQ('\xC9', wpx::asciiLower('\xC9'));
}

TEST(WinMachineUtilTest, TrimmedDropsTheGivenBlanksAtEitherEnd) {
    struct Case {
        std::string text;
        const char *blanks;
        std::string expected;
    };
    const Case cases[] = {
        {" \tKey = value\r\n", " \t\r\n", "Key = value"},
        {"\r\n \t", " \t\r\n", ""},
        {"", " \t\r\n", ""},
        {" en-US\r", " \t", "en-US\r"}, // the profile lists' blanks are spaces and tabs only
        {"a b", " \t", "a b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, wpx::trimmed(c.text, c.blanks)) << '"' << c.text << '"';
    EXPECT_EQ("x", wpx::trimmed(" x\n"));
}

TEST(WinMachineUtilTest, Base64RoundTripsEveryTailLength) {
    const std::string bytes("\x00\xFF\x10"
                            "ab\xFB\xEF",
                            7);
    const char *encoded[] = {"", "AA==", "AP8=", "AP8Q", "AP8QYQ==", "AP8QYWI=", "AP8QYWL7", "AP8QYWL77w=="};
    for (size_t size = 0; size <= bytes.size(); ++size) {
        const std::string part = bytes.substr(0, size);
        EXPECT_EQ(encoded[size], wpx::base64Encode(part));
        if (size > 0) {
            EXPECT_EQ(part, wpx::base64Decode(encoded[size], true)) << encoded[size];
        }
        EXPECT_EQ(part, wpx::base64Decode(encoded[size], false)) << encoded[size];
    }
}

TEST(WinMachineUtilTest, StrictBase64RefusesWhatLenientPassesOver) {
    struct Case {
        const char *text;
        std::optional<std::string> strict;
        std::string lenient;
    };
    const Case cases[] = {
        {"YWJj\r\nZA==", "abcd", "abcd"},        // line breaks are passed over by both
        {"YW*Jj", std::nullopt, "abc"},          // a character outside the alphabet
        {"YQ==YQ==", std::nullopt, "a\x06\x10"}, // padding inside the text: the bits run on
        {"YWJ", std::nullopt, "ab"},             // not whole groups of four
        {"Y===", std::nullopt, ""},              // more padding than a group has
        {"", std::nullopt, ""},                  // nothing at all
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.strict, wpx::base64Decode(c.text, true)) << c.text;
        EXPECT_EQ(c.lenient, wpx::base64Decode(c.text, false)) << c.text;
    }
}

} // namespace
