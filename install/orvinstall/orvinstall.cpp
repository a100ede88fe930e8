// WinMain: the online installer's whole install flow, from the machine checks through the download,
// verification and decompression of the packages to the installation, the end-of-install pages,
// the closing status ping and the exit code.
#include "orvinstall/orvinstall.h"

#include "AtlBase.h"
#include "common/AllUtils.h"
#include "common/Executor.h"
#include "common/Locales.h"
#include "common/Logger.h"
#include "common/NetUtils.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/tstrings.h"
#include "config/InstallConfigData.h"
#include "html_ui/wrappers/OrvikScrubSequence.h"
#include "res/DownloadStrings.h"
#include "res/resource.h"
#include "wrapper/ChangeFolder.h"
#include "wrapper/DownloadDialog.h"
#include "wrapper/ErrorHelpDialog.h"
#include "wrapper/RetrySplashScreen.h"
#include "wrapper/SecurityPrompts.h"
#include "wrapper/SetupCompleteError.h"
#include "wrapper/SetupProgressDialog.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/UpdateUtils.h"
#include "wrapper/WelcomeDialog.h"
#include "wrapper/WrapperOnline.h"
#include "wrapper/WrapperUtils.h"

#include "Windows.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char *const kFunction = "WinMain";
const char *const kBuiltInConfigUrl = "https://dl.orviksoft.com/update/1.8.0/1.8.0_93-b27.xml";
const char *const kOrvikSoftValueConfigUrl = "InstallerXmlURL";
const char *const kSilentInstallKey = "SilentInstall";
const char *const kOptions = "the msiexec options";

void logInfo(const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, kFunction, text);
}

// Copies text whole into a buffer of size bytes: false, with the buffer unchanged, when it does not
// fit. The flow never cuts a text: a cut option or folder would install elsewhere than asked.
bool copyWhole(char *buffer, size_t size, const std::string &text) {
    // The terminating zero needs a byte too, so a text of exactly size characters is already too
    // long.
    if (text.size() >= size)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Appends text whole to the zero-terminated text in a buffer of size bytes: false, with nothing
// appended, when it does not fit.
bool appendWhole(char *buffer, size_t size, const std::string &text) {
    const size_t length = std::strlen(buffer);
    // The length test keeps size - length above zero, so the unsigned subtraction cannot wrap
    // around.
    return length < size && copyWhole(buffer + length, size - length, text);
}

// The first word of the process's command line (the program as it was started), quotes removed.
std::string programOfCommandLine() {
    // The result is only used in the usage text. For the line "C:\My Files\setup.exe" /h, with the
    // quotes as shown, it is C:\My Files\setup.exe; if the closing quote is missing, the rest of
    // the line is taken.
    const std::string line = tstrings::wideToAnsi(GetCommandLineW());
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    if (line[start] == '"') {
        const size_t end = line.find('"', start + 1);
        return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    // With no blank after the word, find_first_of returns npos; npos - start is still longer than
    // the rest of the line, and substr stops at its end.
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

// What the download page's error code says, for the log line of a failed download.
std::string describeDownloadError(int code) {
    const int workerFirst = HttpDownloadWorker::NoUrlOrPath, workerLast = HttpDownloadWorker::ThreadFailed;
    // A worker's error arrives shifted by the offset of the package it was fetching, so the range
    // it falls into names the package. The worker's own reason is not put into words; the caller
    // logs the number beside this text.
    const auto inRange = [&](int offset) {
        return code >= workerFirst + offset && code <= workerLast + offset;
    };
    switch (code) {
    case 0:
        return "no download error was recorded";
    case CDownloadDialog::ConfigRejected:
        return "the configuration document was not accepted";
    case CDownloadDialog::ConfigNotDownloaded:
        return "the configuration document could not be downloaded";
    case CDownloadDialog::ClosedByUser:
        return "the download page was closed";
    case HttpDownloadWorker::Cancelled:
        return "the download was cancelled";
    }
    if (inRange(CDownloadDialog::RuntimeOffset))
        return "the runtime package could not be downloaded";
    if (inRange(CDownloadDialog::SponsorOffset))
        return "the sponsor library could not be downloaded";
    if (inRange(CDownloadDialog::AutoUpdateOffset))
        return "the auto-update package could not be downloaded";
    return "the download failed";
}

bool fileExists(const std::string &path) {
    // A directory of that name, or attributes that cannot be read for whatever reason, count as no
    // file.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// How a phase of the flow ended: go on, return its code at once (releasing only what the phase
// released itself), or leave through the common exit with the result.
enum class Outcome { Continue, ReturnNow, CommonExit };

// Holds the state of one run and takes it through start-up, machine checks, download and
// installation. The phases share the member buffers for paths, options and URLs, and each one
// relies on what the earlier ones filled in, so their order cannot be changed freely.
class InstallFlow {
public:
    explicit InstallFlow(HINSTANCE instance) : instance(instance) {}

    int run() {
        // A phase runs only if the one before it ended with Continue. The default outcome of the
        // last phase is CommonExit, so a finished installation also goes through the clean-up.
        Outcome outcome = startUp();
        if (outcome == Outcome::Continue)
            outcome = checkMachine();
        if (outcome == Outcome::Continue)
            outcome = download();
        if (outcome == Outcome::Continue)
            outcome = install();
        if (outcome == Outcome::ReturnNow)
            return returnCode;
        return commonExit();
    }

private:
    Outcome startUp();
    bool readSwitches();
    bool runTestSwitch();
    Outcome checkMachine();
    Outcome probeConfigUrl();
    Outcome download();
    Outcome failDownload(int code);
    void checkSponsorLibrary();
    Outcome install();
    Outcome confirmDestination();
    void deleteOwnFiles();
    int commonExit();

    // A setting that does not fit where the flow keeps it ends the run as a refused switch would.
    void logTooLong(const char *what, const char *place, size_t size) const {
        logInfo(tstrings::format("%s does not fit into %s of %u bytes; the installation stops", what, place,
                                 static_cast<unsigned>(size)));
    }
    // run() reads returnCode after ReturnNow and result after CommonExit. A phase has to set the
    // one that belongs to its outcome, or the process ends with the wrong code.
    Outcome returnNow(int code) {
        returnCode = code;
        return Outcome::ReturnNow;
    }
    Outcome endWith(int code) {
        result = code;
        return Outcome::CommonExit;
    }
    std::string loadString(UINT id, int size = 2048) const {
        std::string text(static_cast<size_t>(size), '\0');
        // LoadStringA cuts a text that needs more than size - 1 characters, and returns 0 when
        // there is no such string, which gives an empty text here.
        const int length = LoadStringA(instance, id, text.data(), size);
        text.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return text;
    }
    void showBox(const char *text, const char *boxCaption, UINT type) const {
        if (!silent)
            MessageBoxA(nullptr, text, boxCaption, type);
    }
    // A message that ends the run: always in the log, in a box unless silent.
    void reportEnding(const std::string &text, const char *boxCaption, UINT type) const {
        logInfo(text);
        showBox(text.c_str(), boxCaption, type);
    }
    // Adds the old versions found by startUp (or, for the runtime, also by the end of install) to
    // every ping, so they must be settled before it is called.
    int ping(int code, int au, int sponsor, const char *deployStatus, int detail1, int detail2) const {
        return SendFlowStatusPing(oldOvmVersion, oldAuVersion, code, au, sponsor, deployStatus, detail1,
                                  detail2);
    }

    HINSTANCE instance;
    int returnCode = 0;

    // The exit code for endings through commonExit. It stays at success until a phase records
    // something else, and may then hold a code of msiexec or of the integrity check.
    int result = kExitSuccess;
    int auResult = kPingNoAutoUpdateResult;
    // Stays -1 unless checkSponsorLibrary rejects the library; then it says at which check, for
    // the later pings.
    int sponsorCode = -1;
    int sponsorOffer = 0;
    DWORD msiStatusError = 0;
    DWORD msiStatusExtendedError = 0;
    bool staticInstall = false;
    bool silent = false;
    bool bShowVerifyPage = true;
    bool downloadOnly = false;
    bool showUsage = false;
    bool userCancelled = false;
    bool is64 = false;
    // Handed to the download page, while probeUrl is what the reachability check asks for. Both
    // are set to the same text, so a change to one must be made to the other.
    char configUrl[1024] = "";
    char probeUrl[1024] = "";
    // Starts as a single blank, and the settings are appended to it. Its size comes from the
    // download page, which is given this buffer as well.
    char szInstallerOptions[CDownloadDialog::optionsSize] = " ";
    char installDir[2048] = "";
    char oldOvmVersion[128] = "";
    char oldAuVersion[128] = "";
    char transformOption[64] = "";
    char caption[1024] = "";

    char msiName[2048] = "";
    char msiPath[1024] = "";
    char msiFolder[1024] = "";
    char auPath[1024] = "";
    char auFolder[1024] = "";
    char sponsorPath[CDownloadDialog::sponsorPathSize] = "";
    char baseUrl[CDownloadDialog::baseUrlSize] = "";
    // The failure message of the download phase: room for the base URL, the package name and path.
    char message[sizeof baseUrl + sizeof msiName + sizeof msiPath + 64] = "";
    // Outlives the download itself: failDownload still reads its error codes and
    // confirmDestination its folder request. Each of them destroys it when done.
    std::unique_ptr<CDownloadDialog> downloadPage;
};

Outcome InstallFlow::startUp() {
    setDllDirectory("");
    try {
        DeleteStaleBaseImages();
    } catch (const std::exception &e) {
        // A stale patch file that cannot be deleted only costs the patch package.
        logException(WPX_SOURCE_LOCATION(kFunction), e);
    }
    SetFamilyUpgrade(IsThisAFamilyUpgrade());

    CoInitialize(nullptr);
    // The 8 is the size of the structure, two 4-byte fields, which Windows needs to see filled in.
    INITCOMMONCONTROLSEX controls = {8, 0x80FF};
    if (!InitCommonControlsEx(&controls))
        MessageBoxA(nullptr, "Could not initialize common controls!", "Failure", MB_ICONERROR);

    _Module.Init(instance);
    SetFlowErrorCode(0);
    SetPackageFolder("");
    SetAuFolder("");
    SetCountryLookupUrl("");
    SetFlowCountry("");
    auResult = kPingNoAutoUpdateResult;
    sponsorCode = -1;
    // The default; readSwitches replaces it when an install method is set. Whichever is in force
    // later becomes the METHOD= option.
    SetInstallMethod("orvother");

    if (!FindNewestOtherOvmVersion(oldOvmVersion))
        logInfo("No Old OVM Version found\n");
    if (!GetInstalledAUVersion(oldAuVersion, sizeof oldAuVersion)) {
        // Without an installed version, the pings carry this marker in its place.
        copyWhole(oldAuVersion, sizeof oldAuVersion, "XX");
        logInfo("No Old AU Version found\n");
    }

    ClearInstallStatus();
    copyWhole(szInstallerOptions, sizeof szInstallerOptions, " ");

    // The stored value comes before the built-in URL. An /installurl switch, read further down,
    // replaces either of them.
    if (!ReadOrvikSoftValue(kOrvikSoftValueConfigUrl, configUrl, sizeof configUrl))
        copyWhole(configUrl, sizeof configUrl, kBuiltInConfigUrl);
    copyWhole(probeUrl, sizeof probeUrl, configUrl);

    // Has to come before readSwitches, which only reads what this call has loaded.
    if (installConfigData().LoadConfigSettings(instance, std::u16string(GetCommandLineW())) != 0) {
        logInfo("Error occurred while loading configuration settings. Exiting installer.");
        return returnNow(kExitConfigNotLoaded);
    }
    // The loading refused every value the flow cannot convert; should one get through all the same, the
    // run ends as a configuration that cannot be loaded, not with an exception out of WinMain.
    try {
        if (!readSwitches())
            return returnNow(kExitSettingTooLong);
        // Comes after readSwitches because the final page depends on bShowVerifyPage, and before
        // the machine checks, so a test page can be shown without the run touching the install
        // flag or downloading.
        if (runTestSwitch())
            return returnNow(kExitTestPageShown);

        // MSI_CMDLINE goes first, and each text is followed by a blank that separates it from the
        // next. With A=1 and B=2 the buffer goes from one blank to " A=1 " and then " A=1 B=2 ".
        for (const StringConfigKey key : {MSI_CMDLINE, CMDLINE}) {
            if (IsStringConfigSet(key) && !appendWhole(szInstallerOptions, sizeof szInstallerOptions,
                                                       GetStringConfigValue(key) + " ")) {
                logTooLong(key == MSI_CMDLINE ? "MSI_CMDLINE" : "CMDLINE", kOptions,
                           sizeof szInstallerOptions);
                return returnNow(kExitSettingTooLong);
            }
        }
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(kFunction), e);
        return returnNow(kExitConfigNotLoaded);
    }
    is64 = !SysInfo::is32BitInstaller();
    // Placed after readSwitches on purpose: a 64-bit installer leaves out the verify page whatever
    // NO_VERIFY said.
    if (is64) {
        logInfo("The installer is 64 bit, set bShowVerifyPage = FALSE");
        bShowVerifyPage = false;
    }
    return Outcome::Continue;
}

// False when a setting does not fit where the flow keeps it (logged).
bool InstallFlow::readSwitches() {
    staticInstall = GetBoolConfigValue(STATIC);
    silent = IsSilentInstall();
    bShowVerifyPage = !IsBoolConfigTrue(NO_VERIFY);

    SetFlowSponsorPreference(IsStringConfigSet(SPONSORPREF) ? GetStringConfigValue(SPONSORPREF).c_str() : "");
    downloadOnly = IsCommandFlagSet(CMD_DOWNLOAD);
    SetSponsorsFlag(IsBoolConfigTrue(SPONSORS) ? 1 : 0);

    if (IsStringConfigSet(INSTALLURL)) {
        const std::string url = GetStringConfigValue(INSTALLURL);
        // A malformed URL does not end the run here. It only asks for the usage text, which
        // checkMachine shows once it holds the install flag.
        if (IsValidURL(nullptr, tstrings::ansiToWide(url).c_str(), 0) != S_OK)
            showUsage = true;
        // The two buffers have the same size, so the one size in the log line is right whichever
        // copy was refused.
        if (!copyWhole(configUrl, sizeof configUrl, url) || !copyWhole(probeUrl, sizeof probeUrl, url)) {
            logTooLong("/installurl", "the configuration URL", sizeof configUrl);
            return false;
        }
    }
    if (IsCommandFlagSet(CMD_H))
        showUsage = true;
    if (IsStringConfigSet(INSTALLMETHOD)) {
        // Room for 18 characters and the terminating zero: a method of 18 characters is accepted,
        // one of 19 ends the run.
        char method[19];
        if (!copyWhole(method, sizeof method, GetStringConfigValue(INSTALLMETHOD))) {
            logTooLong("/installmethod", "the install method", sizeof method);
            return false;
        }
        SetInstallMethod(method);
    }

    WORD language = Locale::getDefault().getLangId();
    if (IsEnumConfigSet(LANG)) {
        try {
            // If the setting names a language that cannot be converted, the assignment does not
            // take place and the system's default stays in force; the error is only logged.
            language = Locale::fromLangId(static_cast<WORD>(GetEnumConfigValue(LANG))).getLangId();
        } catch (const std::exception &e) {
            logException(WPX_SOURCE_LOCATION(kFunction), e);
        } catch (...) {
            logUnknownException(WPX_SOURCE_LOCATION(kFunction));
        }
    }
    // The language's transform is formatted for msiexec but not passed on by this flow.
    if (language != Locale::en().getLangId())
        std::snprintf(transformOption, sizeof transformOption, " TRANSFORMS=:%d", language);

    if (IsStringConfigSet(COUNTRYOVERRIDE))
        WritePolicyValue(nullptr, "Country", GetStringConfigValue(COUNTRYOVERRIDE).c_str());
    // This is a starting value. A folder chosen on the destination page replaces it in
    // confirmDestination, and install turns whatever is left into an option.
    if (IsStringConfigSet(INSTALLDIR) &&
        !copyWhole(installDir, sizeof installDir, GetStringConfigValue(INSTALLDIR))) {
        logTooLong("INSTALLDIR", "the installation folder", sizeof installDir);
        return false;
    }
    return true;
}

// Shows the page a test switch asks for; false when none is set.
bool InstallFlow::runTestSwitch() {
    const HWND active = GetActiveWindow();
    // The switches form one chain, so when several are set only the first in this order takes
    // effect.
    if (IsBoolConfigTrue(TEST_FINAL_DIALOG)) {
        ShowSetupCompleteOnly(bShowVerifyPage, true);
    } else if (IsBoolConfigTrue(TEST_SETUPERROR_DIALOG)) {
        CSetupCompleteError page;
        page.DoModal(active);
    } else if (IsBoolConfigTrue(TEST_PROGRESS_DIALOG)) {
        CSetupProgressDialog page(0);
        page.shownAlone = true;
        page.DoModal(active);
    } else if (IsBoolConfigTrue(TEST_WELCOME_DIALOG)) {
        CWelcomeDialog page;
        page.DoModal(active);
    } else if (IsBoolConfigTrue(TEST_CHANGE_DIALOG)) {
        CChangeFolder page;
        page.DoModal(active);
    } else if (IsBoolConfigTrue(TEST_ERRORHELP_DIALOG)) {
        CErrorHelpDialog page;
        page.messageId = IDS_CONNECTION_SETTINGS_HELP;
        page.DoModal(active);
    } else if (IsBoolConfigTrue(TEST_RETRYSPLASH_DIALOG)) {
        CRetrySplashScreen page;
        page.DoModal(active);
    } else if (IsEnumConfigSet(TEST_CONFIG_FILE_ERRORS)) {
        logInfo("TEST_CONFIG_FILE_ERRORS enabled.");
        const int32_t code = GetEnumConfigValue(TEST_CONFIG_FILE_ERRORS);
        logInfo(tstrings::format("Show error %d", code));
        ReportConfigError(instance, GetInstallConfig(), code, "<path_to_config_file>", false);
    } else {
        return false;
    }
    return true;
}

// Settles whether this machine may be installed on before anything is downloaded. The cheap
// refusals come first; the install flag is taken next, and from then on every ending has to give
// it back, either by itself or through commonExit.
Outcome InstallFlow::checkMachine() {
    if (IsAnotherInstallRunning()) {
        showBox(loadString(IDS_INSTALL_IN_PROGRESS).c_str(),
                loadString(IDS_INSTALL_IN_PROGRESS_CAPTION).c_str(), MB_ICONINFORMATION);
        logInfo("Another Orvik installation is in progress. You must complete that installation before you "
                "can run this installer.");
        return returnNow(kExitAnotherInstallRunning);
    }
    const int existing = CheckExistingInstall(staticInstall, silent);
    // A newer build ends the run as a success with code 0, while a refused reinstallation ends it
    // with an error code.
    if (existing == kExistingInstallNewer) {
        logInfo("A newer OVM  build already exists. Exit install");
        return returnNow(kExitNewerBuildInstalled);
    }
    if (existing == kExistingInstallRefused)
        return returnNow(kExitReinstallRefused);
    // Only a message: the run goes on after it.
    if (SysInfo::getWindowsVersionClass() <= 1) {
        showBox(loadString(IDS_NEWER_WINDOWS_REQUIRED).c_str(), loadString(IDS_WARNING_CAPTION).c_str(),
                MB_ICONINFORMATION);
        logInfo("This is an unsupported operationg system.");
    }
    // Up to this line there is no flag to give back, so the returns above leave at once. Later
    // ones call CloseInstallFlag or go through commonExit.
    if (!SetInstallFlag())
        return returnNow(kExitLockFileNotCreated);

    if (showUsage) {
        const std::string usage =
            tstrings::format(loadString(IDS_USAGE).c_str(), programOfCommandLine().c_str());
        reportEnding(usage, loadString(IDS_DL_ERROR_CAPTION).c_str(), MB_ICONERROR);
        // Leaves through the common exit because the flag is held by now.
        return endWith(kExitUsageShown);
    }
    // The boxes of the probe, the disk space check and failDownload use this caption, so it is
    // loaded before the first of them can appear.
    copyWhole(caption, sizeof caption, loadString(IDS_DL_ERROR_CAPTION));

    const Outcome probed = probeConfigUrl();
    // A ReturnNow from the probe has closed the install flag already, so it can be passed on as it
    // is.
    if (probed != Outcome::Continue)
        return probed;

    if (!CheckDiskSpace()) {
        reportEnding(loadString(IDS_NOT_ENOUGH_DISK_SPACE) + loadString(IDS_RESOLVE_ISSUES), caption,
                     MB_ICONERROR);
        return endWith(kExitNotEnoughDiskSpace);
    }
    return Outcome::Continue;
}

// Probes the configuration URL until it answers or the user gives up.
Outcome InstallFlow::probeConfigUrl() {
    // There is no limit on the attempts. Only an unreachable URL in a run with pages comes round
    // again, each time the help page is closed with anything but Cancel.
    for (;;) {
        const int answer = NetUtils::isResourceReachable(probeUrl, false);
        if (answer == NetUtils::kResourceReachable)
            return Outcome::Continue;
        // A proxy that asks for a login has answered, so the run goes on to the download, but
        // without the sponsor offer.
        if (answer == NetUtils::kResourceProxyAuthRequired) {
            SetSponsorsFlag(0);
            return Outcome::Continue;
        }
        if (answer == NetUtils::kResourceNotFound) {
            // The same "not found" answer ends with -7 for a URL that names a .msi file, and with
            // -1 for any other.
            if (IsMsiUrl(probeUrl)) {
                reportEnding(loadString(IDS_INSTALL_FILES_UNAVAILABLE), caption, MB_OK);
                CloseInstallFlag();
                return returnNow(kExitMsiUrlNotFound);
            }
            reportEnding(tstrings::format(loadString(IDS_DL_CANNOT_DOWNLOAD, 256).c_str(), probeUrl), caption,
                         MB_OK);
            CloseInstallFlag();
            return returnNow(kExitConfigUrlUnavailable);
        }
        // Nobody can be asked to correct the connection in a silent run, so the first failed probe
        // is final.
        if (silent) {
            logInfo(tstrings::format("The configuration URL %s cannot be reached", probeUrl));
            CloseInstallFlag();
            return returnNow(kExitConfigUrlUnavailable);
        }
        CErrorHelpDialog help;
        help.messageId = IDS_CONNECTION_SETTINGS_HELP;
        if (help.DoModal(GetActiveWindow()) == IDCANCEL) {
            logInfo(
                tstrings::format("The configuration URL %s cannot be reached; the user gave up", probeUrl));
            CloseInstallFlag();
            return returnNow(kExitConfigUrlUnavailable);
        }
    }
}

// Fetches the packages through the download page, verifies and unpacks them, and leaves their
// paths in the members for install. Failures gather in failDownload. The endings of download-only
// runs return directly, because commonExit would delete the packages.
Outcome InstallFlow::download() {
    // With the base image in the patch cache the small package is enough; otherwise the full one
    // is fetched. startUp has tried to delete stale images before this test.
    const bool patch = fileExists(getPatchCache(32) + "\\baseimagefam8");
    // The name has no extension. A version of 1.2 would give ovm1.2patch or ovm1.2full, and the
    // log texts add the .msi themselves.
    std::snprintf(msiName, sizeof msiName, patch ? "ovm%spatch" : "ovm%sfull", release::version);
    // A silent installation makes no sponsor offer. A silent download-only run keeps the setting,
    // since it may fetch the library without running it.
    if (silent && !downloadOnly)
        SetSponsorsFlag(0);
    GetMsiDownloadPath(msiPath, msiFolder, msiName, is64);
    GetAuDownloadPath(auPath, auFolder);

    downloadPage = std::make_unique<CDownloadDialog>();
    CDownloadDialog &page = *downloadPage;
    page.configUrl = configUrl;
    page.msiPath = msiPath;
    page.auPath = auPath;
    // This buffer and sponsorPath are still empty, and the flow itself never assigns them,
    // although later steps read both. Their sizes are taken from the page's constants, so they
    // must stay in step with the page.
    page.baseUrl = baseUrl;
    page.options = szInstallerOptions;
    page.sponsorPath = sponsorPath;
    page.msiName = msiName;
    page.sponsorsEnabled = GetSponsorsFlag();
    page.downloadOnly = downloadOnly ? 1 : 0;
    page.showWelcome = silent ? 0 : 1;
    page.silent = silent ? 1 : 0;

    int failure = 0;
    if (silent) {
        int ignoreNbi = 0;
        // Here 0 means failure, unlike many calls in this flow where 0 is success. The ignore
        // answer counts only together with download-only.
        if (page.DownloadSilently(page.downloadOnly, &ignoreNbi) == 0) {
            failure = kExitSilentDownloadFailed;
        } else if (ignoreNbi && downloadOnly) {
            logInfo("The configuration asks to ignore this download-only run: nothing was downloaded");
            // This ending does not pass through commonExit, so it removes its helper files and
            // closes the flag itself.
            deleteOwnFiles();
            CloseInstallFlag();
            downloadPage.reset();
            return returnNow(kExitDownloadOnlyIgnored);
        }
    } else if (page.DoModal(GetActiveWindow()) != IDOK) {
        failure = kExitDownloadPageNotCompleted;
    }
    if (failure != 0) {
        // Kept for failDownload, which shows no error box to a user who closed the download on
        // purpose.
        userCancelled = page.IsCancelledByUser();
        // Written to the member because failDownload shows the same text in its box.
        std::snprintf(message, sizeof message,
                      userCancelled ? "Download Cancelled by User: from=%s/%s.msi, to=%s"
                                    : "Download failed: from=%s/%s.msi, to=%s",
                      baseUrl, msiName, msiPath);
        logInfo(message);
        const int pageError = page.GetErrorCode();
        const int systemError = static_cast<int>(page.GetSystemError());
        logInfo(systemError == 0
                    ? tstrings::format("Reason: %s (%d)", describeDownloadError(pageError).c_str(), pageError)
                    : tstrings::format("Reason: %s (%d, system error %d)",
                                       describeDownloadError(pageError).c_str(), pageError, systemError));
    }
    // This line and the next run after a failed download too, so they must stay ahead of the
    // return below.
    UpdatePolicyAfterDownload();
    // The page may have changed the setting, so its value is taken back; the checks below and
    // install go by it.
    SetSponsorsFlag(page.sponsorsEnabled);
    if (failure != 0)
        return failDownload(failure);

    logInfo(tstrings::format("Msi file from URL=%s/%s.msi, downloaded to=%s", baseUrl, msiName, msiPath));
    // Both packages have to pass before either is unpacked. The checks are given the message
    // buffer because failDownload shows its contents.
    if (!IsFileDownloaded(msiPath, message, sizeof message) ||
        !IsFileDownloaded(auPath, message, sizeof message)) {
        logInfo("!IsFileDownloaded");
        return failDownload(kExitPackageNotVerified);
    }
    if (!UncompressDownloadedFile(instance, auFolder, auPath, message, sizeof message)) {
        logInfo("UncompressDownloadedFiles failed when uncompressing Auto Update MSI");
        return failDownload(kExitDecompressionFailed);
    }
    // A download-only run leaves the runtime package as it was fetched, while the auto-update
    // package above is unpacked in either case.
    if (!downloadOnly && !UncompressDownloadedFile(instance, msiFolder, msiPath, message, sizeof message)) {
        logInfo("UncompressDownloadedFile failed for 32-bit OVM MSI");
        return failDownload(kExitDecompressionFailed);
    }

    if (GetSponsorsFlag())
        checkSponsorLibrary();

    if (downloadOnly) {
        logInfo(tstrings::format("Download-only run completed: the packages stay in %s and %s", msiFolder,
                                 auFolder));
        // commonExit would delete the two packages this run was made for. The clean-up that is
        // still needed is therefore repeated here, without deleting them.
        deleteOwnFiles();
        _Module.Term();
        CoUninitialize();
        CloseInstallFlag();
        downloadPage.reset();
        return returnNow(kExitDownloadOnlyCompleted);
    }

    // Examines the package after unpacking, and only in runs that install it. A nonzero answer
    // becomes the exit code unchanged.
    const int integrity = CheckFileIntegrity(msiPath, baseUrl);
    if (integrity != 0) {
        result = integrity;
        ping(result, kPingNoAutoUpdateResult, sponsorCode, nullptr, 0, 0);
        downloadPage.reset();
        return Outcome::CommonExit;
    }
    return Outcome::Continue;
}

// The failure path of the download phase: the box, the ping and the common exit.
Outcome InstallFlow::failDownload(int code) {
    result = code;
    if (!silent && !userCancelled)
        MessageBoxA(nullptr, message, caption, MB_ICONERROR);
    if (IsPostStatusOn()) {
        // Codes -62 and -65 come from the download itself, so the page's error and system error
        // are sent. For -63 and -64 the page has nothing to tell, and the flow's own error code
        // goes out with a system error of 0.
        const bool pageFailure = code == kExitSilentDownloadFailed || code == kExitDownloadPageNotCompleted;
        ping(code, kPingNoAutoUpdateResult, -1, nullptr,
             pageFailure ? downloadPage->GetErrorCode() : GetFlowErrorCode(),
             pageFailure ? downloadPage->GetSystemError() : 0);
    }
    // Only now, since the ping above still reads the page's error codes.
    downloadPage.reset();
    return Outcome::CommonExit;
}

// Checks the downloaded sponsor library; a bad one only turns the sponsor offer off.
void InstallFlow::checkSponsorLibrary() {
    // The digest is checked on the file as downloaded, before it is unpacked, and the integrity
    // check sees the unpacked result. The first step that fails decides the code for the ping.
    if (!verifyCheckSum(sponsorPath, GetSponsorChecksum(), CALG_SHA_256, 32)) {
        sponsorCode = kPingSponsorDigestMismatch;
        logInfo("Invalid SP DLL checksum. Disabling SP.");
    } else if (!UncompressDownloadedFile(instance, msiFolder, sponsorPath, nullptr)) {
        sponsorCode = kPingSponsorNotDecompressed;
        logInfo("Uncompressing SP DLL failure.Disabling SP.");
    } else if (CheckFileIntegrity(sponsorPath, baseUrl) != 0) {
        sponsorCode = kPingSponsorIntegrityFailed;
        logInfo("SP Integration failure. Disabling SP.");
    } else {
        return;
    }
    // Reached only after a failed check. With the flag off, install never calls into the library.
    SetSponsorsFlag(0);
    // After a digest mismatch the delete is not attempted here at all. After the other failures it
    // is, and if it does not work the reason goes to the log.
    if (sponsorCode == kPingSponsorDigestMismatch || DeleteFileA(sponsorPath))
        return;
    char *text = nullptr;
    // The error code must be read before another Windows call can replace it. FormatMessageA
    // allocates the text itself, so it is released with LocalFree below.
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr) != 0 &&
        text) {
        logInfo(text);
    }
    if (text)
        LocalFree(text);
}

// Completes the options, takes the user through the last pages, and only then changes the machine:
// the old build makes way, msiexec runs, and the auto-update package and sponsor library follow.
// Whatever msiexec answers, the closing ping is sent before the common exit.
Outcome InstallFlow::install() {
    if (silent && !MakeSilentOptions(msiPath, szInstallerOptions, sizeof szInstallerOptions)) {
        logTooLong("/qn", kOptions, sizeof szInstallerOptions);
        return endWith(kExitSettingTooLong);
    }
    // The method is passed on only when status pings are on and it is longer than one character.
    if (IsPostStatusOn() && std::strlen(GetInstallMethod()) > 1 &&
        !appendWhole(szInstallerOptions, sizeof szInstallerOptions,
                     std::string(" METHOD=") + GetInstallMethod() + " ")) {
        logTooLong("METHOD", kOptions, sizeof szInstallerOptions);
        return endWith(kExitSettingTooLong);
    }

    const Outcome destination = confirmDestination();
    if (destination != Outcome::Continue)
        return destination;

    if (GetSponsorsFlag()) {
        sponsorOffer = CallGetSponsorOffer(sponsorPath, GetSponsorPreference());
        logInfo(tstrings::format("First call to orvik_sp.dll returned: %d\n", sponsorOffer));
        // Stopping at the offer ends the run while the installed build is still untouched, which
        // is why the offer comes before its removal.
        if (sponsorOffer == kSponsorOfferStop) {
            result = kExitStoppedBySponsorOffer;
            ping(kExitStoppedBySponsorOffer, kPingNoAutoUpdateResult, sponsorCode, nullptr, 0, 0);
            logInfo("Exited install at Sponsor Offer Dialog");
            return Outcome::CommonExit;
        }
        // Kept beyond this phase's own variable because the end-of-install pages are given it
        // through GetSponsorOfferCode.
        SetSponsorOfferCode(sponsorOffer);
    } else {
        sponsorOffer = 0;
    }

    // The user has gone past the pages and the new packages are ready: only now does the installed
    // build of this release make way for them.
    const int removed = ReplaceExistingInstall(staticInstall, silent);
    if (removed != 0)
        logInfo(tstrings::format("Removing the installed build failed with %d; the installation goes on",
                                 removed));

    // A mark for the length of a silent installation; commonExit deletes the key again in every
    // case.
    if (silent)
        CreateOrvikSoftSubKey(kSilentInstallKey);
    // Clears what an earlier installation may have left, so that the values read after a failure
    // belong to this run. If that is not possible the run ends with the error as its exit code.
    const LONG cleared = ClearMSIStatus();
    if (cleared != 0) {
        logInfo(tstrings::format("initial ClearMSIStatus() failed.  Return Code: %d, ErrorCode: %d",
                                 static_cast<int>(cleared), static_cast<int>(GetLastError())));
        result = cleared;
        return Outcome::CommonExit;
    }
    // Appended this late because the destination page may have replaced the folder. With no folder
    // set, the option is left out.
    if (installDir[0] != '\0' &&
        !AppendInstallDirOption(szInstallerOptions, sizeof szInstallerOptions, installDir)) {
        logTooLong("INSTALLDIR", kOptions, sizeof szInstallerOptions);
        return endWith(kExitSettingTooLong);
    }
    logInfo(tstrings::format("szInstallerOptions = %s\n", szInstallerOptions));

    // Must be written before msiexec runs. If the installation then fails, RestoreInstallConfig is
    // called to undo it.
    if (ExportInstallConfig(instance) != 0) {
        logInfo("Error occurred while exporting configuration settings. Exiting installer.");
        return endWith(kExitSettingsNotExported);
    }

    // The object exists in silent runs too, but its window is created only with pages on. Each
    // later use of the window is therefore guarded by silent.
    auto progressPage = std::make_unique<CSetupProgressDialog>(0);
    if (!silent)
        progressPage->Create(GetDesktopWindow());

    result = RunMsiInstaller(msiPath, szInstallerOptions);
    // msiexec's 3010 and 1641 are installations that need, or started, a restart: the runtime is
    // installed, and the run goes on as after 0; the result keeps the code for the caller and the ping.
    const bool installed = result == kExitSuccess || result == ERROR_SUCCESS_REBOOT_REQUIRED ||
                           result == ERROR_SUCCESS_REBOOT_INITIATED;
    if (!installed) {
        RestoreInstallConfig(instance);
        // The status is read before it is cleared. The two values stay 0 after a successful
        // installation and go out with the closing ping.
        if (GetMSIStatus(&msiStatusError, &msiStatusExtendedError) != 0)
            logInfo(tstrings::format("GetMSIStatus() failed.  Return Code: %d, ErrorCode: %d", result,
                                     static_cast<int>(GetLastError())));
        if (ClearMSIStatus() != 0)
            logInfo(tstrings::format("ClearMSIStatus() after get failed.  Return Code: %d, ErrorCode: %d",
                                     result, static_cast<int>(GetLastError())));
    }
    if (IsBoolConfigTrue(DYNAMICBASELINEOFF) && !disableDynamicBaselining(release::version))
        logInfo("Attempt to Disable Dynamic Baselines FAILED.\n");
    // After a failed installation auResult keeps its "no result" value, and the ping reports that.
    if (installed)
        auResult = InstallAutoUpdate(0, auPath, GetBoolConfigValue(AUTO_UPDATE) ? 1 : 0);

    // The library is called a second time only if the first call gave a real offer: 0 means none,
    // and the stop value has ended the run above.
    if (GetSponsorsFlag() && installed && sponsorOffer != 0 && sponsorOffer != kSponsorOfferStop) {
        char location[260] = "";
        // The two directory offers take their location from MSDIR= in the options, the others from
        // SPWEB=.
        ParseOptionValue(szInstallerOptions, location,
                         (sponsorOffer == kSponsorOfferMsDir || sponsorOffer == kSponsorOfferMsDirOther)
                             ? "MSDIR="
                             : "SPWEB=");
        logInfo(tstrings::format("Parsed SPWEB as: %s\n", location));
        const int deployed = CallDeploySponsor(sponsorPath, sponsorOffer, location);
        logInfo(tstrings::format("Second call to orvik_sp.dll returned: %d\n", deployed));
    }

    bool showMedHighText = false;
    // Level 2 suppresses the text even in a family upgrade. An upgrade with level 3, or with no
    // level set, shows it; a first installation does not.
    if (IsEnumConfigSet(WEB_ORVIK_SECURITY_LEVEL) && GetEnumConfigValue(WEB_ORVIK_SECURITY_LEVEL) == 2) {
        logInfo("WEB_ORVIK_SECURITY_LEVEL set to MED/2");
    } else if (GetFamilyUpgrade()) {
        logInfo("Upgrade install and Security level >2, show the Med->High Security text");
        showMedHighText = true;
    }

    if (!silent) {
        // Hidden while the closing pages are up and destroyed only after the last of them.
        progressPage->ShowWindow(SW_HIDE);
        if (installed) {
            orvscrub::ui::runSequence();
            FinishUIInstallationWithSecurityPrompts(installDir, bShowVerifyPage, showMedHighText,
                                                    GetInstallMethod(), GetSponsorOfferCode());
        } else {
            CSetupCompleteError errorPage;
            errorPage.errorCode = result;
            errorPage.DoModal(GetActiveWindow());
        }
        progressPage->DestroyWindow();
    }

    // If no other version was found at the start, the one recorded during the installation is
    // used. This has to happen before the ping, which sends it.
    if (oldOvmVersion[0] == '\0') {
        char fromVersion[100] = "";
        DWORD size = sizeof fromVersion;
        if (QueryCurMSIValue("FROMVERSIONFULL", fromVersion, &size))
            copyWhole(oldOvmVersion, sizeof oldOvmVersion, fromVersion);
    }
    char deployStatus[100] = "";
    // YY takes the place of a deployment status that cannot be read.
    if (!ReadOrvikSoftValue("RegDeployStatus", deployStatus, sizeof deployStatus))
        copyWhole(deployStatus, sizeof deployStatus, "YY");
    // The result goes out unchanged, so an installation that needs a restart is reported as 3010
    // and not as 0.
    ping(result, auResult, sponsorCode, deployStatus, static_cast<int>(msiStatusError),
         static_cast<int>(msiStatusExtendedError));
    progressPage.reset();
    return Outcome::CommonExit;
}

// The welcome and destination pages, shown again after Back; Continue once the user went on.
Outcome InstallFlow::confirmDestination() {
    // Has to be read before the next line destroys the page.
    bool changeFolder = downloadPage->changeFolderRequested;
    downloadPage.reset();
    // Starting with OK skips the welcome page on the first pass, and ends the loop at once when no
    // folder change was asked for. OK, folder page, Back, welcome page, OK, folder page is a
    // typical longer round.
    int dlgStatus = IDOK;
    do {
        if (dlgStatus == IDC_BACK) {
            CWelcomeDialog welcome;
            welcome.changeFolder = true;
            dlgStatus = welcome.DoModal(GetActiveWindow());
            if (dlgStatus != IDOK) {
                // Ends as a cancel of the first welcome page does, where the end of the download has
                // cleared the page's "decline" before the ping.
                result = kExitDownloadPageNotCompleted;
                ClearInstallStatus();
                // Sent with -1 as the sponsor code, as failDownload does, so both cancelled
                // welcome pages look alike in the ping.
                if (IsPostStatusOn())
                    ping(kExitDownloadPageNotCompleted, kPingNoAutoUpdateResult, -1, nullptr, 0, 0);
                break;
            }
            // The user may have cleared the choice on the welcome page. The folder page is then
            // skipped, and installDir keeps its value, because going Back stored nothing.
            changeFolder = welcome.changeFolder;
        }
        if (changeFolder) {
            CChangeFolder destination;
            dlgStatus = destination.DoModal(GetActiveWindow());
            if (dlgStatus == IDOK) {
                char folder[260] = "";
                destination.GetFolder(folder, sizeof folder);
                // The folder has room for 260 bytes and installDir for 2048, so this copy cannot
                // be refused.
                copyWhole(installDir, sizeof installDir, folder);
            } else if (dlgStatus == IDCANCEL) {
                result = kExitCancelledOnDestination;
                ping(kExitCancelledOnDestination, kPingNoAutoUpdateResult, sponsorCode, nullptr, 0, 0);
                break;
            }
        }
    } while (dlgStatus == IDC_BACK);
    // An answer other than OK, Cancel or Back also gets here, with result still at its starting
    // value, so that run ends with 0.
    if (dlgStatus != IDOK) {
        logInfo(tstrings::format("Exited install ChangeFolder dialog: dlgStatus=%d, return=%d\n", dlgStatus,
                                 result));
        return Outcome::CommonExit;
    }
    return Outcome::Continue;
}

// The files the flow made for its own use: the LZMA coder in both package folders and the banner
// picture.
void InstallFlow::deleteOwnFiles() {
    // A folder is still empty when the run ended before the download phase, for example after the
    // usage text, and then there is nothing to delete in it.
    for (const char *folder : {msiFolder, auFolder})
        if (folder[0] != '\0')
            DeleteLzmaCoder(folder);
    DeleteFileA(CDownloadDialog::BannerPath().c_str());
}

// The shared ending of every run whose phase returned CommonExit or finished. It deletes the
// packages, clears the status, country and silent marks, and shuts down ATL and COM. The install
// flag is given up last, after all the clean-up.
int InstallFlow::commonExit() {
    // The page must be gone before the ATL module and COM are shut down below. It is often
    // destroyed already, and then this does nothing.
    downloadPage.reset();
    for (const char *path : {msiPath, sponsorPath, auPath})
        if (path[0] != '\0')
            DeleteFileA(path);
    deleteOwnFiles();
    ClearInstallStatus();
    ClearCountry();
    logInfo("Country code is deleted after installation");
    DeleteOrvikSoftSubKey(kSilentInstallKey);
    if (IsAutoUpdateLaunch())
        CleanUpAutoUpdatePolicy();
    _Module.Term();
    CoUninitialize();
    CloseInstallFlag();
    return result;
}

} // namespace

bool MakeSilentOptions(const char *, char *options, size_t size) {
    // Looks for the switch anywhere in the text, so options that already carry it, for instance
    // from a command-line setting, stay as they are.
    if (std::strstr(options, "/qn"))
        return true;
    // The new text is built in a string of its own and then copied over options, so source and
    // target do not overlap. " A=1 " becomes "/qn  A=1 "; if it does not fit, options stays
    // unchanged.
    return copyWhole(options, size, std::string("/qn ") + options);
}

int RunMsiInstaller(const char *packagePath, const char *options) {
    char msiexec[1024] = "";
    if (!GetWIPath(msiexec, sizeof msiexec))
        return kExitMsiexecNotFound;
    const std::string commandLine =
        tstrings::format("%s /i \"%s\" %s /qn ", msiexec, packagePath, options ? options : "");
    const int code =
        static_cast<int>(Executor::ExecProcessWithAtlMessageLoop(msiexec, commandLine, true, nullptr));
    logInfo(tstrings::format("The install error number is: %d", code));
    return code;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    InstallFlow flow(instance);
    return flow.run();
}
