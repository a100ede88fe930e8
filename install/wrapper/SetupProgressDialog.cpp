/*
 * Shows install progress with work split over threads. The window's thread creates, paints and
 * stops the page; a runner executes the operation sequence that drives the bar; UpdateProgress
 * sleeps through the step times and announces the steps by way of the named operation memory. The
 * runner publishes its sequence under cond.mutex, and setState waits there for it to appear and
 * then to go, so stop can join the runner. The paint handlers and releasePainting share the brush,
 * font and header under paintLock, because the runner frees them when it ends.
 */
#include "wrapper/SetupProgressDialog.h"

#include "common/AllUtils.h"
#include "common/AllUtilsATL.h"
#include "common/Locales.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "ipc/IpcAssert.h"
#include "ipc/Process.h"
#include "progress/OperationMailbox.h"
#include "wrapper/WrapperUtils.h"

#include "Windows.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

// Weights each step by its seconds, the same figures UpdateProgress sleeps for, so both follow one
// table. The caller owns the result; run holds it in a unique_ptr.
progress::OperationSequence *buildSetupProgressSequence(progress::OperationMemory *mailbox,
                                                        progress::ProgressUpdater *sink) {
    progress::OperationSequenceBuilder builder;
    for (const SetupProgressStep &step : setupProgressSteps)
        builder.setChunkWeight(step.id, step.seconds);
    return builder.build(mailbox, sink);
}

void UpdateProgress::run() {
    for (const SetupProgressStep &step : setupProgressSteps) {
        if (step.id == 1 || step.id == 7)
            continue; // the first and last steps are left to the sequence's own
                      // timing
        ipc::Thread::sleep(static_cast<unsigned>(step.seconds) * 1000u);
        // Comes after the step's own sleep: a step of 3 seconds is announced 3000 ms after the one
        // before it.
        progress::ClientOperation announce(step.id, progress::operationSequenceMemoryName);
    }
    // The window is given only for a page shown alone. Posting leaves the ending of the dialog to
    // the thread that owns it.
    if (page != nullptr)
        ::PostMessageW(page, WM_COMMAND, IDOK, 0);
}

namespace {

// The enumeration's state: the children to look for and whether a visible
// window of one was found.
struct ChildWindowSearch {
    const std::vector<uint32_t> *children;
    bool found = false;
};

// Called by EnumWindows for each top-level window: TRUE goes on to the next one, FALSE stops the
// search at the first visible window of a listed process.
BOOL noteVisibleChildWindow(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<ChildWindowSearch *>(parameter);
    if (!IsWindowVisible(window))
        return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (std::find(search->children->begin(), search->children->end(), processId) == search->children->end())
        return TRUE;
    search->found = true;
    return FALSE;
}

} // namespace

ChildWindowsStatus getWindowsInChildProcessesStatus() {
    const std::vector<uint32_t> children = ipc::Process::getCurrent().getChildren();
    if (children.empty())
        return NoChildProcess;
    ChildWindowSearch search{&children};
    // EnumWindows returns FALSE both when it fails and when the callback stops it, so only FALSE
    // with nothing found is an error.
    if (!EnumWindows(noteVisibleChildWindow, reinterpret_cast<LPARAM>(&search)) && !search.found)
        throw makeWpxError("EnumWindows failed", WPX_SOURCE_LOCATION("getWindowsInChildProcessesStatus"));
    return search.found ? ChildWindowVisible : ChildrenWithoutWindows;
}

ChildWindowGate::ChildWindowGate(StatusSource source) : source(source) {
    LARGE_INTEGER counterFrequency;
    QueryPerformanceFrequency(&counterFrequency);
    frequency = static_cast<double>(counterFrequency.QuadPart);
}

// Asks source at most about twice a second and otherwise repeats the last answer. With a frequency
// of 10,000,000, a gap of 4,000,000 ticks is 400 ms and reuses it, while 6,000,000 ticks is 600 ms
// and asks again. State 0 means not asked yet.
bool ChildWindowGate::allowsMove() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (childWindowState == 0 || static_cast<double>(now.QuadPart - lastCheck) * 1000 / frequency > 500) {
        // Only children without visible windows let the bar move; having no child process at all
        // holds it just as a visible child window does.
        childWindowState = source() == ChildrenWithoutWindows ? 1 : 2;
        lastCheck = now.QuadPart;
    }
    return childWindowState != 2;
}

namespace {

const int kHeaderControl = 2040;
const int kBodyControl = 1014;
const int kPictureControl = 4004;
const int kBarControl = 4005;
const int kStatusControl = 4006;
const int kFallbackPicture = 4007;

HBRUSH stockBrush(int which) {
    return static_cast<HBRUSH>(GetStockObject(which));
}

} // namespace

CSetupProgressDialog::CSetupProgressDialog(int)
    : ctorThread(ipc::Thread::getCurrent()),
      mailbox(std::make_unique<progress::OperationMemory>(progress::operationSequenceMemoryName)),
      gate(getWindowsInChildProcessesStatus) {
    char dataDir[MAX_PATH] = "";
    getUserDataDir(dataDir);
    std::snprintf(bannerPath, sizeof bannerPath, "%s\\Meridane\\Orvik\\ovm%s\\%s.jpg", dataDir,
                  release::version, "OrvikBanner");
}

CSetupProgressDialog::~CSetupProgressDialog() {
    IPC_ASSERT(ipc::Thread::getCurrent() == ctorThread);
    // An exception leaving a destructor would end the process, so a failed stop is logged and the
    // clean-up below still runs.
    try {
        stop();
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("CSetupProgressDialog::~CSetupProgressDialog"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("CSetupProgressDialog::~CSetupProgressDialog"));
    }
    releasePainting();
    // The image is a GDI+ object, so it goes before the reference to the library is given up.
    picture.Destroy();
    if (gdiplus)
        FreeLibrary(gdiplus);
}

LRESULT CSetupProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    IPC_ASSERT(ipc::Thread::getCurrent() == ctorThread);
    brush = CreateSolidBrush(pages::kPageColour);
    bar = GetDlgItem(kBarControl);
    ::PostMessageW(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(0xFFFFFF));
    ::PostMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(0x32CD32));
    ::PostMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, range));
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    if (!shownAlone)
        EnableMenuItem(GetSystemMenu(FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    font = createUiFont(8, false, false);
    // Has to come before the next line, because this class's ShowWindow refuses SW_SHOW until it
    // is set.
    showAllowed = true;
    ShowWindow(SW_SHOW);
    // Started after bar, brush and font are set, since the runner posts to the bar and frees the
    // other two when it ends.
    runnerThread = ipc::Thread::start(this, false);
    ipc::Thread::start(new UpdateProgress(shownAlone ? m_hWnd : nullptr), true);
    return TRUE;
}

LRESULT CSetupProgressDialog::OnEndCommand(WORD, WORD id, HWND, BOOL &handled) {
    // Only a page shown alone ends on a command; the flow's page ends when msiexec has.
    if (shownAlone)
        EndDialog(id);
    else
        handled = FALSE;
    return 0;
}

// Joins the runner before the window is gone, as run uses m_hWnd to its end; handled = FALSE lets
// WM_DESTROY go on to further handlers.
LRESULT CSetupProgressDialog::OnDestroy(UINT, WPARAM, LPARAM, BOOL &handled) {
    stop();
    handled = FALSE;
    return 0;
}

BOOL CSetupProgressDialog::ShowWindow(int nCmdShow) {
    if (nCmdShow == SW_SHOW && !showAllowed)
        return FALSE;
    return ::ShowWindow(m_hWnd, nCmdShow);
}

void CSetupProgressDialog::setState(int newState) {
    IPC_ASSERT(ipc::Thread::getCurrent() == ctorThread);
    IPC_ASSERT(Abort == newState || CompleteCurrent == newState);
    // With no runner nobody would ever signal cond, and the wait below would not end.
    if (runnerThread.getId() == ipc::Thread::noThread)
        return;
    {
        ipc::Mutex::Lock lock(cond.mutex);
        // No sequence while the state is Running means the runner has not published one yet; a
        // runner that failed early sets Ended, which also ends this wait.
        while (sequence == nullptr && state == Running)
            cond.wait(lock);
        if (sequence != nullptr) {
            // Called under the lock, so the runner cannot unpublish and free the sequence during
            // the call. The loop then waits until it has been unpublished.
            sequence->stop();
            while (sequence != nullptr)
                cond.wait(lock);
        }
    }
    mailbox->write(progress::Operation());
    ipc::Mutex::Lock lock(cond.mutex);
    state = newState;
    cond.notifyOne();
}

void CSetupProgressDialog::stop() {
    IPC_ASSERT(ipc::Thread::getCurrent() == ctorThread);
    if (runnerThread.getId() == ipc::Thread::noThread)
        return;
    setState(CompleteCurrent);
    runnerThread.join();
    // An empty thread makes the next call return at once, as when the destructor follows
    // OnDestroy.
    runnerThread = ipc::Thread();
}

void CSetupProgressDialog::set(int value) {
    // A refused move is dropped, not queued; the bar stays put until a later call gets through.
    if (!gate.allowsMove())
        return;
    uint16_t next = static_cast<uint16_t>(value);
    // Keeps position within the range OnInitDialog gave the bar.
    if (next > range)
        next = range;
    position = next;
    ::PostMessageW(bar, PBM_SETPOS, next, 0);
}

void CSetupProgressDialog::publishSequence(progress::OperationSequence *running) {
    ipc::Mutex::Lock lock(cond.mutex);
    state = Running;
    sequence = running;
    cond.notifyAll();
}

// Must run before the sequence is destroyed, on success and on failure alike, since setState uses
// the pointer for as long as it is set.
void CSetupProgressDialog::unpublishSequence() {
    ipc::Mutex::Lock lock(cond.mutex);
    sequence = nullptr;
    state = Ended;
    cond.notifyAll();
}

void CSetupProgressDialog::run() {
    try {
        showAllowed = true;
        ::ShowWindow(m_hWnd, SW_SHOW);
        if (SysInfo::getWindowsVersionClass() < 2) {
            GetDlgItem(kPictureControl).SetForegroundWindow();
        } else {
            // Going topmost and straight back lifts the window above the other ordinary windows
            // without leaving it pinned there.
            SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        }
        gate.reset();
        std::unique_ptr<progress::OperationSequence> running(buildSetupProgressSequence(mailbox.get(), this));
        publishSequence(running.get());
        try {
            running->run();
        } catch (...) {
            unpublishSequence(); // a waiting stop must not wait for a sequence that
                                 // is gone
            throw;
        }
        unpublishSequence();
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("CSetupProgressDialog::run"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("CSetupProgressDialog::run"));
    }
    {
        // A runner that failed before its sequence ran still ends, so that stop
        // does not wait for it.
        ipc::Mutex::Lock lock(cond.mutex);
        if (sequence == nullptr && state == Running) {
            state = Ended;
            cond.notifyAll();
        }
    }
    releasePainting();
    ::ShowWindow(m_hWnd, SW_HIDE);
}

// Runs on the runner as it ends and again in the destructor, so each handle is nulled once
// deleted. The lock keeps a paint handler from reading a handle while it is being freed.
void CSetupProgressDialog::releasePainting() {
    std::lock_guard<std::mutex> guard(paintLock);
    header.release();
    if (font) {
        DeleteObject(font);
        font = nullptr;
    }
    if (brush) {
        DeleteObject(brush);
        brush = nullptr;
    }
}

LRESULT CSetupProgressDialog::OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL &) {
    std::lock_guard<std::mutex> guard(paintLock);
    return reinterpret_cast<LRESULT>(brush);
}

LRESULT CSetupProgressDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    std::lock_guard<std::mutex> guard(paintLock);
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    switch (::GetDlgCtrlID(control)) {
    case kBodyControl:
        return reinterpret_cast<LRESULT>(stockBrush(WHITE_BRUSH));
    case kHeaderControl:
        return header.paint(control, dc);
    case kPictureControl:
        paintPicture(control, dc);
        return reinterpret_cast<LRESULT>(stockBrush(NULL_BRUSH));
    case kStatusControl:
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(stockBrush(NULL_BRUSH));
    default:
        return reinterpret_cast<LRESULT>(brush);
    }
}

void CSetupProgressDialog::paintPicture(HWND control, HDC dc) {
    // Set before loading, so a failure is not retried on every repaint. The banner file in the
    // user's data folder comes first, then the built-in picture; without gdiplus.dll neither is
    // tried and nothing is drawn.
    if (!pictureTried) {
        pictureTried = true;
        gdiplus = OVM_System_LoadLibrary("gdiplus.dll");
        if (gdiplus && FAILED(picture.Load(bannerPath)))
            picture.LoadFromResource(GetModuleHandleW(nullptr), kFallbackPicture);
    }
    if (picture.IsNull())
        return;
    RECT area;
    ::GetClientRect(control, &area);
    // For Japanese the picture is centred and drawn 15 pixels shorter: 500 wide in a 600 wide
    // control, it starts at x = 50. Other locales draw it at full size from the top left corner.
    if (Locale::getDefault() == Locale::ja())
        picture.Draw(dc, (area.right - picture.GetWidth()) / 2, 0, picture.GetWidth(),
                     picture.GetHeight() - 15);
    else
        picture.Draw(dc, 0, 0, picture.GetWidth(), picture.GetHeight());
}
