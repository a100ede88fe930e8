// The UI thread: one thread per process that owns every page window and browser control, runs their
// message loop, and runs actions that other threads send it (window message 0x402 to its hidden
// "ControlWindow"). Reference-counted: the first UIThread handle makes the singleton, the first
// action starts the thread, and releasing the last handle closes the window and joins the thread.
#pragma once

#include "WinMessage.h" // HWND, MSG, WPARAM, LPARAM, LRESULT
#include "ipc/Runnable.h"
#include "ipc/Thread.h"

namespace ui {

// Asks a window to translate a queued input message; lParam is the MSG*, the answer 1 when handled.
constexpr UINT WM_TRANSLATE_ACCELERATOR = 0x401;
// Asks the control window to run an action; wParam is the ipc::Runnable*, the answer 1 when it ran.
constexpr UINT WM_EXECUTE_ACTION = 0x402;

class UIThread {
public:
    // Takes a reference on the UI thread.
    UIThread();
    // Releases it; the last release ends the thread, so it must not happen on the UI thread.
    virtual ~UIThread();
    UIThread(const UIThread &) = delete;
    UIThread &operator=(const UIThread &) = delete;

    // Runs the action on the UI thread and returns when it has run (at once when called there).
    // Throws std::logic_error "NULL action" for null, std::runtime_error "action failed" when the
    // action threw; the caller keeps the action.
    void execute(ipc::Runnable *action);

    class ThreadImpl;

private:
    ThreadImpl *impl;
};

class UIThread::ThreadImpl : public ipc::Runnable {
public:
    ~ThreadImpl() override;

    static ThreadImpl *getInstance();
    static void release(ThreadImpl *impl);

    // The control window; starts the thread on first use. Throws std::runtime_error
    // "UI thread failire" when the thread could not make it.
    HWND getControlWindow();
    void run() override;
    // The id of the UI thread (ipc::Thread::noThread before it starts).
    uint32_t getThreadId() const { return thread.getId(); }

private:
    ThreadImpl();

    void runMessageLoop();
    bool preTranslateMessage(MSG *msg);
    LRESULT wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT staticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND controlWindow = nullptr;
    bool starting = false; // a thread was started and has not yet made its window or failed
    ipc::Thread thread;
    LONG refCount = 1;
};

} // namespace ui
