/*
 * Tests text for UTF-8 form and converts between UTF-8 and UTF-16 through the Windows API. The
 * test steps from lead byte to lead byte by bit pattern and raises nothing; each conversion calls
 * the system twice, to measure and then to fill a string of that size.
 */
#include "settings/TextEncoding.h"

#include "WinCodePage.h"
#include "settings/SettingsException.h"

#include <climits>

namespace settings_impl {

namespace {

// Length of the sequence a lead byte starts, or 0 when the byte cannot start one.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    if ((lead & 0xFC) == 0xF8)
        return 5;
    if ((lead & 0xFE) == 0xFC)
        return 6;
    return 0; // a continuation byte, 0xFE or 0xFF
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

size_t findInvalidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t length = sequenceLength(static_cast<unsigned char>(text[pos]));
        // A sequence cut off by the end is reported at its lead byte: in the bytes 61 C3, the C3
        // needs two bytes, one is left, and the result is 1.
        if (length == 0 || length > text.size() - pos)
            return pos;
        for (size_t i = 1; i < length; ++i)
            if (!isContinuation(static_cast<unsigned char>(text[pos + i])))
                return pos;
        pos += length;
    }
    return pos;
}

// Stricter than findInvalidUtf8: the bytes C0 80 pass that test, but MB_ERR_INVALID_CHARS makes
// the system refuse them, which ends in 200.
std::u16string utf8ToUtf16(std::string_view text) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    if (text.size() > INT_MAX)
        throw settings::Exception(kInternalError);
    const int length = static_cast<int>(text.size());
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        throw settings::Exception(kInternalError);
    std::u16string wide(static_cast<size_t>(wideLength), u'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideLength) !=
        wideLength)
        throw settings::Exception(kInternalError);
    return wide;
}

std::string utf16ToUtf8(std::u16string_view text) {
    if (text.empty())
        return {};
    // One UTF-16 unit becomes at most three UTF-8 bytes, so this limit keeps the measured length
    // within an int.
    if (text.size() > INT_MAX / 4)
        throw settings::Exception(kInternalError);
    const int length = static_cast<int>(text.size());
    const int narrowLength =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (narrowLength <= 0)
        throw settings::Exception(kInternalError);
    std::string narrow(static_cast<size_t>(narrowLength), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrowLength, nullptr, nullptr) !=
        narrowLength)
        throw settings::Exception(kInternalError);
    return narrow;
}

} // namespace settings_impl
