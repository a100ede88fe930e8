// Registers the string table of every UI language before main runs, as a Windows program's
// resources are present from its start. The texts live in strings/<name>.inc, one file per language.
#include "res/StringTables.h"

#include "res/DownloadStrings.h"
#include "res/EndPagesStrings.h"
#include "res/WizardPagesStrings.h"
#include "res/resource.h"

#include "WinUser.h"

#include <map>

#define STRING(id, text) {id, u"" text},

// In the order in which the installer's UI locales are offered.
const std::vector<InstallerStringTable> &installerStringTables() {
    // clang-format off
    static const std::vector<InstallerStringTable> tables = {
        {0x0409, "en", {
#include "strings/en.inc"
         }},
        {0x0804, "zh_CN", {
#include "strings/zh_CN.inc"
         }},
        {0x0411, "ja", {
#include "strings/ja.inc"
         }},
        {0x0404, "zh_TW", {
#include "strings/zh_TW.inc"
         }},
        {0x0407, "de", {
#include "strings/de.inc"
         }},
        {0x040A, "es", {
#include "strings/es.inc"
         }},
        {0x040C, "fr", {
#include "strings/fr.inc"
         }},
        {0x0410, "it", {
#include "strings/it.inc"
         }},
        {0x0412, "ko", {
#include "strings/ko.inc"
         }},
        {0x0416, "pt_BR", {
#include "strings/pt_BR.inc"
         }},
        {0x041D, "sv", {
#include "strings/sv.inc"
         }},
    };
    // clang-format on
    return tables;
}

#undef STRING

namespace {

const bool kRegistered = [] {
    for (const InstallerStringTable &table : installerStringTables())
        wpx::registerStringTable(table.language,
                                 std::map<UINT, std::u16string>(table.strings.begin(), table.strings.end()));
    return true;
}();

} // namespace
