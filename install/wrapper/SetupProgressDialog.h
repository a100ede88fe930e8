// The progress page shown while msiexec installs the runtime, and what moves
// its bar: the step timetable that announces the installation's steps through
// the operation mailbox, the sequence that turns those steps into bar
// positions, and the watch over the installer's child processes that holds the
// bar while none runs or one shows a window.
#pragma once

#include "AtlImage.h"
#include "AtlWin.h"
#include "WinTypes.h"
#include "ipc/Conditional.h"
#include "ipc/Runnable.h"
#include "ipc/Thread.h"
#include "progress/OperationSequence.h"
#include "wrapper/PageStyle.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// One step of the installation: its id and the seconds it usually takes, which
// is also its weight on the bar.
struct SetupProgressStep {
    int32_t id;
    int32_t seconds;
};
inline constexpr std::array<SetupProgressStep, 7> setupProgressSteps{
    {{1, 10}, {2, 10}, {3, 50}, {4, 20}, {5, 10}, {6, 30}, {7, 6}}};

// A new sequence over the mailbox with the steps' weights, driving sink; the
// caller deletes it.
progress::OperationSequence *buildSetupProgressSequence(progress::OperationMemory *mailbox,
                                                        progress::ProgressUpdater *sink);

// The step timetable: after each of steps 2 to 6 has had its seconds, posts it
// started and at once finished into the mailbox. Steps 1 and 7 are never
// posted, so the sequence never ends by itself. Given a page, it then sends
// the page IDOK, which ends a page that is shown alone.
class UpdateProgress : public ipc::Runnable {
public:
    explicit UpdateProgress(HWND page = nullptr) : page(page) {}
    void run() override;

private:
    HWND page;
};

// What the installer's child processes show.
enum ChildWindowsStatus {
    ChildrenWithoutWindows = 0, // child processes run, none shows a visible window
    NoChildProcess = 1,
    ChildWindowVisible = 2,
};

// Throws WpxError<std::runtime_error> "EnumWindows failed" when the windows
// cannot be listed, and ipc errors when the process list cannot be read.
ChildWindowsStatus getWindowsInChildProcessesStatus();

// Decides whether the bar may move: asks the child processes' status on the
// first call and again once more than 500 ms have passed since the last answer;
// the bar is held while no child runs or a child shows a window. Used from one
// thread at a time.
class ChildWindowGate {
public:
    using StatusSource = ChildWindowsStatus (*)();

    explicit ChildWindowGate(StatusSource source);
    // The next call asks again.
    void reset() { childWindowState = 0; }
    bool allowsMove();

private:
    StatusSource source;
    int childWindowState = 0; // 0 not checked yet, 1 the bar may move, 2 the bar is held
    LONGLONG lastCheck = 0;
    double frequency;
};

// The progress page (dialog 4003): modeless, without buttons; its bar is the sink of the operation
// sequence that its runner thread reads, and its step timetable writes the steps. Everything but set,
// get and getRange belongs to the thread that constructed the page.
class CSetupProgressDialog : public CAxDialogImpl<CSetupProgressDialog>,
                             public progress::ProgressUpdater,
                             public ipc::Runnable {
public:
    enum { IDD = 4003 };
    // States of the page's sequence.
    enum State { Running = 0, Abort = 1, Ended = 2, CompleteCurrent = 3 };

    // The argument is unused; the flow passes 0.
    explicit CSetupProgressDialog(int reserved = 0);

    // Set before a modal run of the page on its own (no installation behind it): the page can be
    // closed, and ends by itself once its step timetable is through.
    bool shownAlone = false;
    ~CSetupProgressDialog() override;

    BEGIN_MSG_MAP(CSetupProgressDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(IDOK, OnEndCommand)
    COMMAND_ID_HANDLER(IDCANCEL, OnEndCommand)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, BOOL &handled);
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL &handled);
    LRESULT OnEndCommand(WORD notifyCode, WORD id, HWND control, BOOL &handled);
    LRESULT OnCtlColorDlg(UINT message, WPARAM wParam, LPARAM lParam, BOOL &handled);
    LRESULT OnCtlColorStatic(UINT message, WPARAM wParam, LPARAM lParam, BOOL &handled);

    // A request to show the page is honoured only once it is initialised; hiding always is.
    BOOL ShowWindow(int nCmdShow);

    // Stops the running sequence and clears the mailbox; newState is Abort or CompleteCurrent.
    void setState(int newState);
    // Ends the runner (when there is one) and forgets it; done on WM_DESTROY.
    void stop();

    int get() const override { return position.load(); }
    int getRange() const override { return range; }
    // The sequence's position for the bar, shown unless the child processes hold it.
    void set(int value) override;
    void done() override {}

    // The runner: reads the sequence until it is stopped.
    void run() override;

private:
    void publishSequence(progress::OperationSequence *running);
    void unpublishSequence();
    void releasePainting();
    void paintPicture(HWND control, HDC dc);

    ipc::Thread ctorThread;
    std::unique_ptr<progress::OperationMemory> mailbox;
    ipc::Thread runnerThread;
    ipc::Conditional cond;
    progress::OperationSequence *sequence = nullptr;
    int state = Running;
    std::atomic<int> position{0};
    const uint16_t range = 1000;
    ChildWindowGate gate;
    std::atomic<bool> showAllowed{false};
    char bannerPath[2048] = "";
    CImage picture;
    HMODULE gdiplus = nullptr;
    bool pictureTried = false;
    pages::PageHeader header;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    HWND bar = nullptr;
    std::mutex paintLock; // painting (the page's thread) and its release (the runner)
};
