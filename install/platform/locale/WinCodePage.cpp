/*
 * Converts text between UTF-16 and either UTF-8 or Windows-1252. Both API functions check their
 * arguments, turn the CP_ACP and CP_OEMCP aliases into a real page with resolve, convert the whole
 * text into a temporary string with decode or encode, and let store copy it or report its length.
 * The strict flag decides whether bad input ends the conversion or is replaced. The wpx helpers
 * convert without it, for the machine's own page.
 */
#include "WinCodePage.h"
#include "WinError.h"
#include "WinMachine.h"

#include <cstring>
#include <optional>

namespace {

// Windows-1252 has no byte for this code point, so in encode an unpaired surrogate ends up as the
// default character.
constexpr char32_t replacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones.
const char16_t cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0};

// Both aliases give the same page; there is no separate OEM code page here.
UINT resolve(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP ? GetACP() : codePage;
}

// Bytes of UTF-8 or Windows-1252 as UTF-16; a malformed UTF-8 sequence becomes U+FFFD, or with
// strict set ends the conversion with nothing.
std::optional<std::u16string> decode(UINT page, std::string_view text, bool strict) {
    if (page == CP_UTF8)
        return wpx::utf8ToUtf16(text, strict);
    std::u16string out;
    for (unsigned char b : text) {
        char16_t c = b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : b;
        // Byte 0x80 becomes U+20AC through the table, while the unassigned 0x81 finds a 0 there
        // and stays U+0081. A zero byte also takes this branch and stays zero.
        out.push_back(c == 0 ? static_cast<char16_t>(b) : c);
    }
    return out;
}

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int cp1252Byte(char32_t cp) {
    // These ranges have the same value in both sets, so 0xE9 maps to itself. Only 0x80 to 0x9F
    // need the table, where U+20AC is found at index 0 and gives 0x80.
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
    // The default character and usedDefault play no part for UTF-8, which can represent each code
    // point.
    if (page == CP_UTF8)
        return wpx::utf16ToUtf8(text, strict);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::optional<char32_t> decoded = wpx::utf16CodePoint(text, i);
        if (!decoded && strict)
            return std::nullopt;
        const char32_t cp = decoded.value_or(replacement);
        int byte = cp1252Byte(cp);
        if (byte < 0) {
            // Only the first byte of the default string is used. The cast keeps a byte of 0x80 or
            // above from turning negative.
            byte = defaultChar ? static_cast<unsigned char>(*defaultChar) : '?';
            if (usedDefault)
                *usedDefault = TRUE;
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

// Sizes count characters, not bytes, hence the multiplication for memcpy. A room of 0 asks for the
// needed size and leaves `out` alone. No terminator is added: the result ends in zero only if the
// converted text did.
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
    // Any configured value other than 1252 counts as UTF-8, so callers see just these two pages.
    return page == 1252 ? 1252 : CP_UTF8;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means zero-terminated text, and the terminator is converted too: "ab" with
    // -1 gives 3 characters, with 2 it gives 2 and no zero at the end.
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
        // Counts the terminator as well, so that the output is terminated.
        ++size;
    }
    // encode only ever sets this to TRUE, so it has to be cleared first.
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
    // Dereferenced without a check: this relies on a conversion that is not strict giving a value,
    // as the Windows-1252 branch does for any input.
    return *decode(GetACP(), text, false);
}

std::string utf16ToAnsi(std::u16string_view text) {
    return *encode(GetACP(), text, false, nullptr, nullptr);
}

} // namespace wpx
