// Code pages: the ANSI code page of the machine (profile key AnsiCodePage: 65001 UTF-8, the default,
// or 1252 Western) and the conversions between it, UTF-8 and UTF-16.
#pragma once

#include "WinTypes.h"

#include <string>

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

// Conversions that never fail: malformed input becomes U+FFFD, as the system's own converters do.
std::u16string utf8ToUtf16Lenient(const std::string &text);
std::string utf16ToUtf8Lenient(const std::u16string &text);

} // namespace wpx
