/*
 * Builds the error line for standard error and rewrites the bytes a terminal might act on.
 * errorReport joins location and message and passes the whole line through visibleText, which asks
 * multiByteLength whether a byte outside ASCII begins a valid UTF-8 sequence.
 */
#include "RuntimeError.h"

#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence at TEXT[AT] of two or more bytes, or 0 when the bytes
// there are not one (overlong forms and surrogates included).
size_t multiByteLength(const std::string &text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // Leads 0x80 to 0xC1 and those above 0xF4 match no branch and leave length at 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above
        // 0x9F a surrogate. The four-byte limits likewise exclude overlong forms and values above
        // U+10FFFF.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    // The size test comes before byte(1), so a sequence cut off by the end of the text is rejected
    // without reading past it.
    if (length == 0 || at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    return length;
}

void appendEscaped(std::string &out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

} // namespace

std::string visibleText(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            // Adding 0x40 gives the caret letter: escape (0x1B) becomes ^[ and a newline ^J, which
            // keeps the report on one line.
            out += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
            ++at;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
        } else if (const size_t length = multiByteLength(text, at); length == 0) {
            // One byte is consumed, so a valid character right after a broken sequence still
            // appears as itself.
            appendEscaped(out, byte);
            ++at;
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            // a C1 control (U+0080 to U+009F): each of its bytes
            appendEscaped(out, byte);
            appendEscaped(out, static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

std::string errorReport(const RuntimeError &error) {
    return visibleText((error.location().empty() ? std::string() : error.location() + ": ") +
                       "error: " + error.what());
}
