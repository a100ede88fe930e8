/*
 * Answers UI language and country queries from the profile keys UILanguages and Country, not from
 * the host's locale. profileLanguages maps the configured names to ids through a table and gives
 * at least one, which the functions that return its first element depend on. preferredIds adds the
 * fallbacks asked for, and GetThreadPreferredUILanguages writes the result as a list of
 * zero-terminated strings. Nothing is cached here, so each call asks for the profile value again.
 */
#include "WinLocale.h"
#include "WinError.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Pairs a language id with its name. When a specific language is added to the table, its neutral
// parent has to be there too: without a row the parent's name would come out empty, and its lone
// zero would look like the end of the list.
struct Language {
    LANGID id;
    const char *name;
};

// Specific languages the profile may name, and the neutral parents they fall back to.
const Language languages[] = {
    {0x0409, "en-US"}, {0x0809, "en-GB"}, {0x0c09, "en-AU"},   {0x1009, "en-CA"},   {0x0009, "en"},
    {0x0407, "de-DE"}, {0x0c07, "de-AT"}, {0x0807, "de-CH"},   {0x0007, "de"},      {0x0411, "ja-JP"},
    {0x0011, "ja"},    {0x0804, "zh-CN"}, {0x1004, "zh-SG"},   {0x0004, "zh-Hans"}, {0x0404, "zh-TW"},
    {0x0c04, "zh-HK"}, {0x1404, "zh-MO"}, {0x7c04, "zh-Hant"}, {0x0c0a, "es-ES"},   {0x040a, "es-ES_tradnl"},
    {0x080a, "es-MX"}, {0x000a, "es"},    {0x040c, "fr-FR"},   {0x0c0c, "fr-CA"},   {0x000c, "fr"},
    {0x0410, "it-IT"}, {0x0010, "it"},    {0x0412, "ko-KR"},   {0x0012, "ko"},      {0x0416, "pt-BR"},
    {0x0816, "pt-PT"}, {0x0016, "pt"},    {0x041d, "sv-SE"},   {0x001d, "sv"},      {0x0419, "ru-RU"},
    {0x0019, "ru"},    {0x0413, "nl-NL"}, {0x0013, "nl"},      {0x0415, "pl-PL"},   {0x0015, "pl"},
};

const Language *languageByName(const std::string &name) {
    // Case is ignored, so "EN-us" in the profile finds en-US.
    for (const Language &language : languages)
        if (strcasecmp(language.name, name.c_str()) == 0)
            return &language;
    return nullptr;
}

const Language *languageById(LANGID id) {
    for (const Language &language : languages)
        if (language.id == id)
            return &language;
    return nullptr;
}

// The profile's languages that the machine knows, in order; en-US when none is.
std::vector<LANGID> profileLanguages() {
    std::vector<LANGID> ids;
    std::string list = wpx::profileValue("UILanguages", "en-US");
    size_t start = 0;
    // Splits at commas: "de-DE, xx,fr-FR" gives 0x0407 and 0x040c, with the unknown name skipped.
    // The <= lets an empty list or a trailing comma produce one last empty piece, which matches no
    // language.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = wpx::trimmed(
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start), " \t");
        if (const Language *language = languageByName(name))
            ids.push_back(language->id);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Callers use front() without a check, so the list must not be empty.
    if (ids.empty())
        ids.push_back(0x0409);
    return ids;
}

void addOnce(std::vector<LANGID> &ids, LANGID id) {
    // The first occurrence keeps its place, because position in the list is the order of
    // preference.
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

std::vector<LANGID> preferredIds(DWORD flags) {
    std::vector<LANGID> ids;
    // Each neutral parent directly follows its language: "en-US,en-GB" with the user fallback
    // gives 0x0409, 0x0009, 0x0809, and the second 0x0009 is dropped.
    for (LANGID id : profileLanguages()) {
        addOnce(ids, id);
        if (flags & MUI_MERGE_USER_FALLBACK)
            addOnce(ids, wpx::neutralLanguage(id));
    }
    // The system language is the profile's first one and so already in the list; only its neutral
    // parent can be new.
    if (flags & MUI_MERGE_SYSTEM_FALLBACK) {
        LANGID system = GetSystemDefaultUILanguage();
        addOnce(ids, system);
        addOnce(ids, wpx::neutralLanguage(system));
    }
    return ids;
}

struct Country {
    const char *code;
    const char *name;
};

const Country countries[] = {
    {"US", "United States"},
    {"GB", "United Kingdom"},
    {"DE", "Germany"},
    {"AT", "Austria"},
    {"CH", "Switzerland"},
    {"FR", "France"},
    {"IT", "Italy"},
    {"ES", "Spain"},
    {"MX", "Mexico"},
    {"BR", "Brazil"},
    {"PT", "Portugal"},
    {"SE", "Sweden"},
    {"JP", "Japan"},
    {"KR", "Korea"},
    {"CN", "China"},
    {"TW", "Taiwan"},
    {"HK", "Hong Kong S.A.R."},
    {"SG", "Singapore"},
    {"RU", "Russia"},
    {"NL", "Netherlands"},
    {"PL", "Poland"},
    {"CA", "Canada"},
    {"AU", "Australia"},
    {"IN", "India"},
};

std::string countryName() {
    // The code is matched without regard to case or surrounding blanks, so " de " gives "Germany".
    std::string value = wpx::trimmed(wpx::profileValue("Country", "US"), " \t");
    for (const Country &country : countries)
        if (strcasecmp(country.code, value.c_str()) == 0)
            return country.name;
    return value; // a name written out in the profile
}

} // namespace

BOOL GetThreadPreferredUILanguages(DWORD dwFlags, PULONG pulNumLanguages, PZZWSTR pwszLanguagesBuffer,
                                   PULONG pcchLanguagesBuffer) {
    // The two formats exclude each other. With neither flag set, names are returned.
    if (!pcchLanguagesBuffer || ((dwFlags & MUI_LANGUAGE_ID) && (dwFlags & MUI_LANGUAGE_NAME))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string list;
    std::vector<LANGID> ids = preferredIds(dwFlags);
    for (LANGID id : ids) {
        std::string text;
        if (dwFlags & MUI_LANGUAGE_ID) {
            char hex[8];
            // A LANGID has 16 bits, so this gives exactly four digits, such as "0409", without a
            // 0x prefix.
            std::snprintf(hex, sizeof hex, "%04X", id);
            text = hex;
        } else {
            const Language *language = languageById(id);
            text = language ? language->name : "";
        }
        list.append(text.begin(), text.end());
        list.push_back(u'\0');
    }
    // The list ends with a second zero. For en-US and en the size is 6 + 3 + 1 = 10 characters.
    list.push_back(u'\0');
    // Stored before the buffer checks, so the count is also reported for a size query or a buffer
    // that is too small.
    if (pulNumLanguages)
        *pulNumLanguages = static_cast<ULONG>(ids.size());
    if (!pwszLanguagesBuffer) {
        *pcchLanguagesBuffer = static_cast<ULONG>(list.size());
        return TRUE;
    }
    // Nothing is written to a short buffer; the caller gets the needed size and can try again.
    if (*pcchLanguagesBuffer < list.size()) {
        *pcchLanguagesBuffer = static_cast<ULONG>(list.size());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(list.begin(), list.end(), pwszLanguagesBuffer);
    *pcchLanguagesBuffer = static_cast<ULONG>(list.size());
    return TRUE;
}

LANGID GetUserDefaultUILanguage() {
    return profileLanguages().front();
}

LANGID GetSystemDefaultUILanguage() {
    return profileLanguages().front();
}

LCID GetThreadLocale() {
    // The language id widens to a locale id whose upper 16 bits are 0, which selects the default
    // sort order.
    return profileLanguages().front();
}

int GetLocaleInfoA(LCID, LCTYPE LCType, LPSTR lpLCData, int cchData) {
    // The mask drops the option bits in the upper half of LCType. The locale argument is ignored,
    // since the country comes from the profile alone.
    if ((LCType & 0xffff) != LOCALE_SENGCOUNTRY || cchData < 0 || (cchData > 0 && !lpLCData)) {
        SetLastError(cchData < 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
        return 0;
    }
    std::string name = countryName();
    // The size includes the terminating zero, which the memcpy below takes from c_str(): "Germany"
    // needs 8.
    int needed = static_cast<int>(name.size()) + 1;
    if (cchData == 0)
        return needed;
    if (cchData < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpLCData, name.c_str(), needed);
    return needed;
}

LANGID wpx::neutralLanguage(LANGID id) {
    // The low 10 bits are the primary language and the upper 6 the sublanguage, so 0x0407 gives
    // 0x0007. Chinese has two neutral parents, by script: 0x0804 and 0x1004 (sublanguages 2 and 4)
    // go to zh-Hans 0x0004, while 0x0404, 0x0c04 and 0x1404 (1, 3 and 5) go to zh-Hant 0x7c04.
    if ((id & 0x3ff) == 0x04 && id != 0x0004 && id != 0x7c04) {
        WORD sub = id >> 10;
        return (sub == 2 || sub == 4) ? 0x0004 : 0x7c04;
    }
    return id & 0x3ff;
}
