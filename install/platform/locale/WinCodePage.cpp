#include "WinCodePage.h"
#include "WinError.h"
#include "WinMachine.h"

#include <cstring>
#include <optional>

namespace {

constexpr char32_t replacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones.
const char16_t cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0};

// Decodes one UTF-8 sequence at text[i]; returns false (and advances by one byte) when malformed.
bool decodeUtf8(const unsigned char *text, size_t size, size_t &i, char32_t &cp) {
    unsigned char lead = text[i];
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (length == 0 || i + length > size) {
        ++i;
        return false;
    }
    cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k < length; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += length;
    return true;
}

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

UINT resolve(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP ? GetACP() : codePage;
}

// Bytes of UTF-8 or Windows-1252 as UTF-16; a malformed UTF-8 sequence becomes U+FFFD, or with
// strict set ends the conversion with nothing.
std::optional<std::u16string> decode(UINT page, std::string_view text, bool strict) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    std::u16string out;
    if (page == CP_UTF8) {
        for (size_t i = 0; i < text.size();) {
            char32_t cp = 0;
            if (!decodeUtf8(bytes, text.size(), i, cp)) {
                if (strict)
                    return std::nullopt;
                cp = replacement;
            }
            appendUtf16(out, cp);
        }
        return out;
    }
    for (unsigned char b : text) {
        char16_t c = b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : b;
        out.push_back(c == 0 ? static_cast<char16_t>(b) : c);
    }
    return out;
}

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int cp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (cp1252High[k] != 0 && cp1252High[k] == cp)
            return 0x80 + k;
    return -1;
}

// UTF-16 as UTF-8 or (any other page) Windows-1252 bytes. An unpaired surrogate becomes U+FFFD, or
// with strict set ends the conversion with nothing; a character that Windows-1252 lacks becomes the
// default character ('?' when none is given) and sets *usedDefault.
std::optional<std::string> encode(UINT page, std::u16string_view text, bool strict, LPCSTR defaultChar,
                                  LPBOOL usedDefault) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict)
                return std::nullopt;
            cp = replacement;
        }
        if (page == CP_UTF8) {
            appendUtf8(out, cp);
            continue;
        }
        int byte = cp1252Byte(cp);
        if (byte < 0) {
            byte = defaultChar ? static_cast<unsigned char>(*defaultChar) : '?';
            if (usedDefault)
                *usedDefault = TRUE;
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

template <class Char> int store(const std::basic_string<Char> &text, Char *out, int room) {
    if (room == 0)
        return static_cast<int>(text.size());
    if (static_cast<size_t>(room) < text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.data(), text.size() * sizeof(Char));
    return static_cast<int>(text.size());
}

} // namespace

UINT GetACP() {
    long page = wpx::profileInt("AnsiCodePage", CP_UTF8);
    return page == 1252 ? 1252 : CP_UTF8;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t size = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    UINT page = resolve(CodePage);
    if (page != CP_UTF8 && page != 1252) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::u16string> out =
        decode(page, std::string_view(lpMultiByteStr, size), (dwFlags & MB_ERR_INVALID_CHARS) != 0);
    if (!out) {
        SetLastError(1113); // ERROR_NO_UNICODE_TRANSLATION
        return 0;
    }
    return store(*out, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t size = cchWideChar;
    if (cchWideChar < 0) {
        size = 0;
        while (lpWideCharStr[size] != 0)
            ++size;
        ++size;
    }
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;
    std::optional<std::string> out =
        encode(resolve(CodePage), std::u16string_view(lpWideCharStr, size),
               (dwFlags & WC_ERR_INVALID_CHARS) != 0, lpDefaultChar, lpUsedDefaultChar);
    if (!out) {
        SetLastError(1113);
        return 0;
    }
    return store(*out, lpMultiByteStr, cbMultiByte);
}

namespace wpx {

std::u16string ansiToUtf16(std::string_view text) {
    return *decode(GetACP(), text, false);
}

std::string utf16ToAnsi(std::u16string_view text) {
    return *encode(GetACP(), text, false, nullptr, nullptr);
}

std::u16string utf8ToUtf16Lenient(std::string_view text) {
    return *decode(CP_UTF8, text, false);
}

std::string utf16ToUtf8Lenient(std::u16string_view text) {
    return *encode(CP_UTF8, text, false, nullptr, nullptr);
}

} // namespace wpx
