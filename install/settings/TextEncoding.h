// Text encoding of the settings library: every text it keeps is UTF-8; UTF-16 is spoken only to
// the system's wide file functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace settings_impl {

// Position of the first byte that does not start a valid UTF-8 sequence (lead bytes of up to six
// bytes, overlong forms allowed), or text.size() when the whole text is valid.
size_t findInvalidUtf8(std::string_view text);
inline bool isValidUtf8(std::string_view text) {
    return findInvalidUtf8(text) == text.size();
}

// Conversions through the system's UTF-8 code page; a failure (invalid input included) raises
// settings::Exception 200.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace settings_impl
