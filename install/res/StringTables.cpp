// Registers the string table of every UI language before main runs, as a Windows program's
// resources are present from its start. The texts live in strings/<name>.inc, one file per language.
#include "StringTables.h"

#include "DownloadStrings.h"
#include "EndPagesStrings.h"
#include "WizardPagesStrings.h"
#include "resource.h"

#include "WinUser.h"

#include <map>

#define STRING(id, text) {id, u"" text},

const std::vector<InstallerStringTable> &installerStringTables() {
    static const std::vector<InstallerStringTable> tables = {
        {0x0409, "en", {
#include "strings/en.inc"
                       }},
    };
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
