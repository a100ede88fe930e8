/*
 * Creates and runs the system window around one browser control. load and destroy wrap their work
 * in an action and hand it to the UI thread; the first load creates the window, and WM_CREATE in
 * turn creates the control, so a window that was made has its control. Messages reach the object
 * through the pointer that staticWndProc stores in the window's user data. hwnd and control are
 * the shared state: the public operations test hwnd and mostly do nothing without a window, and
 * the message handlers test control, which is cleared before it is destroyed.
 */
#include "html_ui/engine/BrowserWindow.h"
#include "html_ui/engine/BrowserControl.h"
#include "html_ui/engine/Dialog.h"

#include "WinCodePage.h"
#include "WinDialogUnits.h"
#include "WinError.h"
#include "WinGdi.h"
#include "WinMenu.h"
#include "WinModule.h"
#include "WinUi.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <stdexcept>

namespace ui {

namespace {

const char16_t *const kWindowClass = u"MeridaneZeltDialog";
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME;
// No sizing border and no maximise box, so the user cannot resize the window; setSize does it for
// the page. Without WS_VISIBLE the window stays hidden until show.
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

void trace(const char *function, const char *text) {
    WPX_LOG(Logger::TRACE_LEVEL, function, text);
}

void logSystemFailure(const char *function, const char *label, DWORD code) {
    WPX_LOG(Logger::ERROR_LEVEL, function,
            tstrings::format("%s failed with %s", label, formatSystemError(code).c_str()));
}

} // namespace

class BrowserWindow::LoadAction : public ipc::Runnable {
public:
    LoadAction(BrowserWindow *window, const std::string &url, WindowHandler *handler)
        : window(window), url(url), handler(handler) {}
    // The window is made on the first load only; later loads navigate the existing control. create
    // throws when it fails, and the navigation is then not tried.
    void run() override {
        if (window->hwnd == nullptr)
            window->create();
        if (window->control == nullptr)
            throw std::logic_error("browser control does not exist");
        BSTR address = wpx::allocBstr(tstrings::ansiToWide(url));
        try {
            window->control->openUrl(address, handler);
        } catch (...) {
            // openUrl throws when the navigation fails, so the string is freed on this path as
            // well as on the normal one.
            SysFreeString(address);
            throw;
        }
        SysFreeString(address);
    }

private:
    BrowserWindow *window;
    std::string url;
    WindowHandler *handler;
};

class BrowserWindow::DestroyAction : public ipc::Runnable {
public:
    explicit DestroyAction(BrowserWindow *window) : window(window) {}
    void run() override {
        ShowWindow(window->hwnd, SW_HIDE);
        // The control goes while its parent window still exists. DestroyWindow then sends
        // WM_DESTROY, whose own destroyControl finds no control and does nothing.
        window->destroyControl();
        DestroyWindow(window->hwnd);
        window->hwnd = nullptr;
    }

private:
    BrowserWindow *window;
};

BrowserWindow::BrowserWindow() = default;

BrowserWindow::~BrowserWindow() {
    // An exception that left a destructor would end the program, so a failed destroy is only
    // logged.
    try {
        if (hwnd != nullptr)
            destroy();
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ui::BrowserWindow::~BrowserWindow"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ui::BrowserWindow::~BrowserWindow"));
    }
}

void BrowserWindow::load(const std::string &url, WindowHandler *handler) {
    // The action lives on this stack frame, so execute must not return before run has finished.
    LoadAction action(this, url, handler);
    uiThread.execute(&action);
}

void BrowserWindow::destroy() {
    trace("ui::BrowserWindow::destroy", ">>BrowserWindow::destroy");
    if (hwnd != nullptr) {
        trace("ui::BrowserWindow::destroy", "  == BrowserWindow::destroy: hWnd != NULL => destroy");
        DestroyAction action(this);
        uiThread.execute(&action);
    }
    trace("ui::BrowserWindow::destroy", "<<BrowserWindow::destroy");
}

void BrowserWindow::show() {
    if (hwnd != nullptr)
        ShowWindow(hwnd, SW_SHOW);
}

void BrowserWindow::hide() {
    if (hwnd != nullptr)
        ShowWindow(hwnd, SW_HIDE);
}

void BrowserWindow::close() {
    // SendMessage returns only after the window procedure has handled the message, so onClose has
    // run by then.
    if (hwnd != nullptr)
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
}

void BrowserWindow::setSize(int width, int height) {
    if (hwnd != nullptr)
        SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void BrowserWindow::centre() {
    if (hwnd == nullptr)
        return;
    // create gives the window no parent, so GetParent normally returns null and the desktop's
    // rectangle is used.
    HWND over = GetParent(hwnd);
    if (over == nullptr)
        over = GetDesktopWindow();
    RECT window = {}, area = {};
    if (!GetWindowRect(hwnd, &window) || !GetWindowRect(over, &area))
        return;
    // With an area from 0 to 1920 and a window 500 wide, x is 0 + (1920 - 500) / 2 = 710. A window
    // wider than the area starts left of it.
    const int x = area.left + ((area.right - area.left) - (window.right - window.left)) / 2;
    const int y = area.top + ((area.bottom - area.top) - (window.bottom - window.top)) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void BrowserWindow::enableCloseButton(int flags) {
    if (hwnd == nullptr)
        return;
    // FALSE returns the window's own copy of the system menu; TRUE would reset it to the default.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (menu != nullptr)
        EnableMenuItem(menu, SC_CLOSE, (flags & 1) != 0 ? MF_ENABLED : MF_GRAYED);
}

void BrowserWindow::setTitle(const std::string &utf8Title) {
    if (hwnd != nullptr)
        SetWindowTextW(hwnd, tstrings::utf8ToWide(utf8Title).c_str());
}

VARIANT *BrowserWindow::execScript(VARIANT *result, const std::string &script) {
    // Read once, so that the test and the call use the same pointer even if control is cleared in
    // between.
    BrowserControl *current = control;
    if (current == nullptr)
        throw std::logic_error("browser control does not exist");
    return current->execJScript(result, script);
}

WindowSize BrowserWindow::clientSize2windowSize(WindowSize client, DWORD style, DWORD exStyle) {
    RECT rect = {0, 0, client.width, client.height};
    if (!AdjustWindowRectEx(&rect, style, FALSE, exStyle)) {
        // Taken before logging, which could change the thread's last error.
        DWORD code = GetLastError();
        logSystemFailure("ui::BrowserWindow::clientSize2windowSize", "AdjustWindowRectEx", code);
        throw std::runtime_error("AdjustWindowRectEx error");
    }
    // The adjusted rectangle starts at negative coordinates, because the frame and caption lie
    // outside the client area. The differences therefore give the size, not right and bottom
    // alone.
    return WindowSize{rect.right - rect.left, rect.bottom - rect.top};
}

void BrowserWindow::create() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    // The class is registered once per process, and later windows find it here. A failed
    // registration is only logged; CreateWindowExW then fails and throws.
    if (!GetClassInfoExW(instance, kWindowClass, &existing)) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &BrowserWindow::staticWndProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClass;
        if (RegisterClassExW(&windowClass) == 0)
            logSystemFailure("ui::BrowserWindow::create", "RegisterClass", GetLastError());
    }
    const LONG units = GetDialogBaseUnits();
    // Dialog units to pixels: a horizontal unit is a quarter of the base width, a vertical one an
    // eighth of the base height. With base units of 8 by 16 the client area is 250 * 8 / 4 = 500
    // by 177 * 16 / 8 = 354.
    const WindowSize client{MulDiv(250, LOWORD(units), 4), MulDiv(177, HIWORD(units), 8)};
    const WindowSize outer = clientSize2windowSize(client, kStyle, kExStyle);
    // Passing this lets staticWndProc find the object in WM_CREATE, which arrives before this call
    // returns. hwnd is set there, not from the return value.
    HWND made = CreateWindowExW(kExStyle, kWindowClass, u"", kStyle, 100, 100, outer.width, outer.height,
                                nullptr, nullptr, instance, this);
    if (made == nullptr) {
        hwnd = nullptr; // a failed WM_CREATE had already stored the handle
        logSystemFailure("ui::BrowserWindow::create", "CreateWindow", GetLastError());
        throw std::runtime_error("CreateWindow failed");
    }
}

void BrowserWindow::createControl() {
    RECT area = {};
    GetClientRect(hwnd, &area);
    control = BrowserControl::create(this, area);
}

void BrowserWindow::destroyControl() {
    const char *const function = "ui::BrowserWindow::destroyControl";
    trace(function, ">>BrowserWindow::destroyControl");
    if (control != nullptr) {
        trace(function, "  == BrowserWindow::destroyControl: browserControl != NULL");
        BrowserControl *current = control;
        // Cleared first, so that messages arriving while the control shuts down see no control and
        // do not call into it.
        control = nullptr;
        trace(function, "  == BrowserWindow::destroyControl: >>browserControl->destroy");
        current->destroy();
        trace(function, "  == BrowserWindow::destroyControl: <<browserControl->destroy");
    }
    trace(function, "<<BrowserWindow::destroyControl");
}

LRESULT BrowserWindow::wndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        try {
            createControl();
            return 0;
        } catch (...) {
            // -1 makes CreateWindowExW fail. The exception must be caught here, because
            // staticWndProc's own handlers return 0, which WM_CREATE takes as success.
            return -1;
        }
    case WM_DESTROY:
        destroyControl();
        return 0;
    case WM_SIZE:
        // A minimised window reports another type, so the control is not shrunk to nothing.
        if (wParam == SIZE_RESTORED && control != nullptr)
            control->setRect(RECT{0, 0, LOWORD(lParam), HIWORD(lParam)});
        return 0;
    case WM_SETFOCUS:
        if (control != nullptr)
            control->setFocus();
        return 0;
    case WM_CLOSE:
        if (control != nullptr && control->getHandler() != nullptr)
            control->getHandler()->onClose();
        // Does not go on to DefWindowProcW, which would destroy the window. Without a handler the
        // request is dropped.
        return 0;
    case WM_TRANSLATE_ACCELERATOR:
        // lParam carries a MSG pointer; 1 tells the sender that the control has used the key.
        return control != nullptr && control->translateAccelerator(reinterpret_cast<MSG *>(lParam)) ? 1 : 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT BrowserWindow::staticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    BrowserWindow *window = nullptr;
    if (message == WM_CREATE) {
        window =
            static_cast<BrowserWindow *>(reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
        if (window != nullptr) {
            window->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        }
    } else
        window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_CREATE, such as WM_NCCREATE, find no pointer yet and get the default
    // handling, which window creation depends on.
    if (window == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Exceptions must not pass through the system code that calls a window procedure, so they stop
    // here.
    try {
        return window->wndProc(message, wParam, lParam);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ui::BrowserWindow::staticWndProc"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ui::BrowserWindow::staticWndProc"));
    }
    return 0;
}

} // namespace ui
