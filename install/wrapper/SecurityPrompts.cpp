#include "SecurityPrompts.h"

#include "AllUtils.h"
#include "DeployLibLoader.h"
#include "IDialog.h"
#include "Logger.h"
#include "NetUtils.h"
#include "OrvikPluginDialog.h"
#include "RestoreSecurityDialog.h"
#include "SetupComplete.h"
#include "SysInfo.h"
#include "WpxError.h"
#include "WrapperUtils.h"
#include "browsers.h"
#include "tstrings.h"

#include "Windows.h"

#include <exception>

namespace {

const char *const kVendorKey = "SOFTWARE\\OrvikSoft";

void logInfo(const char *function, const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, function, text);
}

void logError(const char *function, const std::string &text) {
    WPX_LOG(Logger::ERROR_LEVEL, function, text);
}

bool restartRequested(const char *valueName) {
    return GetRegValueOfStringType(valueName, nullptr, kVendorKey, nullptr) == 1;
}

// Opens the verify page in the browser the installation came from.
void launchVerifyPage(const std::string &installMethod) {
    if (tstrings::equals(installMethod, "orvchrome", 1))
        LaunchChrome();
    else if (tstrings::equals(installMethod, "orvxpi", 1))
        LaunchFirefox();
    else if (tstrings::equals(installMethod, "orvcab", 1))
        LaunchIE();
    else
        browsers::launchDefault(release::verifyPageUrl);
}

} // namespace

std::string GetDefaultOVMInstallLocation() {
    char home[MAX_PATH] = "";
    DWORD size = MAX_PATH;
    if (!FindOrvikHome(release::version, home, &size, false)) {
        logError("GetDefaultOVMInstallLocation", "Cannot determine OrvikHome");
        return std::string();
    }
    return home;
}

void InitSetupCompleteData(SetupCompleteData &data, bool showBack, bool showVerifyPage,
                           bool showSecurityLevel, int sponsorCode) {
    const char *const function = "InitSetupCompleteData";
    data = SetupCompleteData{};
    data.showBack = showBack;
    data.showSecurityLevel = showSecurityLevel;
    bool verify = showVerifyPage;
    if (restartRequested("FIREFOXRESTART")) {
        logInfo(function, "The Firefox browser restart flag is set");
        data.firefoxRestart = true;
    }
    if (restartRequested("IERESTART")) {
        logInfo(function, "The IE browser restart flag is set");
        data.ieRestart = true;
    }
    if (data.firefoxRestart || data.ieRestart) {
        logInfo(function, "The browser restart flag is set for the final dialog");
        data.offerBrowserRestart = true;
        verify = false;
    }
    if (!SysInfo::is32BitInstaller()) {
        logInfo(function, "The installer is 64 bit online, set bShowVerifyPage = FALSE");
        verify = false;
    }
    if (NetUtils::isConnected()) {
        if (verify) {
            logInfo(function, "Verify page will be displayed, so show text");
            data.showVerifyText = true;
        }
    } else {
        logInfo(function, "Internet Connection not available");
    }
    if (sponsorCode > 0) {
        logInfo(function, "The sponsors install flag is set");
        data.sponsorCode = tstrings::format("SP%d", sponsorCode);
        data.hasSponsor = true;
    }
}

void ShowDialogs(const std::vector<IDialog *> &panes) {
    const char *const function = "ShowDialogs";
    size_t index = 0;
    while (index < panes.size()) {
        logInfo(function, tstrings::format("ShowDialogs: pane index is %d", static_cast<int>(index)));
        const int result = panes[index]->Show();
        if (result == 1) {
            ++index;
        } else if (result == 1029) {
            --index; // back from the first pane wraps around and ends the sequence
        } else if (result == IDCANCEL) {
            logInfo(function, "Cancel is pushed, exit ShowDialogs");
            return;
        } else if (result <= 0) {
            // A page that cannot be shown would come back the same way every time.
            logError(function,
                     tstrings::format("The pane could not be shown (%d), exit ShowDialogs", result));
            return;
        }
    }
}

void ProcessRestoreSecurityData(const std::string &orvikHome, const RestoreSecurityData &restoreData) {
    const char *const function = "ProcessRestoreSecurityData";
    WPX_TRACE_SCOPE(function, "ProcessRestoreSecurityData");
    try {
        DeployLibLoader loader(orvikHome);
        if (restoreData.restore) {
            logInfo(function, "Checkbox for restoreSecurityPrompts is selected. Calling deploy to "
                              "doClearUserPreviousDecisions...");
            loader.doClearUserPreviousDecisions();
        } else {
            logInfo(function, "Checkbox for restoreSecurityPrompts is NOT selected. Calling deploy to "
                              "doResetUserPreviousDecisions...");
            loader.doResetUserPreviousDecisions();
        }
    } catch (const std::exception &e) {
        logError(function, std::string("DeployLibLoaderError in DeployLibLoader constructor ") + e.what());
    }
}

void ProcessSetupCompleteData(const SetupCompleteData &data, const std::string &installMethod) {
    const char *const function = "ProcessSetupCompleteData";
    WPX_TRACE_SCOPE(function, "ProcessSetupCompleteData");
    if (data.offerBrowserRestart && data.restartBrowser) {
        logInfo(function, "The installer will restart browser");
        BrowserRestart();
    } else {
        if (data.ieRestart)
            DeleteOrvikSoftValue("IERESTART");
        if (data.firefoxRestart)
            DeleteOrvikSoftValue("FIREFOXRESTART");
    }
    if (data.showVerifyText)
        launchVerifyPage(installMethod);
}

void FinishUIInstallationWithSecurityPrompts(std::string orvikHome, bool showVerifyPage,
                                             bool showSecurityLevel, std::string installMethod,
                                             int sponsorCode) {
    const char *const function = "FinishUIInstallationWithSecurityPrompts";
    WPX_TRACE_SCOPE(function, "FinishUIInstallationWithSecurityPrompts");
    try {
        const std::string home = orvikHome.empty() ? GetDefaultOVMInstallLocation() : orvikHome;
        bool pluginDisabled = false;
        bool decisionsExist = false;
        try {
            DeployLibLoader loader(home);
            pluginDisabled = loader.isOrvikPluginDisabled();
            decisionsExist = loader.isPreviousSecurityDecisionsExist();
        } catch (const std::exception &e) {
            logError(function,
                     std::string("DeployLibLoaderError in DeployLibLoader constructor ") + e.what());
            pluginDisabled = false;
            decisionsExist = false;
        }

        COrvikPluginDialog pluginPane;
        RestoreSecurityData restoreData;
        restoreData.showBack = pluginDisabled;
        CRestoreSecurityDialog restorePane(restoreData);
        SetupCompleteData completeData;
        InitSetupCompleteData(completeData, pluginDisabled || decisionsExist,
                              pluginDisabled ? false : showVerifyPage, showSecurityLevel, sponsorCode);
        CSetupComplete completePane(completeData);

        std::vector<IDialog *> panes;
        if (pluginDisabled) {
            logInfo(function, "Adding OrvikPlugin pane. It will be shown.");
            panes.push_back(&pluginPane);
        }
        if (decisionsExist) {
            logInfo(function, "Adding  RestoreSecurity pane. It will be shown.");
            panes.push_back(&restorePane);
        }
        logInfo(function, "The installer will display the Setup Complete dialog");
        panes.push_back(&completePane);

        ShowDialogs(panes);
        logInfo(function, "The Setup Complete dialog is closed");
        if (decisionsExist)
            ProcessRestoreSecurityData(home, restoreData);
        ProcessSetupCompleteData(completeData, installMethod);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(function), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(function));
    }
}

void ShowSetupCompleteOnly(bool showVerifyPage, bool showSecurityLevel) {
    const char *const function = "ShowSetupCompleteOnly";
    try {
        SetupCompleteData data;
        InitSetupCompleteData(data, true, showVerifyPage, showSecurityLevel, 0);
        CSetupComplete page(data);
        page.DoModal(GetActiveWindow());
        ProcessSetupCompleteData(data, std::string());
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(function), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(function));
    }
}
