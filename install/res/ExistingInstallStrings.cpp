// The strings of the boxes about an installed runtime of the same release, registered with the
// program's string tables before main runs.
#include "WinUser.h"

#include <map>
#include <string>

namespace {

const bool kRegistered = [] {
    wpx::registerStringTable(
        0x0409,
        {{2047,
          u"Unable to reinstall this version of Orvik. Uninstall the version (Static=1) currently on your "
          u"system and try again."},
         {2048,
          u"A newer build of this version of Orvik already exists on your system. It is not possible to "
          u"install an older build. Click OK to exit this installation."},
         {2049, u"A Newer Version of this Product Already Exists"},
         {2050, u"Unable to Reinstall"}});
    return true;
}();

} // namespace
