// The user's web browsers: the default browser found through the association of HTML files, URLs
// opened in it as the desktop user, and whether Internet Explorer, Firefox or Chrome is registered.
#pragma once

#include <string>

namespace browsers {

enum BrowserId { InternetExplorer = 0, Firefox = 1, Chrome = 2 };

// The executable associated with HTML files; throws std::runtime_error "cannot find default browser"
// (after logging the system error), or "cannot create temp file".
std::string getDefaultBrowserPath();

// Opens an absolute http or https URL in the default browser as the desktop user, passing it as one
// quoted argument; false for any other text and on any failure (logged; never throws).
bool launchDefault(const std::string &url);

// Whether the browser is registered under HKLM "Software\Clients\StartMenuInternet" in the 32-bit
// (use32BitView) or 64-bit registry view; never throws.
bool isInstalled(int browserId, bool use32BitView);

// An absolute http or https URL with a host, free of blanks, quotes and control characters.
bool isLaunchableUrl(const std::string &url);

} // namespace browsers
