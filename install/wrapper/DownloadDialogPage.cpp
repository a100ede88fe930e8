// The download page's window: the welcome page shown once the configuration is parsed, the timer
// that draws the bar and the time left, and the ways the page ends (the download thread's posted
// IDOK or IDCANCEL, or the user closing it), each of which waits for the download thread first.
#include "wrapper/DownloadDialog.h"

#include "common/AllUtilsATL.h"
#include "res/DownloadStrings.h"
#include "wrapper/PageStyle.h"
#include "wrapper/WelcomeDialog.h"

#include <cstdio>

namespace {

const char *const homePageUrl = "https://www.orvik.com/";
const COLORREF barBackground = RGB(255, 255, 255);
const COLORREF barColour = RGB(50, 205, 50);
const int pageControls[] = {CDownloadDialog::IDC_DL_TITLE,    CDownloadDialog::IDC_DL_TIME_LEFT,
                            CDownloadDialog::IDC_DL_PROGRESS, CDownloadDialog::IDC_DL_PROMO_1,
                            CDownloadDialog::IDC_DL_PROMO_2,  CDownloadDialog::IDC_DL_LINK};

} // namespace

std::string CDownloadDialog::FormatTimeLeft(double left) {
    int hours = 0;
    int minutes = 0;
    if (left > 3600) {
        hours = static_cast<int>(left / 3600);
        left -= hours * 3600;
    }
    if (left > 60) {
        minutes = static_cast<int>(left / 60);
        left -= minutes * 60;
    }
    char text[1024];
    if (hours > 0)
        std::snprintf(text, sizeof text,
                      pages::loadString(hours == 1 ? IDS_DL_TIME_LEFT_HOUR : IDS_DL_TIME_LEFT_HOURS).c_str(),
                      hours, minutes, left);
    else if (minutes > 0)
        std::snprintf(text, sizeof text, pages::loadString(IDS_DL_TIME_LEFT_MINUTES).c_str(), minutes, left);
    else
        std::snprintf(text, sizeof text, pages::loadString(IDS_DL_TIME_LEFT_SECONDS).c_str(), left);
    return text;
}

INT_PTR CDownloadDialog::ShowWelcomePage(bool &changeFolder) {
    CWelcomeDialog welcome;
    INT_PTR result = welcome.DoModal(::GetActiveWindow());
    changeFolder = welcome.changeFolder;
    return result;
}

LRESULT CDownloadDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    SetTimer(timerId, timerPeriodMs);
    if (!StartDownloadThread()) {
        // Nothing will ever end the page from the thread: end it as a failed download.
        failurePosted = true;
        SetEvent(doneEvent);
        PostMessage(WM_COMMAND, IDCANCEL, 0);
    }
    if (showWelcome) {
        // The welcome page follows the parsed configuration; a thread that failed before that (its
        // closing command is on the way) leaves nothing to welcome the user to.
        const HANDLE parsedOrDone[] = {configParsedEvent, doneEvent};
        if (WaitForMultipleObjects(2, parsedOrDone, FALSE, welcomeWaitMs) == WAIT_OBJECT_0 + 1 &&
            WaitForSingleObject(configParsedEvent, 0) != WAIT_OBJECT_0 && failurePosted)
            return TRUE;
        bool changeFolder = false;
        if (ShowWelcomePage(changeFolder) != IDOK) {
            StopDownloads();
            cancelled = true;
            KillTimer(timerId);
            ReleaseGdiObjects();
            EndDialog(0);
            return TRUE;
        }
        if (changeFolder)
            changeFolderRequested = true;
        // The thread's closing command may have been handled while the welcome page was up.
        if (ending)
            return TRUE;
    }
    if (WaitForSingleObject(doneEvent, 0) != WAIT_OBJECT_0) {
        brush = CreateSolidBrush(pages::kPageColour);
        GetDlgItem(IDC_DL_PROGRESS).PostMessage(PBM_SETBKCOLOR, 0, barBackground);
        GetDlgItem(IDC_DL_PROGRESS).PostMessage(PBM_SETBARCOLOR, 0, barColour);
    }
    if (font == nullptr)
        font = createUiFont(10, false, false);
    for (int id : pageControls)
        GetDlgItem(id).SetFont(font);
    linkifyControlText(GetDlgItem(IDC_DL_LINK), homePageUrl, 1);
    return TRUE;
}

LRESULT CDownloadDialog::OnOK(WORD, WORD, HWND, BOOL &) {
    if (!StopDownloads())
        return 0;
    KillTimer(timerId);
    ReleaseGdiObjects();
    EndDialog(IDOK);
    return 0;
}

LRESULT CDownloadDialog::OnCancel(WORD, WORD, HWND, BOOL &) {
    if (!StopDownloads())
        return 0;
    cancelled = true;
    int workerCode = worker->getErrorCode();
    if (errorCode == 0 && (workerCode == HttpDownloadWorker::Cancelled || workerCode == 0))
        errorCode = ClosedByUser;
    KillTimer(timerId);
    ReleaseGdiObjects();
    EndDialog(IDCANCEL);
    return 0;
}

bool CDownloadDialog::StopDownloads() {
    if (ending)
        return false;
    ending = true;
    EnableWindow(FALSE);
    SetEvent(cancelEvent);
    worker->cancel();
    WaitForDoneDispatching();
    return true;
}

void CDownloadDialog::WaitForDoneDispatching() {
    bool quit = false;
    int quitCode = 0;
    while (MsgWaitForMultipleObjectsEx(1, &doneEvent, INFINITE, QS_ALLINPUT, 0) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (quit)
        PostQuitMessage(quitCode); // for the loop that waits for it
}

LRESULT CDownloadDialog::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL &bHandled) {
    if (wParam != timerId) {
        bHandled = FALSE;
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (bytesDone == 0 || bytesTotal == 0)
        return 0;
    // In 64 bits: packages of more than 42 MB would overflow the product in 32.
    WPARAM percent = static_cast<WPARAM>(static_cast<unsigned long long>(bytesDone) * 100 / bytesTotal);
    GetDlgItem(IDC_DL_PROGRESS).PostMessage(PBM_SETPOS, percent, 0);
    double elapsed = static_cast<double>(static_cast<long long>(GetTickCount64() / 1000) - startTime);
    double left = elapsed / bytesDone * (static_cast<double>(bytesTotal) - bytesDone);
    SetDlgItemText(IDC_DL_TIME_LEFT, FormatTimeLeft(left).c_str());
    return 0;
}

LRESULT CDownloadDialog::OnLink(int, LPNMHDR header, BOOL &) {
    pages::openLink(header);
    return 0;
}

LRESULT CDownloadDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL &) {
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    return reinterpret_cast<LRESULT>(brush);
}

LRESULT CDownloadDialog::OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL &) {
    return reinterpret_cast<LRESULT>(brush);
}

void CDownloadDialog::ReleaseGdiObjects() {
    if (font != nullptr)
        DeleteObject(font);
    if (brush != nullptr)
        DeleteObject(brush);
    font = nullptr;
    brush = nullptr;
}
