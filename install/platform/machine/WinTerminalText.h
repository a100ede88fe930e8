// The terminal display's text layout (WinTerminalDisplay.h): what a program's text looks like on a
// terminal, and how it is laid out in a width. Pure functions of the text.
#pragma once

#include <string>
#include <vector>

namespace wpx::terminal {

// One line of text as it is shown: control characters other than tab as ^X, tab as blanks, C1
// controls and bytes that are not UTF-8 as \xHH.
std::string visible(const std::string &text);
// The width of shown text in terminal columns (an East Asian wide character takes two).
int widthOf(const std::string &shownText);
// Text as lines of at most `width` columns: split at its line breaks, made visible, and wrapped at
// blanks, or between characters of East Asian text; no line starts with closing punctuation, the
// long-vowel mark or a small kana; a word is cut only when it is wider than a line.
std::vector<std::string> wrap(const std::string &text, int width);
// Shown text cut to at most `width` columns, never inside a character.
std::string fit(const std::string &shownText, int width);

} // namespace wpx::terminal
