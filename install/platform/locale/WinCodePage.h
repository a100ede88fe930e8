// Code pages: the ANSI code page of the machine (profile key AnsiCodePage: 65001 UTF-8, the default,
// or 1252 Western) and the conversions between it, UTF-8 and UTF-16.
#pragma once

#include "WinTypes.h"
#include "WinUtf.h"

#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

UINT GetACP();
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

namespace wpx {

// The machine's text converters. Each converts the whole text it is given, zeros inside it included,
// and returns the converted characters without a terminating zero; a zero-terminated pointer passed
// in ends at its first zero. None of them fails or touches the last error.

// ANSI code page text as UTF-16 and back: malformed UTF-8 becomes U+FFFD, a character that
// Windows-1252 lacks becomes '?', an unpaired surrogate U+FFFD (or its '?').
std::u16string ansiToUtf16(std::string_view text);
std::string utf16ToAnsi(std::u16string_view text);

// UTF-8 and UTF-16: utf8ToUtf16Lenient and utf16ToUtf8Lenient (WinUtf.h).

} // namespace wpx
