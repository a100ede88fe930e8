/*
 * Runs actions for other threads on a single UI thread by sending their pointers to a hidden
 * control window, whose window procedure calls them. UIThread handles share one ThreadImpl through
 * a reference count, and its thread starts when getControlWindow is first called. That caller then
 * waits until run has either published the window or reported failure. The singleton pointer, the
 * window handle and the starting flag change under the mutex of uiThreadLock. Shutdown goes
 * through the window too: WM_CLOSE destroys it, WM_DESTROY posts the quit message, and the message
 * loop returns so that the thread can be joined.
 */
#include "html_ui/engine/UIThread.h"

#include "WinCom.h"
#include "WinError.h"
#include "WinModule.h"
#include "WinUi.h"
#include "common/ComUtils.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"
#include "ipc/Conditional.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace ui {

namespace {

const char *const kControlWindowClass = "ControlWindow";

// Guards the singleton pointer and the start of the thread; wakes the starter when the thread is up.
ipc::Conditional &uiThreadLock() {
    // Allocated once and not deleted, so a handle released during static destruction still finds a
    // usable lock.
    static ipc::Conditional *lock = new ipc::Conditional();
    return *lock;
}

// Null before the first handle and again after the last release; the next handle then makes a new
// instance.
UIThread::ThreadImpl *singleton = nullptr;

LONG atomicAdd(LONG &value, LONG delta) {
    // fetch_add gives the old value, so adding delta again yields the new count: with a count of 1
    // and delta -1 the result is 0, which makes release delete the instance.
    return std::atomic_ref<LONG>(value).fetch_add(delta) + delta;
}

bool isOfferedInput(UINT message) {
    return (message >= 0x100 && message <= 0x109) || (message >= 0x200 && message <= 0x20D);
}

} // namespace

UIThread::UIThread() : impl(ThreadImpl::getInstance()) {}

UIThread::~UIThread() {
    // A destructor must not let an exception out, since that would end the process; failures are
    // logged instead.
    try {
        ThreadImpl::release(impl);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ui::UIThread::~UIThread"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ui::UIThread::~UIThread"));
    }
}

void UIThread::execute(ipc::Runnable *action) {
    if (action == nullptr)
        throw std::logic_error("NULL action");
    HWND window = impl->getControlWindow();
    // SendMessage returns only after the window procedure has answered, so the caller's action
    // stays valid while it runs. An exception inside the action does not cross threads: wndProc
    // logs it and answers 0, which becomes the exception thrown here.
    if (SendMessageA(window, WM_EXECUTE_ACTION, reinterpret_cast<WPARAM>(action), 0) == 0)
        throw std::runtime_error("action failed");
}

UIThread::ThreadImpl::ThreadImpl() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpfnWndProc = &ThreadImpl::staticWndProc;
    windowClass.lpszClassName = kControlWindowClass;
    // The result is not tested. When a later instance registers the name again the call fails, but
    // the first registration stays in force; with no class at all, CreateWindowExA in run fails
    // and reports it.
    RegisterClassExA(&windowClass);
}

UIThread::ThreadImpl *UIThread::ThreadImpl::getInstance() {
    ipc::Mutex::Lock lock(uiThreadLock().mutex);
    if (singleton != nullptr) {
        WPX_LOG(Logger::TRACE_LEVEL, "ui::UIThread::ThreadImpl::getInstance",
                "ThreadImpl::getInstance - addref: " + std::to_string(atomicAdd(singleton->refCount, 0)));
        atomicAdd(singleton->refCount, 1);
    } else {
        WPX_LOG(Logger::TRACE_LEVEL, "ui::UIThread::ThreadImpl::getInstance",
                "ThreadImpl::getInstance - create instance");
        // refCount starts at 1, which already counts this caller, so only the other branch adds a
        // reference.
        singleton = new ThreadImpl();
    }
    return singleton;
}

void UIThread::ThreadImpl::release(ThreadImpl *impl) {
    LONG left = atomicAdd(impl->refCount, -1);
    WPX_LOG(Logger::TRACE_LEVEL, "ui::UIThread::ThreadImpl::release",
            "ThreadImpl::release - count == " + std::to_string(left));
    if (left >= 1)
        return;
    WPX_LOG(Logger::TRACE_LEVEL, "ui::UIThread::ThreadImpl::release", "refCounter is 0, deleting this");
    {
        // This lock ends before the delete below, because the destructor takes the same mutex.
        ipc::Mutex::Lock lock(uiThreadLock().mutex);
        if (singleton == impl)
            singleton = nullptr;
    }
    delete impl;
}

UIThread::ThreadImpl::~ThreadImpl() {
    ipc::Mutex::Lock lock(uiThreadLock().mutex);
    if (controlWindow != nullptr) {
        // Returns once wndProc has destroyed the window; the quit message is posted by then, so
        // the join that follows can finish. Without a window both steps are skipped.
        SendMessageA(controlWindow, WM_CLOSE, 0, 0);
        controlWindow = nullptr;
        thread.join(-1);
    }
}

HWND UIThread::ThreadImpl::getControlWindow() {
    ipc::Mutex::Lock lock(uiThreadLock().mutex);
    if (controlWindow == nullptr) {
        // A second caller arriving during the start waits for the same thread instead of starting another.
        if (!starting) {
            starting = true;
            thread = ipc::Thread::start(this, false);
        }
        // wait gives up the mutex while it blocks, which lets run take it to publish the outcome.
        // The flag is tested again after each wake-up.
        while (starting)
            uiThreadLock().wait(lock);
        // Success and failure both clear starting, so only the window tells them apart. After a
        // failure the flag is false, and the next call starts a new thread.
        if (controlWindow == nullptr)
            throw std::runtime_error("UI thread failire");
    }
    return controlWindow;
}

void UIThread::ThreadImpl::run() {
    // Declared outside the try block so that OLE stays initialised on this thread until the
    // message loop has ended.
    OleInitializer ole;
    try {
        // A window belongs to the thread that creates it, so it must be made here for this loop to
        // receive its messages. The last argument carries this object to staticWndProc.
        HWND window = CreateWindowExA(0, kControlWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), this);
        if (window == nullptr) {
            DWORD code = GetLastError();
            WPX_LOG(Logger::ERROR_LEVEL, "ui::UIThread::ThreadImpl::run",
                    tstrings::format("%s failed with %s", "CreateControlWindow",
                                     formatSystemError(code).c_str()));
            throw std::runtime_error("CreateWindow failed");
        }
        {
            ipc::Mutex::Lock lock(uiThreadLock().mutex);
            controlWindow = window;
            starting = false;
            uiThreadLock().notifyAll();
        }
        runMessageLoop();
    } catch (const std::exception &e) {
        WPX_LOG(Logger::ERROR_LEVEL, "ui::UIThread::ThreadImpl::run",
                std::string("UIThread exception: ") + e.what());
        // Callers of getControlWindow wait without a time limit, so a failed start has to clear
        // the flag and wake them as well.
        ipc::Mutex::Lock lock(uiThreadLock().mutex);
        starting = false;
        uiThreadLock().notifyAll();
    }
}

void UIThread::ThreadImpl::runMessageLoop() {
    MSG msg;
    for (;;) {
        // GetMessage answers 0 for the quit message and -1 for an error; either ends the loop, and
        // with it the thread.
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0)
            return;
        if (got == -1) {
            DWORD code = GetLastError();
            WPX_LOG(Logger::ERROR_LEVEL, "ui::UIThread::ThreadImpl::runMessageLoop",
                    tstrings::format("%s failed with %s", "MessageLoop::GetMessage",
                                     formatSystemError(code).c_str()));
            return;
        }
        if (!preTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

bool UIThread::ThreadImpl::preTranslateMessage(MSG *msg) {
    if (!isOfferedInput(msg->message))
        return false;
    // Starts at the focused window and climbs through its parents until one answers non-zero. That
    // message is then used up, and runMessageLoop neither translates nor dispatches it. Without a
    // focused window nothing is asked.
    for (HWND window = GetFocus(); window != nullptr; window = GetAncestor(window, GA_PARENT)) {
        if (SendMessageA(window, WM_TRANSLATE_ACCELERATOR, 0, reinterpret_cast<LPARAM>(msg)) != 0)
            return true;
    }
    return false;
}

LRESULT UIThread::ThreadImpl::wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_EXECUTE_ACTION:
        try {
            reinterpret_cast<ipc::Runnable *>(wParam)->run();
            return 1;
        } catch (const std::exception &e) {
            // Exceptions stop here because they must not unwind through the system code that
            // called the window procedure. _com_error needs its own handler, as it does not derive
            // from std::exception.
            WPX_LOG(Logger::WARNING_LEVEL, "ui::UIThread::ThreadImpl::wndProc",
                    std::string("Action thrown an exception: ") + e.what());
        } catch (const _com_error &e) {
            WPX_LOG(Logger::WARNING_LEVEL, "ui::UIThread::ThreadImpl::wndProc",
                    "Action thrown an exception: " + formatComError(e.Error()));
        } catch (...) {
            WPX_LOG(Logger::WARNING_LEVEL, "ui::UIThread::ThreadImpl::wndProc",
                    "Action thrown an exception: unknown exception");
        }
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT UIThread::ThreadImpl::staticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        // Stores the object passed to CreateWindowExA with the window, where later messages find
        // it.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto *impl = reinterpret_cast<ThreadImpl *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Some messages, such as WM_NCCREATE, arrive before WM_CREATE has stored the pointer and get
    // the default handling.
    if (impl == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return impl->wndProc(hwnd, message, wParam, lParam);
}

} // namespace ui
