// The top-level window of one HTML page dialog: a fixed-size captioned window whose client area is
// a hosted web-browser control. The window and its control belong to the UI thread: loads and the
// destruction run there as actions; the other operations call the window directly from any thread.
#pragma once

#include "WinCom.h" // VARIANT
#include "WinUi.h"
#include "html_ui/engine/UIThread.h"

#include <string>

namespace ui {

class BrowserControl;
class WindowHandler;

struct WindowSize {
    int width;
    int height;
};

class BrowserWindow {
public:
    // No system window yet; takes a reference on the UI thread.
    BrowserWindow();
    // Destroys the system window when there is one, then releases the UI thread.
    virtual ~BrowserWindow();
    BrowserWindow(const BrowserWindow &) = delete;
    BrowserWindow &operator=(const BrowserWindow &) = delete;

    // On the UI thread: creates the window when it has none and navigates its control to url
    // (ANSI code page) with handler as the page's handler.
    void load(const std::string &url, WindowHandler *handler);
    // Hides the window and destroys its control and the window on the UI thread; not from the UI thread.
    void destroy();
    void show();
    void hide();
    // Sends WM_CLOSE: the page's handler receives onClose; the window stays.
    void close();
    // The outer size; the position is kept.
    void setSize(int width, int height);
    // Centres the window over its parent, or over the desktop.
    void centre();
    // Bit 0 set: the close command of the system menu is enabled, else greyed.
    void enableCloseButton(int flags);
    void setTitle(const std::string &utf8Title);
    // Runs script text in the page; std::logic_error "browser control does not exist" without a control.
    VARIANT *execScript(VARIANT *result, const std::string &script);

    // UI thread only.
    void create();
    void createControl();
    void destroyControl();

    // The outer size of a window with that client size, style and extended style (no menu).
    static WindowSize clientSize2windowSize(WindowSize client, DWORD style, DWORD exStyle);

    HWND getHwnd() const { return hwnd; }
    BrowserControl *getControl() const { return control; }

private:
    class LoadAction;
    class DestroyAction;

    LRESULT wndProc(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT staticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd = nullptr;
    BrowserControl *control = nullptr;
    UIThread uiThread;
};

} // namespace ui
