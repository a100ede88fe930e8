/*
 * Runs the closing pages of an installation and carries out the answers given on them.
 * FinishUIInstallationWithSecurityPrompts asks the deploy library which optional panes apply,
 * fills the data of each pane, lets ShowDialogs walk through them and then processes the results.
 * The data structures are the link between the steps: the Init function and the pages write them,
 * and the Process functions read them after the last page has closed. ShowSetupCompleteOnly takes
 * the short way with just the final page. Both entry points log exceptions instead of passing them
 * to the caller.
 */
#include "wrapper/SecurityPrompts.h"

#include "common/AllUtils.h"
#include "common/DeployLibLoader.h"
#include "common/Logger.h"
#include "common/NetUtils.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/browsers.h"
#include "common/tstrings.h"
#include "res/resource.h"
#include "wrapper/IDialog.h"
#include "wrapper/OrvikPluginDialog.h"
#include "wrapper/RestoreSecurityDialog.h"
#include "wrapper/SetupComplete.h"
#include "wrapper/WrapperUtils.h"

#include "Windows.h"

#include <exception>

namespace {

const char *const kVendorKey = "SOFTWARE\\OrvikSoft";

// Only a result of exactly 1 counts as a request.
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

// Gives an empty string when no home is found, after logging it;
// FinishUIInstallationWithSecurityPrompts passes that on to the loader as it is.
std::string GetDefaultOVMInstallLocation() {
    char home[MAX_PATH] = "";
    DWORD size = MAX_PATH;
    if (!FindOrvikHome(release::version, home, &size, false)) {
        WPX_LOG(Logger::ERROR_LEVEL, "GetDefaultOVMInstallLocation", "Cannot determine OrvikHome");
        return std::string();
    }
    return home;
}

// Resets data, then works out what the final page shows. The verify page needs all of these: the
// caller's wish, no pending browser restart, a 32-bit installer and a connection. With
// showVerifyPage true and IERESTART at 1, for example, ieRestart and offerBrowserRestart become
// true and showVerifyText stays unset.
void InitSetupCompleteData(SetupCompleteData &data, bool showBack, bool showVerifyPage,
                           bool showSecurityLevel, int sponsorCode) {
    const char *const function = "InitSetupCompleteData";
    data = SetupCompleteData{};
    data.showBack = showBack;
    data.showSecurityLevel = showSecurityLevel;
    bool verify = showVerifyPage;
    if (restartRequested("FIREFOXRESTART")) {
        WPX_LOG(Logger::INFO_LEVEL, function, "The Firefox browser restart flag is set");
        data.firefoxRestart = true;
    }
    if (restartRequested("IERESTART")) {
        WPX_LOG(Logger::INFO_LEVEL, function, "The IE browser restart flag is set");
        data.ieRestart = true;
    }
    if (data.firefoxRestart || data.ieRestart) {
        WPX_LOG(Logger::INFO_LEVEL, function, "The browser restart flag is set for the final dialog");
        data.offerBrowserRestart = true;
        // A restart offer takes the place of the verify page, so ProcessSetupCompleteData is not
        // asked to do both.
        verify = false;
    }
    if (!SysInfo::is32BitInstaller()) {
        WPX_LOG(Logger::INFO_LEVEL, function, "The installer is 64 bit online, set bShowVerifyPage = FALSE");
        verify = false;
    }
    if (NetUtils::isConnected()) {
        if (verify) {
            WPX_LOG(Logger::INFO_LEVEL, function, "Verify page will be displayed, so show text");
            data.showVerifyText = true;
        }
    } else {
        WPX_LOG(Logger::INFO_LEVEL, function, "Internet Connection not available");
    }
    // Zero or a negative code means no sponsor; 3 gives the code "SP3".
    if (sponsorCode > 0) {
        WPX_LOG(Logger::INFO_LEVEL, function, "The sponsors install flag is set");
        data.sponsorCode = tstrings::format("SP%d", sponsorCode);
        data.hasSponsor = true;
    }
}

// Walks the panes by their end codes. With three panes, the codes 1, IDC_BACK, 1, 1, 1 show the
// panes 0, 1, 0, 1, 2 and then end the loop. The pointers are borrowed, so the panes must live
// until this returns.
void ShowDialogs(const std::vector<IDialog *> &panes) {
    const char *const function = "ShowDialogs";
    size_t index = 0;
    while (index < panes.size()) {
        WPX_LOG(Logger::INFO_LEVEL, function,
                tstrings::format("ShowDialogs: pane index is %d", static_cast<int>(index)));
        const int result = panes[index]->Show();
        // A positive code that none of the branches names leaves the index alone, so the same pane
        // is shown again.
        if (result == 1) {
            ++index;
        } else if (result == IDC_BACK) {
            --index; // back from the first pane wraps around and ends the sequence
        } else if (result == IDCANCEL) {
            WPX_LOG(Logger::INFO_LEVEL, function, "Cancel is pushed, exit ShowDialogs");
            return;
        } else if (result <= 0) {
            // A page that cannot be shown would come back the same way every time.
            WPX_LOG(Logger::ERROR_LEVEL, function,
                    tstrings::format("The pane could not be shown (%d), exit ShowDialogs", result));
            return;
        }
    }
}

// Tells the deploy library about the check box: one call when it is ticked, another when it is
// not, so an unticked box is an action too. The catch covers these calls as well as the loading,
// and a failure is only logged, so the caller goes on.
void ProcessRestoreSecurityData(const std::string &orvikHome, const RestoreSecurityData &restoreData) {
    const char *const function = "ProcessRestoreSecurityData";
    WPX_TRACE_SCOPE(function, "ProcessRestoreSecurityData");
    try {
        DeployLibLoader loader(orvikHome);
        if (restoreData.restore) {
            WPX_LOG(Logger::INFO_LEVEL, function,
                    "Checkbox for restoreSecurityPrompts is selected. Calling deploy to "
                    "doClearUserPreviousDecisions...");
            loader.doClearUserPreviousDecisions();
        } else {
            WPX_LOG(Logger::INFO_LEVEL, function,
                    "Checkbox for restoreSecurityPrompts is NOT selected. Calling deploy to "
                    "doResetUserPreviousDecisions...");
            loader.doResetUserPreviousDecisions();
        }
    } catch (const std::exception &e) {
        WPX_LOG(Logger::ERROR_LEVEL, function,
                std::string("DeployLibLoaderError in DeployLibLoader constructor ") + e.what());
    }
}

void ProcessSetupCompleteData(const SetupCompleteData &data, const std::string &installMethod) {
    const char *const function = "ProcessSetupCompleteData";
    WPX_TRACE_SCOPE(function, "ProcessSetupCompleteData");
    if (data.offerBrowserRestart && data.restartBrowser) {
        WPX_LOG(Logger::INFO_LEVEL, function, "The installer will restart browser");
        BrowserRestart();
    } else {
        // Without a restart, the requests found by InitSetupCompleteData are deleted, so that they
        // do not bring up the offer again on a later run.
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
        // A failure here must not cost the user the final page, so this inner block catches it and
        // the sequence goes on without the optional panes. The loader is gone before the first
        // page opens; ProcessRestoreSecurityData creates its own.
        try {
            DeployLibLoader loader(home);
            pluginDisabled = loader.isOrvikPluginDisabled();
            decisionsExist = loader.isPreviousSecurityDecisionsExist();
        } catch (const std::exception &e) {
            WPX_LOG(Logger::ERROR_LEVEL, function,
                    std::string("DeployLibLoaderError in DeployLibLoader constructor ") + e.what());
            // The first query may already have stored true when the second one throws, so both
            // answers are reset.
            pluginDisabled = false;
            decisionsExist = false;
        }

        COrvikPluginDialog pluginPane;
        RestoreSecurityData restoreData;
        // Back makes sense here only when the plug-in pane comes before this one.
        restoreData.showBack = pluginDisabled;
        CRestoreSecurityDialog restorePane(restoreData);
        SetupCompleteData completeData;
        // The final page gets a Back button when at least one optional pane precedes it. A
        // disabled plug-in also rules out the verify page, whatever the caller asked for.
        InitSetupCompleteData(completeData, pluginDisabled || decisionsExist,
                              pluginDisabled ? false : showVerifyPage, showSecurityLevel, sponsorCode);
        CSetupComplete completePane(completeData);

        // The order of the pushes is the order on screen. The vector holds plain pointers to the
        // locals above, which outlive the ShowDialogs call.
        std::vector<IDialog *> panes;
        if (pluginDisabled) {
            WPX_LOG(Logger::INFO_LEVEL, function, "Adding OrvikPlugin pane. It will be shown.");
            panes.push_back(&pluginPane);
        }
        if (decisionsExist) {
            WPX_LOG(Logger::INFO_LEVEL, function, "Adding  RestoreSecurity pane. It will be shown.");
            panes.push_back(&restorePane);
        }
        WPX_LOG(Logger::INFO_LEVEL, function, "The installer will display the Setup Complete dialog");
        panes.push_back(&completePane);

        ShowDialogs(panes);
        WPX_LOG(Logger::INFO_LEVEL, function, "The Setup Complete dialog is closed");
        // ShowDialogs reports no result, so the processing below runs however the sequence ended,
        // with the data as the pages left it. The restore answer counts only if its pane was in
        // the list.
        if (decisionsExist)
            ProcessRestoreSecurityData(home, restoreData);
        ProcessSetupCompleteData(completeData, installMethod);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(function), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(function));
    }
}

// Shows the final page by itself, without asking the deploy library anything, and processes its
// data in the same way. The sponsor code 0 leaves the sponsor part out.
void ShowSetupCompleteOnly(bool showVerifyPage, bool showSecurityLevel) {
    const char *const function = "ShowSetupCompleteOnly";
    try {
        SetupCompleteData data;
        InitSetupCompleteData(data, true, showVerifyPage, showSecurityLevel, 0);
        CSetupComplete page(data);
        page.DoModal(GetActiveWindow());
        // The empty method names no browser, so a verify page opens in the default one.
        ProcessSetupCompleteData(data, std::string());
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(function), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(function));
    }
}
