// English strings of the install flow's own message boxes (the lock, the operating system, usage,
// reachability of the configuration URL and free disk space), registered before main runs.
#include "WinUser.h"

#include <map>
#include <string>

namespace {

// The initializer registers the table as a side effect, and the constant itself is never read. Ids
// 2004 and 2005 also stand in DownloadStrings.cpp with identical texts; since the order of
// initialization between files is not fixed, they have to stay identical for the result not to
// depend on it.
const bool kRegistered = [] {
    // Line breaks at the start of 2022 and the end of 2024 belong to the texts and keep them apart
    // from what is joined to them. The %s in 2003 and 2005 needs exactly one string argument each.
    wpx::registerStringTable(
        0x0409,
        {
            {118, u"Orvik Install in Progress"},
            {119,
             u"Another Orvik installation is in progress. \nYou must complete that installation before \nyou "
             u"can run this installer."},
            {120,
             u"Orvik 8 requires a newer version of Windows. You may continue with the installation, but for "
             u"Orvik to work as specified we recommend upgrading your computer's operating system. Please "
             u"refer to http://www.orvik.com/sysreq/."},
            {2003,
             u"Usage: %s {[/h]|[/installurl=URL of configuration file or msi file] [/lang=language id]} "
             u"[/s] [cmdline options for msi installer] "},
            {2004, u"Error - Orvik Installer"},
            {2005, u"Unable to download %s for installation."},
            {2006, u"Warning - Orvik Installer"},
            {2022, u"\nPlease resolve these issues before reinstalling this product."},
            {2024, u"This machine does not have enough disk space to install this product.\n\n"},
            {2029,
             u"The installer cannot proceed with the current Internet Connection settings. Please visit the "
             u"following web site for more information."},
            {2030,
             u"This installer cannot continue because the files necessary for installation are unavailable.  "
             u"If trying to install a beta or older version, please check http://www.orvik.com/products/ "
             u"to determine if it is still supported.  If so, please try installing at a later time, as "
             u"these files might be only temporarily unavailable."},
        });
    return true;
}();

} // namespace
