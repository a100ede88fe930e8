/*
 * Finds and starts the default browser and looks up registered ones. launchDefault checks the URL
 * with isLaunchableUrl, gets the program from getDefaultBrowserPath and hands both to Executor;
 * isInstalled works separately, on the registry alone. launchDefault and isInstalled turn the
 * exceptions they catch into a log entry and false, while getDefaultBrowserPath throws to its
 * caller.
 */
#include "common/browsers.h"
#include "common/Executor.h"
#include "common/FileUtils.h"
#include "common/Logger.h"
#include "common/RegistryKey.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include "Windows.h"

#include <stdexcept>
#include <strings.h>

namespace {

// The clients key and the names browsers register under it.
const std::string *clientsKey;
const std::string *internetExplorerName;
const std::string *firefoxName;
const std::string *chromeName;

// The constructor fills the pointers during static initialization and the destructor frees them at
// exit, so isInstalled must not run before or after that.
struct BrowserNames {
    BrowserNames() {
        clientsKey = new std::string("Software\\Clients\\StartMenuInternet");
        internetExplorerName = new std::string("IEXPLORE.EXE");
        firefoxName = new std::string("FIREFOX.EXE");
        chromeName = new std::string("Google Chrome");
    }
    ~BrowserNames() {
        delete clientsKey;
        delete internetExplorerName;
        delete firefoxName;
        delete chromeName;
    }
} browserNames;

} // namespace

namespace browsers {

std::string getDefaultBrowserPath() {
    // FindExecutable looks up the association through an actual file, so a temporary .html file is
    // made for the call.
    std::string file = createUniqueFile(SysInfo::getTempDir(), "wpx", "html");
    char buffer[MAX_PATH] = {};
    HINSTANCE found = FindExecutableA(file.c_str(), nullptr, buffer);
    // Read before the file is deleted, since that can change the thread's last error.
    DWORD code = GetLastError();
    FileUtils::tryDeleteFile(file);
    // FindExecutable reports success by a value above 32.
    if (reinterpret_cast<intptr_t>(found) > 32)
        return buffer;
    WPX_LOG(Logger::ERROR_LEVEL, "browsers::getDefaultBrowserPath",
            tstrings::format("%s failed with %s", "FindExecutable", formatSystemError(code).c_str()));
    throw std::runtime_error("cannot find default browser");
}

bool isLaunchableUrl(const std::string &url) {
    std::string lower = tstrings::toLower(url);
    size_t hostStart = lower.rfind("http://", 0) == 0 ? 7 : lower.rfind("https://", 0) == 0 ? 8 : 0;
    if (hostStart == 0 || hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == '?' ||
        url[hostStart] == '#')
        return false;
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get rejected as control
    // characters.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F || c == '"')
            return false;
    }
    return true;
}

bool launchDefault(const std::string &url) {
    try {
        // Failures are thrown inside the try so that they share one log entry and one false
        // result. A missing browser is logged twice, first with its system error by
        // getDefaultBrowserPath.
        if (!isLaunchableUrl(url))
            throw std::runtime_error("not an absolute http or https URL: " + url);
        std::string browser = getDefaultBrowserPath();
        if (Executor::ExecProcessAsDesktopUser(browser, Executor::quoteArgument(url, true)) != 0)
            throw std::runtime_error("execAsDesktopUser failed");
        return true;
    } catch (const std::exception &e) {
        logErrorAt(WPX_SOURCE_LOCATION("browsers::launchDefault"), e.what());
    }
    return false;
}

bool isInstalled(int browserId, bool use32BitView) {
    try {
        const RegistryKey &root = use32BitView ? RegistryKey::HKLM_WOW64_32 : RegistryKey::HKLM_WOW64_64;
        RegistryKey clients(root, *clientsKey, 0);
        switch (browserId) {
        case InternetExplorer:
            return clients.subkeyExists(*internetExplorerName);
        case Firefox:
            return clients.subkeyExists(*firefoxName);
        case Chrome:
            // A prefix match that ignores case, so a key such as "Google Chrome.X" counts too; the
            // other two browsers are looked up by their full key name.
            for (const std::string &name : clients.enumSubkeys()) {
                if (name.size() >= chromeName->size() &&
                    strncasecmp(name.c_str(), chromeName->c_str(), chromeName->size()) == 0)
                    return true;
            }
            return false;
        default:
            // Caught just below: an unknown id is logged and answered with false.
            throw WpxError<std::logic_error>(std::logic_error("unexpected browserId"),
                                             WPX_SOURCE_LOCATION("browsers::isInstalled"));
        }
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("browsers::isInstalled"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("browsers::isInstalled"));
    }
    return false;
}

} // namespace browsers
