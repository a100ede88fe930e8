// The download page's downloads: the download thread and the silent download, both driving one
// HttpDownloadWorker through the configuration, the banner, the sponsor library and the packages.
#include "wrapper/DownloadDialog.h"

#include "common/AllUtils.h"
#include "common/Locales.h"
#include "common/Logger.h"
#include "common/tstrings.h"
#include "res/DownloadStrings.h"
#include "wrapper/PageStyle.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/UpdateUtils.h"
#include "wrapper/WrapperOnline.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const configFileName = "orvinstall.cfg";
// Far above any real configuration document (the reader uses its first 20 KB).
constexpr DWORD configSizeLimit = 1 << 20;
const char *const bannerName = "OrvikBanner";
const char *const runtimeVersion = "1.8.0_93";
const char *const autoUpdatePackage = "upagent.msi";
constexpr size_t sponsorUrlSize = 2048;
// Polling periods of the worker: the configuration, then everything else.
constexpr DWORD configPollMs = 100;
constexpr DWORD downloadPollMs = 1000;

// Counts from system start, so changing the clock does not disturb a measured duration.
long long machineSeconds() {
    return static_cast<long long>(GetTickCount64() / 1000);
}

} // namespace

CDownloadDialog::CDownloadDialog() {
    worker = new HttpDownloadWorker();
    // All three events are manual-reset and start unset: once set they stay set, so a cancel is
    // seen by every later check and not just the first.
    cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    configParsedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CDownloadDialog::~CDownloadDialog() {
    // Every way of ending the page waits for the thread; one still running here is stopped first,
    // so that it never outlives the page it works for.
    if (downloadThread != nullptr) {
        // The event comes before the worker's cancel, so that a thread returning from the
        // broken-off transfer already finds the cancel. The worker may be deleted only after the
        // wait, since the thread uses it until its end.
        SetEvent(cancelEvent);
        worker->cancel();
        WaitForSingleObject(downloadThread, INFINITE);
        CloseHandle(downloadThread);
    }
    delete worker;
    for (HANDLE event : {cancelEvent, doneEvent, configParsedEvent})
        if (event != nullptr)
            CloseHandle(event);
}

int CDownloadDialog::GetErrorCode() {
    return errorCode != 0 ? errorCode : worker->getErrorCode();
}

int CDownloadDialog::GetSystemError() {
    return worker->getSystemError();
}

// The download thread closes the page with IDCANCEL after a failure too; failurePosted tells that
// case from the user's own cancel.
bool CDownloadDialog::IsCancelledByUser() const {
    return cancelled && !failurePosted;
}

// The zero timeout only looks at the event and does not wait.
bool CDownloadDialog::IsCancelSet() const {
    return WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0;
}

bool CDownloadDialog::StartDownloadThread() {
    downloadThread = CreateThread(nullptr, 0, &CDownloadDialog::DownloadThreadProc, this, 0, nullptr);
    return downloadThread != nullptr;
}

// Blocks the calling thread until the worker leaves Running, then takes a negative status as
// failure. Progress is published only for a worker that is not silent.
bool CDownloadDialog::WaitForWorker(DWORD period) {
    while (worker->getStatus() == HttpDownloadWorker::Running) {
        if (!worker->isSilent()) {
            // Both counts change under one lock, so a reader holding it never pairs a new byte
            // count with an old total.
            std::lock_guard<std::mutex> guard(lock);
            bytesDone = static_cast<DWORD>(worker->getBytesWritten());
            bytesTotal = static_cast<DWORD>(worker->getContentLength());
        }
        Sleep(period);
    }
    return worker->getStatus() >= 0;
}

bool CDownloadDialog::DownloadConfig(const char *url, char *localPath, size_t localPathSize) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    std::snprintf(localPath, localPathSize, "%s%s", temp, configFileName);
    // The worker runs silently here even when the page is shown, because this method reports a
    // failure with its own message box.
    worker->start(url, localPath, true, configSizeLimit);
    if (WaitForWorker(configPollMs))
        return true;
    WPX_LOG(Logger::ERROR_LEVEL, "CDownloadDialog::DownloadConfig",
            tstrings::format("Configuration download from %s failed: worker error %d, system error %d", url,
                             worker->getErrorCode(), worker->getSystemError()));
    // Whatever arrived of a refused document is of no use to anyone.
    DeleteFileA(localPath);
    if (!silent) {
        char text[2048];
        std::snprintf(text, sizeof text, pages::loadString(IDS_DL_CANNOT_DOWNLOAD).c_str(), url);
        MessageBoxA(PageWindow(), text, pages::loadString(IDS_DL_ERROR_CAPTION).c_str(), MB_ICONERROR);
    }
    // GetErrorCode prefers this value, so callers see 881 and not the worker's code, which goes to
    // the log above.
    errorCode = ConfigNotDownloaded;
    return false;
}

bool CDownloadDialog::DownloadAndParseConfig(int *ignoreNbi) {
    char configPath[MAX_PATH] = "";
    // The order matters: a cancel during the transfer keeps the document from being parsed.
    // DownloadConfig fills configPath before it starts, so the deletion below also covers a failed
    // download.
    const bool parsed =
        DownloadConfig(configUrl, configPath, sizeof configPath) && !IsCancelSet() &&
        ParseConfig(configPath, baseUrl, baseUrlSize, options, optionsSize, ignoreNbi) == S_OK;
    // The copy was only for reading it here.
    if (configPath[0] != '\0')
        DeleteFileA(configPath);
    return parsed;
}

bool CDownloadDialog::IsSponsorOffered(const char *optionText, char *sponsorUrl) {
    // Emptied first, so that the early returns before the copy leave a valid empty string.
    sponsorUrl[0] = '\0';
    if (!sponsorsEnabled || optionText == nullptr)
        return false;
    const char *value = std::strstr(optionText, "SPWEB=");
    if (value == nullptr)
        return false;
    value += std::strlen("SPWEB=");
    // The value ends at the next space or the end of the text: "A=1 SPWEB=abc B=2" gives "abc".
    size_t length = std::strcspn(value, " ");
    // A value that would not fit with its closing zero is refused, not cut, since a shortened
    // address would name something else.
    if (length >= sponsorUrlSize)
        return false;
    std::memcpy(sponsorUrl, value, length);
    sponsorUrl[length] = '\0';
    if (length == 0 || !isTrustedUrl(sponsorUrl))
        return false;
    // Only the exact value "DISABLE" turns the offer down; a missing preference leaves it
    // standing.
    char preference[128];
    return !(ReadOrvikSoftValue("SPONSORS", preference, sizeof preference) &&
             std::strcmp(preference, "DISABLE") == 0);
}

std::string CDownloadDialog::BannerPath() {
    char dataDir[MAX_PATH] = {};
    getUserDataDir(dataDir);
    char path[1024];
    std::snprintf(path, sizeof path, "%s\\Meridane\\Orvik\\ovm%s\\%s.jpg", dataDir, runtimeVersion,
                  bannerName);
    return path;
}

void CDownloadDialog::DownloadBanner() {
    char url[4096];
    std::snprintf(url, sizeof url, "%s/%s_%s.jpg", baseUrl, bannerName,
                  Locale::getDefault().getAliasOrName().c_str());
    const std::string banner = BannerPath();
    const char *path = banner.c_str();
    // The result is not needed: whether the file exists, and then its digest, decides. The banner
    // is optional, so no failure here reaches the caller.
    URLDownloadToFileA(nullptr, url, path, 0, nullptr);
    // Only a picture of the expected digest is kept for the progress page.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return;
    if (!verifyCheckSum(path, pages::loadString(IDS_DL_BANNER_DIGEST).c_str(), CALG_SHA_256, 32))
        DeleteFileA(path);
}

// The offset tells which download failed: worker code 5 becomes 105 for the runtime, 305 for the
// sponsor library and 505 for the auto-update package. A cancel is not recorded as an error.
void CDownloadDialog::SetErrorFromWorker(int offset) {
    int code = worker->getErrorCode();
    if (code != HttpDownloadWorker::Cancelled)
        errorCode = code + offset;
}

bool CDownloadDialog::DownloadSponsor(bool sponsorFailureIsFatal) {
    char sponsorUrl[sponsorUrlSize];
    // The check reads sponsorsEnabled as the flow's setting, and its answer then replaces that
    // setting for whoever reads it after the run.
    sponsorsEnabled = IsSponsorOffered(options, sponsorUrl) ? 1 : 0;
    if (!sponsorsEnabled)
        return true;
    size_t length = std::strlen(sponsorUrl);
    // The slash and the closing zero need two more characters, so 2046 is the longest address that
    // goes on; a longer one skips the library without failing.
    if (length + 1 >= sizeof sponsorUrl)
        return true;
    std::strcpy(sponsorUrl + length, "/");
    if (!GetSponsorLibraryPath(sponsorPath, sponsorPathSize, sponsorUrl, sizeof sponsorUrl))
        return true;
    // A silent run takes the worker's silent path: no box or dialog would be answered.
    worker->start(sponsorUrl, sponsorPath, silent != 0);
    if (WaitForWorker(downloadPollMs))
        return true;
    // The code has to be saved before clearError, which follows so that the next download does not
    // inherit the failure.
    SetErrorFromWorker(SponsorOffset);
    // The packages still come through the same worker.
    worker->clearError();
    return !sponsorFailureIsFatal;
}

// Returns only when the transfer has ended, which lets one worker serve the packages one after
// another.
bool CDownloadDialog::DownloadPackage(const char *url, const char *localPath, int offset) {
    worker->start(url, localPath, silent != 0);
    if (WaitForWorker(downloadPollMs))
        return true;
    SetErrorFromWorker(offset);
    return false;
}

// Needs baseUrl filled in. The runtime comes first, and its failure leaves the auto-update package
// unrequested.
bool CDownloadDialog::DownloadRuntimeAndAutoUpdate() {
    std::string runtimeUrl = std::string(baseUrl) + "/" + msiName + ".msi";
    if (!DownloadPackage(runtimeUrl.c_str(), msiPath, RuntimeOffset))
        return false;
    if (std::strlen(auPath) < 2)
        return true;
    std::string autoUpdateUrl = std::string(baseUrl) + "/" + autoUpdatePackage;
    return DownloadPackage(autoUpdateUrl.c_str(), auPath, AutoUpdateOffset);
}

bool CDownloadDialog::RunDownloads() {
    {
        std::lock_guard<std::mutex> guard(lock);
        startTime = machineSeconds();
    }
    int ignoreNbi = 0;
    // Without a configuration address, baseUrl and options stay as the flow filled them.
    if (configUrl[0] != '\0' && !DownloadAndParseConfig(&ignoreNbi))
        return false;
    if (IsCancelSet())
        return false;
    // The results of the banner and the sponsor library are ignored here: the runtime is installed
    // with or without them.
    DownloadBanner();
    DownloadSponsor(false);
    if (!DownloadRuntimeAndAutoUpdate())
        return false;
    return !IsCancelSet();
}

DWORD CDownloadDialog::DownloadThreadProc(LPVOID self) {
    auto *page = static_cast<CDownloadDialog *>(self);
    bool succeeded = page->RunDownloads();
    // After a cancel the page is already being closed from its own side, so the thread posts no
    // command.
    if (!page->IsCancelSet()) {
        // Set before the command is posted, so that it is already true when the page handles
        // IDCANCEL.
        if (!succeeded)
            page->failurePosted = true;
        PostMessageA(page->PageWindow(), WM_COMMAND, succeeded ? IDOK : IDCANCEL, 0);
    }
    // This is the thread's last use of the page: whoever waits for the event may go on to destroy
    // it.
    SetEvent(page->doneEvent);
    return 0;
}

// Unlike the thread, this run fetches no banner and treats a failed sponsor library as the end of
// the run.
int CDownloadDialog::DownloadSilently(int downloadOnlyFlag, int *ignoreNbi) {
    *ignoreNbi = 0;
    if (configUrl[0] != '\0') {
        if (!DownloadAndParseConfig(ignoreNbi))
            return 0;
        // Counts as success although no package has been fetched; the caller tells the case by
        // ignoreNbi.
        if (downloadOnlyFlag && *ignoreNbi)
            return 1;
    }
    if (!DownloadSponsor(true))
        return 0;
    return DownloadRuntimeAndAutoUpdate() ? 1 : 0;
}
