/*
 * Converts between UTF-8 and UTF-16 one code point at a time. A decoder reads the code point at
 * index i and reports malformed input, the loop around it substitutes U+FFFD or gives up, and an
 * append helper writes the other encoding. Both decoders read text[i] unchecked, so i must lie
 * inside the text.
 */
#include "WinUtf.h"

namespace {

constexpr char32_t replacement = 0xFFFD;

// cp must not exceed 0x10FFFF. From 0x10000 up, the subtraction leaves 20 bits that are split into
// two halves: U+1F600 gives 0xF600, then 0xD83D and 0xDE00.
void appendUtf16(std::u16string &out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

namespace wpx {

bool decodeUtf8(std::string_view chars, size_t &i, char32_t &cp) {
    const auto *text = reinterpret_cast<const unsigned char *>(chars.data());
    const size_t size = chars.size();
    unsigned char lead = text[i];
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Checked before the continuation bytes are read, so the loop below stays inside the text.
    if (length == 0 || i + length > size) {
        ++i;
        return false;
    }
    cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k < length; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) {
            // Moving on by one byte lets the bytes after a bad lead be tried again: E2 82 41 gives
            // two errors and then 'A'.
            ++i;
            return false;
        }
        cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The smallest value each length may encode catches overlong forms: C0 80 decodes to 0, below
    // the 0x80 that two bytes require.
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += length;
    return true;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view text, bool strict) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!decodeUtf8(text, i, cp)) {
            if (strict)
                return std::nullopt;
            cp = replacement;
        }
        appendUtf16(out, cp);
    }
    return out;
}

std::optional<char32_t> utf16CodePoint(std::u16string_view text, size_t &i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
        // Stops on the low half, because the ++i of the loop in utf16ToUtf8 steps past it.
        ++i;
        return 0x10000 + ((unit - 0xD800) << 10) + (text[i] - 0xDC00);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return std::nullopt;
    return unit;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view text, bool strict) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::optional<char32_t> decoded = utf16CodePoint(text, i);
        if (!decoded && strict)
            return std::nullopt;
        const char32_t cp = decoded.value_or(replacement);
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16Lenient(std::string_view text) {
    // Without strict the converter always returns a value, so there is one to dereference.
    return *utf8ToUtf16(text, false);
}

std::string utf16ToUtf8Lenient(std::u16string_view text) {
    return *utf16ToUtf8(text, false);
}

} // namespace wpx
