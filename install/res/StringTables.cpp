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
#include "StringTableList.inc" // one entry per language of WPX_UI_LANGUAGES (res/CMakeLists.txt)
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
