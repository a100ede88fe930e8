// The end-of-install panes: asks the installed runtime's deployment library about the browser
// plug-in and the user's earlier security decisions, shows the plug-in notice, the restore offer and
// the completion page in turn, then applies the answers (security decisions, browser restart, the
// verify page). Nothing here throws to its caller; failures are logged.
#pragma once

#include <string>
#include <vector>

class IDialog;

// The options of the completion page; the page writes restartBrowser.
struct SetupCompleteData {
    bool firefoxRestart = false;
    bool ieRestart = false;
    bool showBack = false;
    bool showVerifyText = false;
    bool showSecurityLevel = false;
    bool offerBrowserRestart = false;
    bool restartBrowser = true;
    bool hasSponsor = false;
    std::string sponsorCode; // "SP" and the sponsor number, such as "SP11"
};

// The options of the restore page; the page writes restore.
struct RestoreSecurityData {
    bool restore = true;
    bool showBack = false; // the plug-in notice comes first
};

// The whole sequence. An empty orvikHome means this release's runtime as registered.
void FinishUIInstallationWithSecurityPrompts(std::string orvikHome, bool showVerifyPage,
                                             bool showSecurityLevel, std::string installMethod,
                                             int sponsorCode);
// Only the completion page (with Back shown), then its answers with no install method.
void ShowSetupCompleteOnly(bool showVerifyPage, bool showSecurityLevel);

void InitSetupCompleteData(SetupCompleteData &data, bool showBack, bool showVerifyPage,
                           bool showSecurityLevel, int sponsorCode);
// Runs the panes in turn: 1 moves on, IDC_BACK back, 2 (Cancel) ends; moving back from the first pane or
// on from the last ends the sequence too.
void ShowDialogs(const std::vector<IDialog *> &panes);
void ProcessSetupCompleteData(const SetupCompleteData &data, const std::string &installMethod);
void ProcessRestoreSecurityData(const std::string &orvikHome, const RestoreSecurityData &restoreData);
// This release's runtime folder, or empty when it is not registered.
std::string GetDefaultOVMInstallLocation();
