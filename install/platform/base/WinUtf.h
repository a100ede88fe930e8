// UTF-8 and UTF-16, the one pair of converters below the code pages (WinCodePage.h builds on them).
// Each converts the whole text it is given, zeros inside it included, and returns the converted
// characters without a terminating zero. None of them touches the last error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wpx {

// Decodes the UTF-8 sequence at text[i] into `cp` and moves i past it. A malformed sequence (a cut
// one, an overlong form, a surrogate, beyond U+10FFFF) gives false and moves i on by one byte.
bool decodeUtf8(std::string_view text, size_t &i, char32_t &cp);

// A malformed UTF-8 sequence or an unpaired surrogate becomes U+FFFD, or with strict set ends the
// conversion with nothing.
std::optional<std::u16string> utf8ToUtf16(std::string_view text, bool strict);
std::optional<std::string> utf16ToUtf8(std::u16string_view text, bool strict);

// The character at text[i], i moved onto the second half of a surrogate pair; null for an unpaired
// surrogate.
std::optional<char32_t> utf16CodePoint(std::u16string_view text, size_t &i);

// UTF-8 and UTF-16: malformed input becomes U+FFFD, as the system's own converters do.
std::u16string utf8ToUtf16Lenient(std::string_view text);
std::string utf16ToUtf8Lenient(std::u16string_view text);

} // namespace wpx
