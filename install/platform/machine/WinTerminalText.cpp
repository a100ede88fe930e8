// The terminal display's text layout: UTF-8 decoded by the one decoder of base/, the columns a
// character takes, text made visible, and lines wrapped and fitted to a width. Pure: it touches no
// terminal and no state.
#include "WinTerminalText.h"

#include "WinUtf.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One decoded character of UTF-8 text: its code point and length; length 0 for a byte that does not
// start a well-formed sequence (an overlong form, a surrogate, a cut sequence...).
struct Decoded {
    char32_t code = 0;
    size_t length = 0;
};

Decoded decode(const std::string &text, size_t at) {
    size_t next = at;
    char32_t code = 0;
    if (!wpx::decodeUtf8(text, next, code))
        return {};
    return {code, next - at};
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

int columnsOf(char32_t c) {
    return isZeroWidth(c) ? 0 : isWide(c) ? 2 : 1;
}

// What no line starts with: punctuation that closes a phrase, the long-vowel mark and the small kana
// of Japanese, the iteration marks.
bool closesPhrase(char32_t c) {
    if ((c >= 0x3041 && c <= 0x3049 && c % 2 == 1) || c == 0x3063 || c == 0x3083 || c == 0x3085 ||
        c == 0x3087 || c == 0x308E || c == 0x3095 || c == 0x3096) // ぁぃぅぇぉ っ ゃゅょ ゎ ゕゖ
        return true;
    if ((c >= 0x30A1 && c <= 0x30A9 && c % 2 == 1) || c == 0x30C3 || c == 0x30E3 || c == 0x30E5 ||
        c == 0x30E7 || c == 0x30EE || c == 0x30F5 || c == 0x30F6) // ァィゥェォ ッ ャュョ ヮ ヵヶ
        return true;
    if ((c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF67 && c <= 0xFF70)) // ㇰ..ㇿ, halfwidth ｧ..ｯ ｰ
        return true;
    switch (c) {
    case ')':
    case ']':
    case '}':
    case ',':
    case '.':
    case ':':
    case ';':
    case '!':
    case '?':
    case '%':
    case 0x3005: // 々
    case 0x303B: // 〻
    case 0x309D: // ゝ
    case 0x309E: // ゞ
    case 0x30FB: // ・
    case 0x30FC: // ー
    case 0x30FD: // ヽ
    case 0x30FE: // ヾ
    case 0x3009: // 〉
    case 0x300B: // 》
    case 0x3015: // 〕
    case 0x3017: // 〗
    case 0x3019: // 〙
    case 0x301F: // 〟
    case 0xFF5D: // ｝
    case 0xFF3D: // ］
    case 0xFF60: // ｠
    case 0xFF61: // ｡
    case 0xFF63: // ｣
    case 0xFF64: // ､
    case 0x3001: // 、
    case 0x3002: // 。
    case 0x300D: // 」
    case 0x300F: // 』
    case 0x3011: // 】
    case 0xFF01: // ！
    case 0xFF09: // ）
    case 0xFF0C: // ，
    case 0xFF0E: // ．
    case 0xFF1A: // ：
    case 0xFF1B: // ；
    case 0xFF1F: // ？
        return true;
    default:
        return false;
    }
}

} // namespace

namespace wpx::terminal {

std::string visible(const std::string &text) {
    std::string out;
    int column = 0;
    char escaped[8];
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\t') {
            const int blanks = 8 - column % 8;
            out.append(static_cast<size_t>(blanks), ' ');
            column += blanks;
            ++at;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            out += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
            column += 2;
            ++at;
            continue;
        }
        const Decoded character = decode(text, at);
        if (character.length == 0 || (character.code >= 0x80 && character.code <= 0x9F)) {
            // A byte that is not UTF-8, or each byte of a C1 control.
            const size_t count = character.length == 0 ? 1 : character.length;
            for (size_t i = 0; i < count; ++i) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at + i]));
                out += escaped;
                column += 4;
            }
            at += count;
            continue;
        }
        out.append(text, at, character.length);
        column += columnsOf(character.code);
        at += character.length;
    }
    return out;
}

int widthOf(const std::string &shownText) {
    int width = 0;
    for (size_t at = 0; at < shownText.size();) {
        const Decoded character = decode(shownText, at);
        width += character.length == 0 ? 1 : columnsOf(character.code);
        at += std::max<size_t>(character.length, 1);
    }
    return width;
}

std::string fit(const std::string &shownText, int width) {
    int used = 0;
    size_t at = 0;
    while (at < shownText.size()) {
        const Decoded character = decode(shownText, at);
        const size_t length = std::max<size_t>(character.length, 1);
        const int columns = character.length == 0 ? 1 : columnsOf(character.code);
        if (used + columns > width)
            break;
        used += columns;
        at += length;
    }
    return shownText.substr(0, at);
}

std::vector<std::string> wrap(const std::string &text, int width) {
    width = std::max(width, 2);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        size_t cut = end;
        if (cut > start && text[cut - 1] == '\r')
            --cut; // a CRLF line break
        const std::string paragraph = visible(text.substr(start, cut - start));

        // Units that stay together: a run of narrow characters other than blanks (a word), or one
        // wide character (with the closing punctuation after it); `blankBefore` says whether blanks
        // separate a unit from the one before (a line may break there, or between wide characters).
        struct Unit {
            std::string text;
            int width = 0;
            int blanksBefore = 0; // the blanks between it and the unit before, kept within a line
            bool wide = false;
        };
        std::vector<Unit> units;
        std::string leading; // blanks that start the paragraph (its own indentation) are kept
        int blanks = 0;
        bool atStart = true;
        for (size_t at = 0; at < paragraph.size();) {
            const Decoded character = decode(paragraph, at);
            const size_t length = std::max<size_t>(character.length, 1);
            const std::string piece = paragraph.substr(at, length);
            const int columns = character.length == 0 ? 1 : columnsOf(character.code);
            at += length;
            if (piece == " ") {
                if (atStart)
                    leading += ' ';
                else
                    ++blanks;
                continue;
            }
            const bool blank = blanks > 0;
            const bool wide = columns == 2;
            const bool glued = !blank && !units.empty() && (closesPhrase(character.code) || columns == 0);
            if (glued || (!blank && !units.empty() && !wide && !units.back().wide)) {
                units.back().text += piece;
                units.back().width += columns;
                units.back().wide =
                    units.back().wide && (wide || columns == 0 || closesPhrase(character.code));
            } else {
                units.push_back({piece, columns, blanks, wide});
            }
            blanks = 0;
            atStart = false;
        }

        std::string line = fit(leading, width - 1);
        int used = widthOf(line);
        bool lineHasUnit = false;
        for (Unit &unit : units) {
            const int gap = lineHasUnit ? unit.blanksBefore : 0;
            if (lineHasUnit && used + gap + unit.width > width) {
                lines.push_back(line);
                line.clear();
                used = 0;
                lineHasUnit = false;
            }
            if (lineHasUnit && gap > 0) {
                line.append(static_cast<size_t>(gap), ' ');
                used += gap;
            }
            // A word wider than a whole line is cut where the line ends.
            while (used + unit.width > width) {
                const std::string head = fit(unit.text, width - used);
                if (head.empty() && used > 0) {
                    lines.push_back(line);
                    line.clear();
                    used = 0;
                    continue;
                }
                const std::string piece = head.empty() ? unit.text.substr(0, 1) : head;
                lines.push_back(line + piece);
                unit.text.erase(0, piece.size());
                unit.width = widthOf(unit.text);
                line.clear();
                used = 0;
            }
            line += unit.text;
            used += unit.width;
            lineHasUnit = true;
        }
        lines.push_back(line);
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace wpx::terminal
