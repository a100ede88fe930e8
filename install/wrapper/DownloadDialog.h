// The download page (dialog 105): a progress bar and the time left, behind which a download thread
// fetches the configuration XML, the banner picture, the sponsor library when one is offered, the
// runtime package and the auto-update package through one HttpDownloadWorker. The same downloads
// run without a window on the caller's thread in DownloadSilently.
//
// The flow fills the inputs (the buffers stay the flow's), runs the page, and reads back the modal
// result, GetErrorCode/GetSystemError, IsCancelledByUser, changeFolderRequested and
// sponsorsEnabled.
#pragma once

#include "wrapper/HttpDownloadWorker.h"

#include "AtlWin.h"
#include "Windows.h"

#include <cstddef>
#include <mutex>
#include <string>

class CDownloadDialog : public CAxDialogImpl<CDownloadDialog> {
public:
    enum { IDD = 105 };
    // Controls of the page.
    enum {
        IDC_DL_TITLE = 1001,
        IDC_DL_PROGRESS = 1006,
        IDC_DL_TIME_LEFT = 1008,
        IDC_DL_PROMO_1 = 1010,
        IDC_DL_PROMO_2 = 1011,
        IDC_DL_LINK = 1014,
    };
    static constexpr UINT_PTR timerId = 1000;
    static constexpr UINT timerPeriodMs = 500;
    // How long the welcome page waits for the configuration to be parsed.
    static constexpr DWORD welcomeWaitMs = 30000;

    // clang-format off
    BEGIN_MSG_MAP(CDownloadDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        NOTIFY_HANDLER(IDC_DL_LINK, NM_CLICK, OnLink)
        NOTIFY_HANDLER(IDC_DL_LINK, NM_RETURN, OnLink)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
        MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    END_MSG_MAP()
    // clang-format on

    // Sizes of the flow's buffers that the page writes.
    static constexpr size_t baseUrlSize = 2048;
    static constexpr size_t optionsSize = 2048;
    static constexpr size_t sponsorPathSize = 1024;

    // Page error codes (besides worker codes, and worker codes offset by 100, 300 and 500).
    enum PageError {
        ConfigRejected = 880,
        ConfigNotDownloaded = 881,
        ClosedByUser = 882,
    };
    enum ErrorOffset { RuntimeOffset = 100, SponsorOffset = 300, AutoUpdateOffset = 500 };

    // Constructs the worker and the three events.
    CDownloadDialog();
    ~CDownloadDialog() override;
    CDownloadDialog(const CDownloadDialog &) = delete;
    CDownloadDialog &operator=(const CDownloadDialog &) = delete;

    // Inputs.
    const char *configUrl = "";  // empty: no configuration step
    char *baseUrl = nullptr;     // baseUrlSize characters, filled by the configuration
    char *options = nullptr;     // optionsSize characters, merged by the configuration
    const char *msiName = "";    // the runtime package's name without ".msi"
    const char *msiPath = "";    // local path of the runtime package
    const char *auPath = "";     // local path of the auto-update package; < 2 characters: none
    char *sponsorPath = nullptr; // sponsorPathSize characters, receives the sponsor library's path
    int sponsorsEnabled = 0;     // SPONSORS; replaced by the sponsor check of the download
    int downloadOnly = 0;
    int showWelcome = 0;
    int silent = 0;

    // Results.
    bool changeFolderRequested = false;

    // The downloads without a window on the calling thread: 1 when every download succeeded.
    // ignoreNbi receives whether the configuration said "ignore-nbi" (a download-only run then
    // downloads no package).
    int DownloadSilently(int downloadOnlyFlag, int *ignoreNbi);
    // The page's own code when it set one, else the worker's.
    int GetErrorCode();
    int GetSystemError();
    bool IsCancelledByUser() const;

    // Reads the configuration XML at path into the base URL, the option text and the flow state:
    // 0, or E_FAIL after setting the error code 880 (and, unless silent, showing the syntax box).
    HRESULT ParseConfig(const char *path, char *baseUrlOut, size_t baseUrlOutSize, char *optionsOut,
                        size_t optionsOutSize, int *ignoreNbi);

    // Where the download thread puts the banner picture that the progress page shows.
    static std::string BannerPath();

    // The text of the time-left static for an estimate of `left` seconds.
    static std::string FormatTimeLeft(double left);

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnOK(WORD, WORD, HWND, BOOL &);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL &);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnLink(int, LPNMHDR, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL &);

protected:
    // Shows the welcome page over the active window: its end code, and whether it asked for another
    // destination folder.
    virtual INT_PTR ShowWelcomePage(bool &changeFolder);
    // Waits for the download thread to set the done event, handling the thread's messages meanwhile.
    void WaitForDoneDispatching();
    // Disables the page, stops the downloads and waits for the thread; false when the page is
    // already ending.
    bool StopDownloads();
    void ReleaseGdiObjects();

    // The download thread: the configuration, the banner, the sponsor library, the runtime and the
    // auto-update packages; ends by posting IDOK or IDCANCEL to the page and setting the done event.
    static DWORD DownloadThreadProc(LPVOID self);
    // Steps 1 to 8 of the download thread: true when everything went well and no cancel came.
    bool RunDownloads();
    // Downloads the configuration XML to the temporary folder's "orvinstall.cfg".
    bool DownloadConfig(const char *url, char *localPath, size_t localPathSize);
    // The configuration step: downloads the configuration XML and, unless a cancel came meanwhile,
    // parses it; the downloaded copy is deleted either way.
    bool DownloadAndParseConfig(int *ignoreNbi);
    // Starts DownloadThreadProc; false when no thread could be made.
    bool StartDownloadThread();
    // Polls the worker until it ends: true when it ended well.
    bool WaitForWorker(DWORD period);
    // Whether the options offer a sponsor ("SPWEB=" with a trusted URL, not disabled in the
    // registry); sponsorUrl (2048 characters) receives the SPWEB value.
    bool IsSponsorOffered(const char *optionText, char *sponsorUrl);
    void DownloadBanner();
    // Sponsor library, runtime package, auto-update package: 1 done, 0 failed. A failed sponsor
    // library stops the sequence only when sponsorFailureIsFatal.
    bool DownloadSponsor(bool sponsorFailureIsFatal);
    bool DownloadPackage(const char *url, const char *localPath, int offset);
    bool DownloadRuntimeAndAutoUpdate();
    void SetErrorFromWorker(int offset);
    bool IsCancelSet() const;
    // The window that receives the thread's closing command.
    HWND PageWindow() const { return m_hWnd; }

    HttpDownloadWorker *worker = nullptr;
    HANDLE downloadThread = nullptr;
    HANDLE cancelEvent = nullptr;
    HANDLE doneEvent = nullptr;
    HANDLE configParsedEvent = nullptr;
    std::mutex lock; // bytesDone, bytesTotal, startTime
    DWORD bytesDone = 0;
    DWORD bytesTotal = 0;
    long long startTime = 0; // machine seconds

    int errorCode = 0;
    bool cancelled = false;
    bool failurePosted = false;
    bool ending = false; // OnOK or OnCancel is under way

    HFONT font = nullptr;
    HBRUSH brush = nullptr;
};
