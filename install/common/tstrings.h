// Free functions over narrow (UTF-8 or ANSI) and wide (UTF-16) standard strings.
#pragma once

#include <string>
#include <vector>

namespace tstrings {

// printf-style rendering into a string; a null format throws WpxError<std::invalid_argument>.
std::string format(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string trim(const std::string &text, const std::string &characters);
std::string toLower(const std::string &text);
std::string replaceAll(const std::string &text, const std::string &pattern, const std::string &replacement);
// Case is ignored only when ignoreCase is exactly 1.
bool equals(const std::string &a, const std::string &b, int ignoreCase);
std::string intToString(int value);
std::string uintToString(unsigned int value);

// Malformed input throws std::range_error "bad conversion".
std::string wideToUtf8(const std::u16string &text);
std::u16string utf8ToWide(const std::string &text);
// Never fail: what the ANSI code page lacks is substituted by the system.
std::string wideToAnsi(const std::u16string &text);
std::string utf8ToAnsi(const std::string &text);
// ANSI text as UTF-16 (what the code page cannot map becomes U+FFFD); empty for empty input.
std::u16string ansiToWide(const std::string &text);

// Appends the pieces of text between delimiters (empty pieces included) to out.
void split(std::vector<std::string> &out, const std::string &text, const std::string &delimiter);

} // namespace tstrings
