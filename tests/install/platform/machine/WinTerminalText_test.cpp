// The terminal display's text layout: text made visible, its width in columns, and lines wrapped
// and fitted to a width.
#include "WinTerminalText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Text from outside (a server's document, a registry name) reaches the terminal as text only: its
// control characters and malformed bytes are shown, never acted on.
TEST(TerminalDisplayText, ShowsControlCharactersAndMalformedBytesVisibly) {
    struct Case {
        const char *text;
        const char *shown;
    };
    const Case cases[] = {
        {"\x1b]0;owned\x07", "^[]0;owned^G"},             // a title change
        {"\x1b[2J\x1b[H", "^[[2J^[[H"},                   // a screen clear
        {"\x1b]52;c;ZXZpbA==\x07", "^[]52;c;ZXZpbA==^G"}, // a clipboard write
        {"abc\b\b\bxyz\x7f", "abc^H^H^Hxyz^?"},           // backspaces, DEL
        {"a\rb", "a^Mb"},                                 // a lone carriage return
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                   // a C1 control (CSI)
        {"\xff\xfe", "\\xFF\\xFE"},          // bytes that are not UTF-8
        {"\xc0\xaf", "\\xC0\\xAF"},          // an overlong form
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"end\xe3\x81", "end\\xE3\\x81"},    // a sequence cut short
        {"a\tb", "a       b"},               // tab: blanks to the next stop
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe6\x97\xa5\xe6\x9c\xac",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wpx::terminal::visible(c.text), c.shown) << "text \"" << c.text << "\"";
}

// Every line of a screen fits the terminal's width in columns; paragraphs break at blanks, and East
// Asian text between its characters.
TEST(TerminalDisplayText, WrapsWithinTheWidthAtBlanksOrBetweenWideCharacters) {
    struct Case {
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    const std::string ja =
        "\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x83\x88\xe3\x83\xbc\xe3\x83\xab"; // インストール
    const std::string maru = "\xe3\x80\x82";                                        // 。
    const Case cases[] = {
        {"Click Install to accept the license agreement",
         20,
         {"Click Install to", "accept the license", "agreement"}},
        {"Installationsverzeichnis \xc3\xa4ndern", 25, {"Installationsverzeichnis", "\xc3\xa4ndern"}},
        {"a verylongwordthatdoesnotfit", 10, {"a", "verylongwo", "rdthatdoes", "notfit"}},
        {ja + maru, 6, {ja.substr(0, 9), ja.substr(9, 6), ja.substr(15) + maru}}, // 。 never starts a line
        {"Orvik" + ja, 9, {"Orvik" + ja.substr(0, 6), ja.substr(6)}},
        // ー, a small kana and closing punctuation stay with the character before them.
        {ja, 8, {ja.substr(0, 9), ja.substr(9)}},
        {"\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7",
         4,
         {"\u30bb\u30c3", "\u30c8", "\u30a2\u30c3", "\u30d7"}}, // セットアップ
        {"\u30c1\u30e7\u30b3\u304d\u3087\u3046",
         4,
         {"\u30c1\u30e7", "\u30b3", "\u304d\u3087", "\u3046"}}, // チョコきょう
        {ja + ")", 6, {ja.substr(0, 9), ja.substr(9, 6), ja.substr(15) + ")"}},
        {"first\r\nsecond\n\nthird", 40, {"first", "second", "", "third"}},
        {"  indented text here", 12, {"  indented", "text here"}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = wpx::terminal::wrap(c.text, c.width);
        EXPECT_EQ(lines, c.lines) << "text \"" << c.text << "\" at " << c.width;
        for (const std::string &line : lines)
            EXPECT_LE(wpx::terminal::widthOf(line), c.width) << line;
    }
}

// A character takes the columns it takes on a terminal, and a cut to a width never splits one.
TEST(TerminalDisplayText, MeasuresAndFitsByCharacterColumns) {
    struct Case {
        std::string shown;
        int width;       // its width in columns
        int fitTo;       // a width to fit it to
        std::string fit; // what is left of it
    };
    const std::string e = "e\xcc\x81";        // e and a combining acute: one column
    const std::string nichi = "\xe6\x97\xa5"; // 日: two columns
    const Case cases[] = {
        {"abc", 3, 2, "ab"},
        {e + e, 2, 1, e},
        {nichi + nichi + "x", 5, 3, nichi}, // the second wide character does not fit in one column
        {"x" + nichi, 3, 2, "x"},
        {"\xff"
         "a",
         2, 1, "\xff"}, // a byte that is not UTF-8 takes one column
        {"", 0, 5, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(wpx::terminal::widthOf(c.shown), c.width) << c.shown;
        EXPECT_EQ(wpx::terminal::fit(c.shown, c.fitTo), c.fit) << c.shown << " to " << c.fitTo;
    }
}

} // namespace
