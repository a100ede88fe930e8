// The user's languages and country, from the profile: UILanguages (preferred UI languages in order,
// names such as de-DE, comma-separated) and Country (a two-letter code such as US, or a country name).
// The first UI language is also the user's and the system's default UI language and the thread
// locale.
#pragma once

#include "WinTypes.h"

using LANGID = WORD;
using LCID = DWORD;
using LCTYPE = DWORD;
using PULONG = ULONG *;
using PZZWSTR = WCHAR *;

#define MUI_LANGUAGE_ID 0x4
#define MUI_LANGUAGE_NAME 0x8
#define MUI_MERGE_SYSTEM_FALLBACK 0x10
#define MUI_MERGE_USER_FALLBACK 0x20

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_SENGCOUNTRY 0x00001002

// The preferred UI languages as a list of texts, each ended by a zero, the list by one more: four
// hexadecimal digits per language (MUI_LANGUAGE_ID) or its name (MUI_LANGUAGE_NAME, the default).
// MUI_MERGE_USER_FALLBACK adds each language's neutral parent (de after de-DE),
// MUI_MERGE_SYSTEM_FALLBACK the system's default UI language and its parent; no language is given
// twice. A null buffer asks for the size (in characters, both final zeros counted); a smaller
// buffer fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetThreadPreferredUILanguages(DWORD dwFlags, PULONG pulNumLanguages, PZZWSTR pwszLanguagesBuffer,
                                   PULONG pcchLanguagesBuffer);
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LCID GetThreadLocale();

// Only LOCALE_SENGCOUNTRY, the English name of the profile's country, for any locale; the number of
// characters written with the zero (cchData 0: needed); ERROR_INSUFFICIENT_BUFFER or
// ERROR_INVALID_FLAGS otherwise.
int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);

namespace wpx {

// The neutral parent of a language id: its primary language (0x0007 for 0x0C07), except for Chinese,
// whose parents are the scripts: Simplified 0x0004 (China, Singapore) and Traditional 0x7C04.
LANGID neutralLanguage(LANGID id);

} // namespace wpx
