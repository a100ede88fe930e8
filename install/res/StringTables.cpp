// The string tables, registered with the machine before main runs, as a Windows program's
// resources are present from its start.
#include "resource.h"

#include "WinUser.h"

#include <map>
#include <string>

namespace {

std::map<UINT, std::u16string> englishStrings() {
    std::map<UINT, std::u16string> strings;
#define STRING(id, text) strings[id] = u"" text;
#include "StringTable_en.inc"
#undef STRING
    return strings;
}

const bool kRegistered = [] {
    wpx::registerStringTable(0x0409, englishStrings());
    return true;
}();

} // namespace
