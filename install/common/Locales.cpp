/*
 * Maps Windows language identifiers to rows of a fixed table and picks the UI locale from the
 * user's language list. A Locale holds just a row number, and each lookup walks the table through
 * forEach with a LocaleMatcher, which stops at the first match. getDefault joins the two halves:
 * preferredLanguages asks Windows for identifiers in order of preference, and isSupported tries
 * them one by one against the alternative identifiers, with en as the last resort.
 */
#include "common/Locales.h"
#include "common/Dll.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <cctype>
#include <cstdlib>

namespace {

// The row order matters: en() to sv() return fixed row numbers and a default Locale is row 0, so a
// row inserted in the middle would shift the later ones.
const LocaleInfo localeTable[] = {
    {1033, "en", nullptr, {0x0009, 0, 0, 0}}, {2052, "zh_CN", "zh", {0x0804, 0x1004, 0x0004, 0}},
    {1041, "ja", nullptr, {0x0011, 0, 0, 0}}, {1028, "zh_TW", nullptr, {0x0404, 0x0C04, 0x1404, 0x7C04}},
    {1031, "de", nullptr, {0x0007, 0, 0, 0}}, {1034, "es", nullptr, {0x000A, 0, 0, 0}},
    {1036, "fr", nullptr, {0x000C, 0, 0, 0}}, {1040, "it", nullptr, {0x0010, 0, 0, 0}},
    {1042, "ko", nullptr, {0x0012, 0, 0, 0}}, {1046, "pt_BR", nullptr, {0x0416, 0, 0, 0}},
    {1053, "sv", nullptr, {0x001D, 0, 0, 0}},
};
const int localeCount = sizeof(localeTable) / sizeof(localeTable[0]);

class LocaleMatcher : public Locale::LocaleObserver {
public:
    LocaleMatcher(WORD wanted, bool byAlternatives) : wanted(wanted), byAlternatives(byAlternatives) {}

    bool visit(Locale locale) override {
        const LocaleInfo &info = locale.getInfo();
        bool match = info.langId == wanted;
        if (byAlternatives) {
            match = false;
            // zh_TW fills all four slots without a closing 0, so the bound of 4 is needed beside
            // the zero test. For 0x0C04 the zh_CN row ends at its 0 without a match, and zh_TW
            // matches in its second slot. A wanted value of 0 never matches here.
            for (int i = 0; i < 4 && info.altLangIds[i] != 0 && !match; ++i)
                match = info.altLangIds[i] == wanted;
        }
        if (match) {
            found = true;
            result = locale;
        }
        return !match;
    }

    bool found = false;
    Locale result;

private:
    WORD wanted;
    bool byAlternatives;
};

// out is written only on a match, so the caller's value survives a failed lookup.
bool matchLocale(WORD id, bool byAlternatives, Locale &out) {
    LocaleMatcher matcher(id, byAlternatives);
    Locale::forEach(matcher);
    if (matcher.found)
        out = matcher.result;
    return matcher.found;
}

using GetThreadPreferredUILanguagesFunction = BOOL (*)(DWORD, PULONG, PZZWSTR, PULONG);

// Takes bare hexadecimal digits: "0409" gives 0x0409, which is 1033. An empty piece or one with a
// "0x" prefix throws.
WORD parseLangId(const std::string &piece) {
    bool hex = !piece.empty();
    for (char c : piece)
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex)
        throw makeWpxError("Cannot get langID: " + piece, WPX_SOURCE_LOCATION("Locale::preferredLanguages"));
    return static_cast<WORD>(std::strtoul(piece.c_str(), nullptr, 16));
}

// Calls get twice, first without a buffer to learn the size in characters, then to fill it. The
// merge flags add the fallback languages, among them neutral ones such as 0x0009, which the table
// can match exactly.
std::vector<WORD> callPreferredUILanguages(GetThreadPreferredUILanguagesFunction get) {
    const DWORD flags = MUI_LANGUAGE_ID | MUI_MERGE_SYSTEM_FALLBACK | MUI_MERGE_USER_FALLBACK;
    ULONG count = 0;
    ULONG size = 0;
    if (!get(flags, &count, nullptr, &size))
        throw WpxError<SysError>(SysError("GetThreadPreferredUILanguages (detect size) failed",
                                          "GetThreadPreferredUILanguages", GetLastError()),
                                 WPX_SOURCE_LOCATION("Locale::preferredLanguages"));
    std::u16string buffer(size, u'\0');
    if (!get(flags, &count, buffer.data(), &size))
        throw WpxError<SysError>(SysError("GetThreadPreferredUILanguages (get values) failed",
                                          "GetThreadPreferredUILanguages", GetLastError()),
                                 WPX_SOURCE_LOCATION("Locale::preferredLanguages"));
    // Languages end with a zero each and the list with one more: drop the final pair.
    buffer.resize(size >= 2 ? size - 2 : 0);
    // For 0409 and 0009 the size is 11 characters; the cut to 9 leaves a single zero, between the
    // two identifiers.
    std::vector<std::string> pieces;
    // The separator is built by count because a "\0" literal would convert to an empty string.
    tstrings::split(pieces, tstrings::wideToUtf8(buffer), std::string(1, '\0'));
    std::vector<WORD> ids;
    for (const std::string &piece : pieces)
        ids.push_back(parseLangId(piece));
    return ids;
}

} // namespace

Locale Locale::en() {
    return Locale(0);
}
Locale Locale::zh_CN() {
    return Locale(1);
}
Locale Locale::ja() {
    return Locale(2);
}
Locale Locale::zh_TW() {
    return Locale(3);
}
Locale Locale::de() {
    return Locale(4);
}
Locale Locale::es() {
    return Locale(5);
}
Locale Locale::fr() {
    return Locale(6);
}
Locale Locale::it() {
    return Locale(7);
}
Locale Locale::ko() {
    return Locale(8);
}
Locale Locale::pt_BR() {
    return Locale(9);
}
Locale Locale::sv() {
    return Locale(10);
}

void Locale::forEach(LocaleObserver &observer) {
    for (int row = 0; row < localeCount; ++row)
        if (!observer.visit(Locale(row)))
            return;
}

const LocaleInfo &Locale::getInfo() const {
    return localeTable[row];
}

WORD Locale::getLangId() const {
    return getInfo().langId;
}

std::string Locale::getName() const {
    return getInfo().name;
}

std::string Locale::getAliasOrName() const {
    return getInfo().alias ? getInfo().alias : getInfo().name;
}

bool Locale::tryFromLangId(WORD id, Locale &out) {
    return matchLocale(id, false, out);
}

Locale Locale::fromLangId(WORD id) {
    Locale locale;
    if (!tryFromLangId(id, locale))
        throw makeWpxError("unsupported locale langId: " + std::to_string(id),
                           WPX_SOURCE_LOCATION("Locale::fromLangId"));
    return locale;
}

// Compares the alternative identifiers alone: 0x0007 finds de here, while tryFromLangId needs 1031
// for it.
bool Locale::isSupported(WORD id, Locale &out) {
    return matchLocale(id, true, out);
}

std::vector<WORD> Locale::preferredLanguages() {
    // Looked up at run time because Windows XP's kernel32 lacks this function, and a direct import
    // would keep the program from loading there.
    DllFunction<GetThreadPreferredUILanguagesFunction> get(Dll::fromSystem32Dir("kernel32"),
                                                           "GetThreadPreferredUILanguages");
    if (get.isAvailable()) {
        WPX_LOG(Logger::INFO_LEVEL, "Locale::preferredLanguages", "PreferredUILanguages: Vista+");
        return callPreferredUILanguages(get);
    }
    WPX_LOG(Logger::INFO_LEVEL, "Locale::preferredLanguages", "PreferredUILanguages: XP fallback");
    // A locale identifier carries the language in its low 16 bits and the sort order above them;
    // the mask keeps the language.
    return {static_cast<WORD>(GetThreadLocale() & 0xFFFF), GetUserDefaultUILanguage(),
            GetSystemDefaultUILanguage(), 1033};
}

Locale Locale::getDefault() {
    for (WORD id : preferredLanguages()) {
        Locale locale;
        if (isSupported(id, locale))
            return locale;
    }
    return en();
}
