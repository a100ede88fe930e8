// The machine's text converters: UTF-8, the ANSI code page (UTF-8 or Windows-1252) and UTF-16, the
// terminating zero, and the code page calls built on the same conversion.
#include "TestMachine.h"
#include "Windows.h"

#include <string>

namespace {

using namespace std::string_literals;

// Runs tables of texts through the converters in both directions and through the Windows code page
// calls, which must agree with them. Each row sets the machine's ANSI code page first and is then
// converted leniently and strictly. Lenient conversion replaces what is malformed, while strict
// conversion fails with an error code. The last test covers terminating zeros and empty text.
class WinCodePageTest : public wpxtest::MachineTest {};

struct ToUtf16Case {
    const char *name;
    const char *ansiCodePage;
    // A string object instead of a pointer, so that a row can carry a zero inside its text.
    std::string bytes;
    std::u16string utf16; // what the lenient converter gives
    bool wellFormed;      // whether the strict call accepts it
};

// In the malformed rows each offending byte gives its own U+FFFD: the cut sequence E2 82 gives
// two, the encoded surrogate ED A0 80 three. A good byte after a bad one is kept, as the "(" after
// C3 shows. In code page 1252 the unassigned byte 81 passes through as U+0081 and counts as well
// formed.
const ToUtf16Case toUtf16Cases[] = {
    {"ascii", "65001", "abc", u"abc", true},
    {"embedded zero", "65001", "a\0b"s, u"a\0b"s, true},
    {"two-byte", "65001", "\xC3\xA9", u"\u00E9", true},
    {"four-byte as a surrogate pair", "65001", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
    {"stray continuation byte", "65001", "a\x80z", u"a\uFFFDz", false},
    {"lead byte without its continuation", "65001", "\xC3(", u"\uFFFD(", false},
    {"cut at the end", "65001", "\xE2\x82", u"\uFFFD\uFFFD", false},
    {"overlong form", "65001", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    {"encoded surrogate", "65001", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"beyond U+10FFFF", "65001", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"1252 euro sign", "1252", "\x80", u"\u20AC", true},
    {"1252 unassigned byte", "1252", "\x81", u"\u0081", true},
    {"1252 latin-1 byte", "1252", "\xE9", u"\u00E9", true},
    {"1252 embedded zero", "1252", "x\0y"s, u"x\0y"s, true},
};

TEST_F(WinCodePageTest, AnsiTextBecomesUtf16) {
    for (const ToUtf16Case &c : toUtf16Cases) {
        SCOPED_TRACE(c.name);
        // Must come before the conversions, since both the ANSI converter and CP_ACP follow this
        // setting.
        machine().reprofile({{"AnsiCodePage", c.ansiCodePage}});
        EXPECT_EQ(c.utf16, wpx::ansiToUtf16(c.bytes));
        // The UTF-8 converter does not follow the ANSI code page, so it can be compared only in
        // rows where that page is UTF-8.
        if (std::string(c.ansiCodePage) == "65001") {
            EXPECT_EQ(c.utf16, wpx::utf8ToUtf16Lenient(c.bytes));
        }

        char16_t out[16] = {};
        const int length = static_cast<int>(c.bytes.size());
        // With an explicit length the count returned covers the text alone, without a terminating
        // zero.
        EXPECT_EQ(static_cast<int>(c.utf16.size()),
                  MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), length, out, 16));
        // Built from the length and not from the first zero, so rows with an embedded zero are
        // compared in full.
        EXPECT_EQ(c.utf16, std::u16string(out, c.utf16.size()));
        SetLastError(wpxtest::kLastErrorSentinel);
        const int strict = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, c.bytes.data(), length, out, 16);
        EXPECT_EQ(c.wellFormed ? static_cast<int>(c.utf16.size()) : 0, strict);
        // 1113 is ERROR_NO_UNICODE_TRANSLATION. A success must leave the last error untouched, so
        // the sentinel is expected there.
        EXPECT_EQ(c.wellFormed ? wpxtest::kLastErrorSentinel : 1113u, GetLastError());
    }
}

struct FromUtf16Case {
    const char *name;
    const char *ansiCodePage;
    std::u16string utf16;
    std::string bytes; // what the lenient converter gives
    bool wellFormed;   // whether the strict call accepts it
};

// A lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD. In code page 1252 it becomes "?",
// as does any character the page lacks, but only the lone surrogate counts as malformed for the
// strict call. A surrogate pair is one character and gives a single "?".
const FromUtf16Case fromUtf16Cases[] = {
    {"ascii", "65001", u"abc", "abc", true},
    {"embedded zero", "65001", u"a\0b"s, "a\0b"s, true},
    {"surrogate pair", "65001", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
    {"lone high surrogate", "65001",
     u"\xD800"
     u"a",
     "\xEF\xBF\xBD"s + "a", false},
    {"lone low surrogate", "65001", u"a\xDC00", "a\xEF\xBF\xBD", false},
    {"high surrogate at the end", "65001", u"a\xD83D", "a\xEF\xBF\xBD", false},
    {"1252 euro sign", "1252", u"\u20AC", "\x80", true},
    {"1252 lacks the character", "1252", u"\u0100", "?", true},
    {"1252 surrogate pair is one character", "1252", u"\xD83D\xDE00", "?", true},
    {"1252 lone surrogate", "1252", u"\xDC00", "?", false},
};

TEST_F(WinCodePageTest, Utf16BecomesAnsiText) {
    for (const FromUtf16Case &c : fromUtf16Cases) {
        SCOPED_TRACE(c.name);
        machine().reprofile({{"AnsiCodePage", c.ansiCodePage}});
        EXPECT_EQ(c.bytes, wpx::utf16ToAnsi(c.utf16));
        if (std::string(c.ansiCodePage) == "65001") {
            EXPECT_EQ(c.bytes, wpx::utf16ToUtf8Lenient(c.utf16));
        }

        char out[16] = {};
        const int length = static_cast<int>(c.utf16.size());
        EXPECT_EQ(static_cast<int>(c.bytes.size()),
                  WideCharToMultiByte(CP_ACP, 0, c.utf16.data(), length, out, 16, nullptr, nullptr));
        EXPECT_EQ(c.bytes, std::string(out, c.bytes.size()));
        SetLastError(wpxtest::kLastErrorSentinel);
        // The strict flag rejects malformed UTF-16 only; a character that 1252 lacks still
        // succeeds here as "?".
        const int strict = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, c.utf16.data(), length, out, 16,
                                               nullptr, nullptr);
        EXPECT_EQ(c.wellFormed ? static_cast<int>(c.bytes.size()) : 0, strict);
        EXPECT_EQ(c.wellFormed ? wpxtest::kLastErrorSentinel : 1113u, GetLastError());
    }
}

// The converters return no terminating zero and read a pointer up to its first zero; the calls
// count the terminating zero when given -1 for the length, and fail on an empty text.
TEST_F(WinCodePageTest, TerminatingZero) {
    const char bytes[] = "ab\0cd";
    const char16_t wide[] = u"ab\0cd";
    EXPECT_EQ(u"ab", wpx::ansiToUtf16(bytes));
    // The explicit length 5 covers a, b, the zero, c and d, so the text goes on past the zero.
    EXPECT_EQ(u"ab\0cd"s, wpx::ansiToUtf16(std::string(bytes, 5)));
    EXPECT_EQ("ab", wpx::utf16ToAnsi(wide));
    EXPECT_EQ("ab\0cd"s, wpx::utf16ToAnsi(std::u16string(wide, 5)));
    EXPECT_EQ(u"ab", wpx::utf8ToUtf16Lenient(bytes));
    EXPECT_EQ("ab", wpx::utf16ToUtf8Lenient(wide));

    SetLastError(wpxtest::kLastErrorSentinel);
    // The converters accept an empty text and leave the last error alone, unlike the calls at the
    // end of this test.
    EXPECT_EQ(u"", wpx::ansiToUtf16(""));
    EXPECT_EQ("", wpx::utf16ToAnsi(u""));
    EXPECT_EQ(wpxtest::kLastErrorSentinel, GetLastError());

    // An output size of 0 asks for the length needed. With -1 the text ends at its first zero,
    // which is counted: a, b and the zero make 3.
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, bytes, -1, nullptr, 0));
    EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, bytes, 0, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

} // namespace
