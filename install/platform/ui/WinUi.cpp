/*
 * Keeps windows and window classes as plain records inside the process and answers the Win32
 * window calls from them. Creation copies a class's procedure into a new record, sends WM_CREATE
 * and then shows the window; destruction sends the closing messages, runs the destroy hooks and
 * only then drops the records. All records, the per-thread active and focus windows and the
 * foreground window share one mutex that is not recursive. So functions read or change state under
 * the lock, release it, and only then run window procedures, hooks or other functions that lock
 * for themselves. Pointers to records must not outlive the lock; handles may, and are looked up
 * again.
 */
#include "WinUi.h"
#include "WinCodePage.h"
#include "WinDisplay.h"
#include "WinError.h"
#include "WinHandleTable.h"
#include "WinMachineUtil.h"
#include "WinState.h"
#include "WinSystem.h"
#include "private/WinWindowInternal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What registration keeps of a class. Creating a window copies proc, unicode and extraBytes out of
// it, so a later change to the class does not reach windows that already exist.
struct WindowClass {
    std::u16string name; // as registered
    WNDPROC proc = nullptr;
    // Tells whether windows of the class exchange text as UTF-16 or as ANSI in WM_SETTEXT and
    // WM_GETTEXT. RegisterClassExA turns it off after registering.
    bool unicode = true;
    UINT style = 0;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int extraBytes = 0;
    ATOM atom = 0;
};

// One window. A null parent marks a top-level window, and parent and owner are not both set at
// creation: a child has a parent, an owned pop-up has an owner.
struct Window {
    std::u16string text;
    int x = 0, y = 0, width = 0, height = 0; // in the parent's client area (the screen for top-level windows)
    HWND parent = nullptr;
    HWND owner = nullptr; // a pop-up's owner (pop-ups made with a parent are top-level, owned)
    DWORD thread = 0;     // the thread that made it
    HFONT font = nullptr;
    std::u16string className; // lower case
    WNDPROC proc = nullptr;   // null: DefWindowProc
    // Decides how DefWindowProcW reads and writes text for this window; the stored text itself is
    // UTF-16 either way.
    bool unicode = true;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0; // a child's control id
    LONG_PTR userData = 0;
    // Keyed by the index given to SetWindowLongPtr, not laid out as bytes, so values at different
    // indexes never overlap.
    std::map<int, LONG_PTR> extra; // the class's extra bytes (a dialog's DWLP_ values)
    int extraBytes = 0;
    HINSTANCE instance = nullptr;
    // Set under the lock at the start of destroyHere, so that a nested call for the same window
    // returns at once instead of sending the messages twice.
    bool destroying = false;
};

// The active and focus windows of one thread. An entry appears when the thread first gets either;
// destroyHere clears handles that go away.
struct ThreadInput {
    HWND active = nullptr;
    HWND focus = nullptr;
};

// The desktop window: a record like any other, served by whichever thread sends to it (it belongs
// to none of ours), never destroyed, and not one of the top-level windows that enumerations find.
HWND const kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
// The desktop record and the rectangles that GetClientRect and GetWindowRect report for the
// desktop are both built from these two constants.
const LONG kScreenWidth = 1024;
const LONG kScreenHeight = 768;

// The thread stays 0 and the procedure null: threadOf puts the calling thread in place of the 0,
// and callProcedure sends messages for a null procedure to DefWindowProcW.
Window desktopRecord() {
    Window desktop;
    desktop.width = kScreenWidth;
    desktop.height = kScreenHeight;
    desktop.className = u"#32769";
    desktop.style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return desktop;
}

} // namespace

// The process's windows and classes (wpx::Process::ui); made on first use, as the dialog layer
// registers its classes from static initialisers.
struct wpx::UiState {
    // The desktop goes in under its fixed handle, so lookups by kDesktop succeed from the start.
    UiState() { windows.insert(reinterpret_cast<uintptr_t>(kDesktop), desktopRecord()); }

    // Guards every other field here. It is not recursive: findWindow and windowOrError expect it
    // to be held, while ownerThread, childrenOf, ownedBy and IsWindow take it themselves and would
    // deadlock if called under it.
    std::mutex lock;
    wpx::HandleTable<Window, wpx::WindowHandles> windows;
    std::map<std::u16string, WindowClass> classes; // by lower-case name
    std::map<DWORD, ThreadInput> input;
    HWND foreground = nullptr;
    // The first class registered gets 0xC000, the next 0xC001. Zero is kept for failure.
    ATOM nextAtom = 0xC000;
    std::vector<wpx::win::WindowHook> destroyHooks;
};

namespace {

wpx::UiState &ui() {
    return wpx::process().ui.get(); // never destroyed: threads may use windows at exit
}

// One hook of each kind for the whole process, held in atomics so that it can be read and called
// without the lock.
std::atomic<wpx::win::IdleHook> idleHook{nullptr};
std::atomic<wpx::win::InterruptHook> interruptHook{nullptr};

// The windows with their handles, in the order of the handles: the order of creation. Caller holds
// the lock.
class WindowsByHandle {
public:
    using Entries = std::map<uintptr_t, Window>;
    struct Iterator {
        Entries::iterator at;
        // Returns a temporary pair whose second half refers to the record in the table. Loops
        // therefore bind it with auto &&, and writing through window changes the stored window.
        std::pair<HWND, Window &> operator*() const {
            return {reinterpret_cast<HWND>(at->first), at->second};
        }
        Iterator &operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return at != other.at; }
    };
    Iterator begin() const { return {ui().windows.all().begin()}; }
    Iterator end() const { return {ui().windows.all().end()}; }
};

WindowsByHandle windowsByHandle() {
    return {};
}

// The result points into the table and is good only while the caller holds the lock. Null means
// there is no such window, and the last error is left alone.
Window *findWindow(HWND hWnd) {
    return ui().windows.find(reinterpret_cast<uintptr_t>(hWnd));
}

// The thread that serves the window: the caller itself for the desktop.
DWORD threadOf(HWND hWnd, const Window &window) {
    return hWnd == kDesktop ? GetCurrentThreadId() : window.thread;
}

// Like findWindow, with the lock held by the caller, but a failed lookup also sets the last error.
// Functions that merely ask a question, such as IsWindow, use findWindow instead.
Window *windowOrError(HWND hWnd) {
    Window *window = findWindow(hWnd);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// Null reads as the empty text.
std::u16string ansiToWide(LPCSTR text) {
    return text ? wpx::ansiToUtf16(text) : std::u16string();
}

// A class name given as a text or as an atom (MAKEINTATOM): the lower-case key, empty for an atom
// that names no class.
std::u16string classKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        // Only the atom path takes the lock, so callers must not hold it. Classes are keyed by
        // name, hence the search through all of them for an atom.
        std::lock_guard<std::mutex> guard(ui().lock);
        for (auto &[key, cls] : ui().classes)
            if (cls.atom == atom)
                return key;
        return u"";
    }
    return wpx::asciiLower(name);
}

// Common to both CreateWindowEx forms. It adds the record under the lock, then sends WM_CREATE and
// shows the window without it. ansiCaller matters only for a window whose class is not registered.
HWND createWindow(DWORD exStyle, const std::u16string &className, const std::u16string &name, DWORD style,
                  int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                  LPVOID param, bool ansiCaller) {
    wpx::win::registerBuiltinClasses();
    wpx::win::touchThreadQueue();
    // Windows made under the desktop are stored with a null parent, which is what ShowWindow,
    // GetWindow and EnumWindows test to recognise a top-level window.
    if (parent == kDesktop || parent == HWND_MESSAGE)
        parent = nullptr;
    // CW_USEDEFAULT becomes 0 for the size as well as the position, so such a window starts empty
    // at the origin.
    auto coordinate = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
    HWND handle;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        if (parent && !windowOrError(parent))
            return nullptr;
        Window window;
        window.text = name;
        window.x = coordinate(x);
        window.y = coordinate(y);
        window.width = coordinate(width);
        window.height = coordinate(height);
        window.parent = parent;
        // A style with both WS_POPUP and WS_CHILD counts as a child and keeps its parent.
        if ((style & WS_POPUP) && !(style & WS_CHILD)) {
            window.owner = parent;
            window.parent = nullptr;
        }
        window.thread = GetCurrentThreadId();
        window.className = wpx::asciiLower(className);
        auto cls = ui().classes.find(window.className);
        // An unknown class is no error. The window is still made with a null procedure, so
        // DefWindowProcW serves it, and its text form follows the caller.
        if (cls != ui().classes.end()) {
            window.proc = cls->second.proc;
            window.unicode = cls->second.unicode;
            window.extraBytes = cls->second.extraBytes;
        } else {
            window.unicode = !ansiCaller;
        }
        // Made hidden even when WS_VISIBLE was asked for. The procedure thus sees WM_CREATE before
        // the window shows, and ShowWindow below finds a real change and does the activation.
        window.style = style & ~static_cast<DWORD>(WS_VISIBLE);
        window.exStyle = exStyle;
        // The menu argument carries the control id for a child; for other windows it is not
        // stored.
        window.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
        window.instance = instance;
        handle = reinterpret_cast<HWND>(ui().windows.add(std::move(window)));
    }
    // The procedure sees the caller's own numbers, CW_USEDEFAULT and WS_VISIBLE included, not the
    // values stored in the record. Name and class are null, so a WM_CREATE handler must not read
    // them from here.
    CREATESTRUCTW create{param,   instance, menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         nullptr, nullptr,  exStyle};
    // The record is already in the table, so the procedure can use its handle during WM_CREATE. An
    // answer of -1 refuses the window: it is destroyed again and the caller gets null.
    if (wpx::win::callProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        wpx::win::destroyHere(handle);
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling WM_CREATE, so the handle is
    // checked again.
    if ((style & WS_VISIBLE) && IsWindow(handle))
        ShowWindow(handle, SW_SHOW);
    return handle;
}

// The window and its descendants, parents before children.
void collectTree(HWND hWnd, std::vector<HWND> &out) {
    out.push_back(hWnd);
    // childrenOf returns a copy and takes the lock itself, so the lock must be free here and is
    // not held across the recursion.
    for (HWND child : wpx::win::childrenOf(hWnd))
        collectTree(child, out);
}

// The values that are read and written in place, shared by getLong and setLong. Null sends the
// caller on to the extra bytes.
LONG_PTR *longSlot(Window &window, int index) {
    switch (index) {
    case GWLP_USERDATA:
        return &window.userData;
    case GWLP_ID:
        return &window.id;
    default:
        return nullptr;
    }
}

// Serves the A and W forms alike. The named indexes are tried first, then the slots of longSlot,
// then the extra bytes. A failure returns 0 with the last error set.
LONG_PTR getLong(HWND hWnd, int index) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is reported as DefWindowProcW, so code that replaces the procedure
        // always gets something it can call for the messages it passes on.
        return reinterpret_cast<LONG_PTR>(window->proc ? window->proc : DefWindowProcW);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWL_STYLE:
        return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(window->exStyle);
    }
    if (LONG_PTR *slot = longSlot(*window, index))
        return *slot;
    // A whole LONG_PTR must fit, and at least 24 bytes are granted even when the class asks for
    // none. With 8-byte values and extraBytes 0, index 16 passes as 16 + 8 = 24, and 17 fails. A
    // slot never written reads as 0.
    if (index >= 0 && index + static_cast<int>(sizeof(LONG_PTR)) <= std::max(window->extraBytes, 24))
        return window->extra[index];
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Stores the value and returns the one before it. Only the record changes: no message is sent, and
// writing WS_VISIBLE or WS_DISABLED through GWL_STYLE does none of the extra work of ShowWindow or
// EnableWindow.
LONG_PTR setLong(HWND hWnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(window->proc ? window->proc : DefWindowProcW);
        // Storing null hands the window back to DefWindowProcW, as callProcedure treats null that
        // way.
        window->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(window->style);
        window->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        return previous;
    }
    if (LONG_PTR *slot = longSlot(*window, index)) {
        previous = *slot;
        *slot = value;
        return previous;
    }
    // The same bounds as in getLong, so whatever can be stored can be read back.
    if (index >= 0 && index + static_cast<int>(sizeof(LONG_PTR)) <= std::max(window->extraBytes, 24)) {
        previous = window->extra[index];
        window->extra[index] = value;
        return previous;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Records the window as active for the thread that owns it, which need not be the caller.
// ownerThread locks for itself, so it runs before the guard is taken.
void setThreadActive(HWND hWnd) {
    DWORD thread = wpx::win::ownerThread(hWnd);
    if (thread == 0)
        return;
    std::lock_guard<std::mutex> guard(ui().lock);
    ui().input[thread].active = hWnd;
}

} // namespace

namespace wpx::win {

// Returns 0 when there is no such window, which callers use as their test for existence. For the
// desktop it is the calling thread.
DWORD ownerThread(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = findWindow(hWnd);
    return window ? threadOf(hWnd, *window) : 0;
}

// Runs the procedure on the calling thread. A window that is already gone answers 0, so a handle
// from an older list can be passed in.
LRESULT callProcedure(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        // The lock covers only the lookup. Held during the call, it would deadlock as soon as the
        // procedure used nearly any window function.
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = findWindow(hWnd);
        if (!window)
            return 0;
        proc = window->proc;
    }
    return proc ? proc(hWnd, msg, wParam, lParam) : DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Destroys the window, its owned pop-ups and its descendants on the calling thread. DestroyWindow
// decides whether this may run here or must go to another thread.
BOOL destroyHere(HWND hWnd) {
    std::vector<HWND> tree;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = windowOrError(hWnd);
        if (!window)
            return FALSE;
        if (hWnd == kDesktop) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying)
            return TRUE; // a procedure destroying its window again from WM_DESTROY
        window->destroying = true;
    }
    for (HWND owned : ownedBy(hWnd)) // owned pop-ups go before their owner
        DestroyWindow(owned);
    collectTree(hWnd, tree);
    // When the owning thread has ended, no procedure is called, because it would run on the wrong
    // thread; the hooks and the removal of the records still take place.
    bool ownerRuns = threadAlive(ownerThread(hWnd)) && ownerThread(hWnd) == GetCurrentThreadId();
    if (ownerRuns) {
        ShowWindow(hWnd, SW_HIDE);
        // WM_DESTROY reaches parents before their children, and WM_NCDESTROY goes the other way.
        // For a window A with child B the order is A, B, then B, A.
        for (HWND window : tree) {
            callProcedure(window, WM_DESTROY, 0, 0);
        }
        for (auto it = tree.rbegin(); it != tree.rend(); ++it)
            callProcedure(*it, WM_NCDESTROY, 0, 0);
    }
    std::vector<WindowHook> hooks;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        // Copied so that the hooks run without the lock and can use the window functions or add
        // another hook.
        hooks = ui().destroyHooks;
    }
    // Timers and hooks come before the records are removed, so a hook can still ask about the
    // window it is given.
    for (HWND window : tree) {
        killWindowTimers(window);
        for (WindowHook hook : hooks)
            hook(window);
    }
    std::lock_guard<std::mutex> guard(ui().lock);
    for (HWND window : tree) {
        ui().windows.remove(reinterpret_cast<uintptr_t>(window));
        // The foreground window and every thread's active and focus entries are cleared together
        // with the record, so none of them keeps the handle of a window that is gone.
        if (ui().foreground == window)
            ui().foreground = nullptr;
        for (auto &[thread, input] : ui().input) {
            if (input.active == window)
                input.active = nullptr;
            if (input.focus == window)
                input.focus = nullptr;
        }
    }
    return TRUE;
}

std::vector<HWND> childrenOf(HWND hWnd) {
    std::vector<HWND> children;
    std::lock_guard<std::mutex> guard(ui().lock);
    // The test for null matters: top-level windows have a null parent, so without it asking for
    // the children of null would return all of them.
    for (auto &&[handle, window] : windowsByHandle())
        if (window.parent == hWnd && hWnd != nullptr)
            children.push_back(handle);
    return children;
}

std::vector<HWND> ownedBy(HWND hWnd) {
    std::vector<HWND> owned;
    std::lock_guard<std::mutex> guard(ui().lock);
    // As in childrenOf, null is excluded because windows without an owner store null there.
    for (auto &&[handle, window] : windowsByHandle())
        if (window.owner == hWnd && hWnd != nullptr)
            owned.push_back(handle);
    return owned;
}

void addDestroyHook(WindowHook hook) {
    std::lock_guard<std::mutex> guard(ui().lock);
    ui().destroyHooks.push_back(hook);
}

void setIdleHook(IdleHook hook) {
    // A new hook replaces the earlier one, and null turns the call off.
    idleHook.store(hook);
}

void runIdleHook() {
    if (IdleHook hook = idleHook.load())
        hook();
}

void setInterruptHook(InterruptHook hook) {
    interruptHook.store(hook);
}

void offerTerminalInterrupt() {
    // The hook is tested first, so the display is not asked when nobody listens. The hook runs
    // only when closeOffered returns something that is not empty.
    if (InterruptHook hook = interruptHook.load(); hook != nullptr && !wpx::display().closeOffered().empty())
        hook();
}

// Gives the lower-case key, ready for comparison, while GetClassNameW gives the name as it was
// registered. A missing window yields an empty text and no error.
std::u16string classNameOf(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = findWindow(hWnd);
    return window ? window->className : std::u16string();
}

} // namespace wpx::win

// A class needs a procedure and a name given as text; an atom in place of the name is refused. The
// strings are copied, so the caller's structure may go away afterwards.
ATOM RegisterClassExW(const WNDCLASSEXW *lpwcx) {
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpfnWndProc || !lpwcx->lpszClassName ||
        IS_INTRESOURCE(lpwcx->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key = wpx::asciiLower(lpwcx->lpszClassName);
    std::lock_guard<std::mutex> guard(ui().lock);
    // The key is lower case, so "Edit" and "EDIT" are the same class and the second registration
    // fails.
    if (ui().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass cls;
    cls.name = lpwcx->lpszClassName;
    cls.proc = lpwcx->lpfnWndProc;
    cls.style = lpwcx->style;
    cls.instance = lpwcx->hInstance;
    cls.cursor = lpwcx->hCursor;
    cls.background = lpwcx->hbrBackground;
    cls.extraBytes = lpwcx->cbWndExtra;
    cls.atom = ui().nextAtom++;
    ui().classes[key] = cls;
    return cls.atom;
}

// Converts the name and leaves the rest to RegisterClassExW, which also checks the procedure. The
// menu name is not passed on.
ATOM RegisterClassExA(const WNDCLASSEXA *lpwcx) {
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXA) || !lpwcx->lpszClassName ||
        IS_INTRESOURCE(lpwcx->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name = ansiToWide(lpwcx->lpszClassName);
    WNDCLASSEXW wide{sizeof(WNDCLASSEXW),  lpwcx->style,     lpwcx->lpfnWndProc, lpwcx->cbClsExtra,
                     lpwcx->cbWndExtra,    lpwcx->hInstance, lpwcx->hIcon,       lpwcx->hCursor,
                     lpwcx->hbrBackground, nullptr,          name.c_str(),       lpwcx->hIconSm};
    ATOM atom = RegisterClassExW(&wide);
    if (atom) {
        // RegisterClassExW has taken and released the lock by now and registered the class as
        // Unicode. The flag is changed under a second guard, through the same lower-case key.
        std::lock_guard<std::mutex> guard(ui().lock);
        ui().classes[wpx::asciiLower(name)].unicode = false;
    }
    return atom;
}

// The instance is ignored, since classes are known by name alone across the process. Fields that
// registration does not keep, such as the icons and the menu name, come back as null or 0.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, WNDCLASSEXW *lpwcx) {
    if (!lpszClass || !lpwcx || IS_INTRESOURCE(lpszClass)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(ui().lock);
    auto found = ui().classes.find(wpx::asciiLower(lpszClass));
    if (found == ui().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const WindowClass &cls = found->second;
    *lpwcx = WNDCLASSEXW{sizeof(WNDCLASSEXW),
                         cls.style,
                         cls.proc,
                         0,
                         cls.extraBytes,
                         cls.instance,
                         nullptr,
                         cls.cursor,
                         cls.background,
                         nullptr,
                         found->second.name.c_str(),
                         nullptr};
    return TRUE;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpClassName || nMaxCount <= 0)
        return 0;
    auto cls = ui().classes.find(window->className);
    // The spelling given at registration is preferred; a window of an unregistered class has only
    // its lower-case name.
    const std::u16string &name = cls != ui().classes.end() ? cls->second.name : window->className;
    // One place is kept for the terminator. For a name of 6 characters and nMaxCount 4, 3
    // characters and the zero are written and 3 is returned.
    int count = std::min(static_cast<int>(name.size()), nMaxCount - 1);
    std::copy_n(name.begin(), count, lpClassName);
    lpClassName[count] = u'\0';
    return count;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
    if (!lpClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // classKey takes the lock, so the atom is resolved before createWindow is entered.
    std::u16string className = IS_INTRESOURCE(lpClassName) ? classKey(lpClassName) : lpClassName;
    return createWindow(dwExStyle, className, lpWindowName ? lpWindowName : u"", dwStyle, X, Y, nWidth,
                        nHeight, hWndParent, hMenu, hInstance, lpParam, false);
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
    if (!lpClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An atom is a small number in the place of a pointer, so it must be recognised before
    // anything tries to read it as text.
    std::u16string className = IS_INTRESOURCE(lpClassName) ? classKey(reinterpret_cast<LPCWSTR>(lpClassName))
                                                           : ansiToWide(lpClassName);
    return createWindow(dwExStyle, className, ansiToWide(lpWindowName), dwStyle, X, Y, nWidth, nHeight,
                        hWndParent, hMenu, hInstance, lpParam, true);
}

// An owner of 0 means no such window. One that belongs to another running thread goes to
// sendAcross instead of being destroyed here; one whose thread has ended is cleaned up by the
// caller.
BOOL DestroyWindow(HWND hWnd) {
    DWORD owner = wpx::win::ownerThread(hWnd);
    if (owner == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (owner != GetCurrentThreadId() && wpx::win::threadAlive(owner))
        return static_cast<BOOL>(wpx::win::sendAcross(hWnd, owner, WM_DESTROY, 0, 0, true));
    return wpx::win::destroyHere(hWnd);
}

// Handles closing, text and font; every other message answers 0. It takes the lock itself, so it
// must be called without it, also by procedures that pass messages on.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = findWindow(hWnd);
        if (!window)
            return FALSE;
        // The form of the text is chosen by the window, not by the A or W function that was
        // called, so the sender must match the window's unicode flag. Null sets the empty text in
        // both cases.
        if (window->unicode)
            window->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        else
            window->text = ansiToWide(reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = findWindow(hWnd);
        // wParam is the buffer size with its terminator. Zero is turned away because the
        // subtraction below is unsigned and would wrap to a huge count.
        if (!window || !lParam || wParam == 0)
            return 0;
        if (window->unicode) {
            auto *out = reinterpret_cast<LPWSTR>(lParam);
            size_t count = std::min(window->text.size(), static_cast<size_t>(wParam) - 1);
            std::copy_n(window->text.begin(), count, out);
            out[count] = u'\0';
            return static_cast<LRESULT>(count);
        }
        // Sizes are counted in bytes after the conversion, because one UTF-16 unit may become more
        // than one byte.
        std::string ansi = wpx::utf16ToAnsi(window->text);
        auto *out = reinterpret_cast<LPSTR>(lParam);
        size_t count = std::min(ansi.size(), static_cast<size_t>(wParam) - 1);
        ansi.copy(out, count);
        out[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = findWindow(hWnd);
        if (!window)
            return 0;
        // Counted in the same form that WM_GETTEXT delivers, without the terminator, so a buffer
        // of this length plus one holds the whole text.
        return static_cast<LRESULT>(window->unicode ? window->text.size()
                                                    : wpx::utf16ToAnsi(window->text).size());
    }
    case WM_SETFONT: {
        std::lock_guard<std::mutex> guard(ui().lock);
        if (Window *window = findWindow(hWnd))
            window->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = findWindow(hWnd);
        return window ? reinterpret_cast<LRESULT>(window->font) : 0;
    }
    default:
        return 0;
    }
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // Nothing to convert here: the W form looks at the window's unicode flag to tell how text is
    // passed.
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
    return getLong(hWnd, nIndex);
}
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
    return getLong(hWnd, nIndex);
}
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    return setLong(hWnd, nIndex, dwNewLong);
}
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    return setLong(hWnd, nIndex, dwNewLong);
}
LONG GetWindowLongW(HWND hWnd, int nIndex) {
    // Narrowed to a LONG, which is enough for the style values; a pointer needs the Ptr form.
    return static_cast<LONG>(getLong(hWnd, nIndex));
}

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    bool wasVisible;
    bool activate = false;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = windowOrError(hWnd);
        if (!window)
            return FALSE;
        wasVisible = (window->style & WS_VISIBLE) != 0;
        if (nCmdShow == SW_HIDE) {
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        } else {
            window->style |= WS_VISIBLE;
            // Only a window without a parent is activated, and not by the show commands that leave
            // activation alone. Showing a window that is already visible activates it again.
            activate = !window->parent && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                       nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE;
        }
        if (activate)
            ui().foreground = hWnd;
    }
    // After the block, because setThreadActive takes the lock itself.
    if (activate)
        setThreadActive(hWnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    // Every window up to the top must have WS_VISIBLE, so a shown child of a hidden parent is not
    // visible. If the chain breaks off at a missing window, the answer is FALSE.
    for (Window *window = findWindow(hWnd); window; window = findWindow(window->parent)) {
        if (!(window->style & WS_VISIBLE))
            return FALSE;
        if (!window->parent)
            return TRUE;
    }
    return FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = windowOrError(hWnd);
        if (!window)
            return FALSE;
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (bEnable)
            window->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            window->style |= WS_DISABLED;
    }
    // True only when the state changes: enabling (true) a disabled window (true), or disabling
    // (false) an enabled one (false). The message goes out after the lock is released.
    if (wasDisabled == (bEnable != FALSE))
        SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = findWindow(hWnd);
    // Looks at the window's own flag alone; a disabled parent does not count. A missing window is
    // reported as not enabled.
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hWnd) {
    // A child is replaced by its topmost parent, so the foreground is always a top-level window.
    // GetAncestor also sets the error for a bad handle.
    HWND top = GetAncestor(hWnd, GA_ROOT);
    if (!top)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        ui().foreground = top;
    }
    setThreadActive(top);
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> guard(ui().lock);
    return ui().foreground;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> guard(ui().lock);
    auto found = ui().input.find(GetCurrentThreadId());
    return found == ui().input.end() ? nullptr : found->second.active;
}

// Changes the entry of the calling thread and sends no message. Null clears it. A null result
// means either that nothing was active or that the handle was bad; only the latter sets the last
// error.
HWND SetActiveWindow(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    if (hWnd && !windowOrError(hWnd))
        return nullptr;
    HWND &active = ui().input[GetCurrentThreadId()].active;
    HWND previous = active;
    active = hWnd;
    return previous;
}

// Returns the window of this thread that had the focus before. Setting the same window again sends
// no messages.
HWND SetFocus(HWND hWnd) {
    HWND previous;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        if (hWnd && !windowOrError(hWnd))
            return nullptr;
        HWND &focus = ui().input[GetCurrentThreadId()].focus;
        previous = focus;
        focus = hWnd;
    }
    // The new focus is stored before either message, so GetFocus already returns it inside
    // WM_KILLFOCUS. The losing window hears first, and each message names the other window.
    if (previous && previous != hWnd)
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd && previous != hWnd)
        SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> guard(ui().lock);
    auto found = ui().input.find(GetCurrentThreadId());
    return found == ui().input.end() ? nullptr : found->second.focus;
}

HWND GetDesktopWindow() {
    return kDesktop;
}

HWND GetAncestor(HWND hWnd, UINT gaFlags) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return nullptr;
    // The parent of a top-level window is reported as the desktop although the record holds null,
    // and the desktop itself has none.
    if (gaFlags == GA_PARENT)
        return window->parent ? window->parent : hWnd == kDesktop ? nullptr : kDesktop;
    HWND root = hWnd;
    // Climbs by parent and not by owner, so an owned pop-up is its own root.
    for (Window *current = window; current->parent && findWindow(current->parent);
         current = findWindow(current->parent))
        root = current->parent;
    return root;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
    HWND parent;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = windowOrError(hWnd);
        if (!window)
            return nullptr;
        if (uCmd == GW_OWNER)
            return window->owner;
        parent = window->parent;
    }
    // The lock was released above because childrenOf takes it. The first child is the oldest one,
    // as the list follows the order of creation.
    if (uCmd == GW_CHILD) {
        std::vector<HWND> children = wpx::win::childrenOf(hWnd);
        return children.empty() ? nullptr : children.front();
    }
    if (uCmd != GW_HWNDNEXT && uCmd != GW_HWNDPREV)
        return nullptr;
    // Next and previous also follow the order of creation: of siblings made as A, B, C, the next
    // after B is C and the one before A is null. Windows without a parent are siblings of each
    // other.
    std::vector<HWND> siblings;
    if (parent) {
        siblings = wpx::win::childrenOf(parent);
    } else {
        std::lock_guard<std::mutex> guard(ui().lock);
        for (auto &&[handle, window] : windowsByHandle())
            if (!window.parent && handle != kDesktop)
                siblings.push_back(handle);
    }
    // The desktop is left out of the list, and the window may have gone since the first lock; both
    // end here with null.
    auto at = std::find(siblings.begin(), siblings.end(), hWnd);
    if (at == siblings.end())
        return nullptr;
    if (uCmd == GW_HWNDNEXT)
        return at + 1 == siblings.end() ? nullptr : *(at + 1);
    return at == siblings.begin() ? nullptr : *(at - 1);
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = findWindow(hWnd);
    // Climbs from the window itself but compares only parents, so a window is not its own child,
    // and owners are not followed.
    while (window && window->parent) {
        if (window->parent == hWndParent)
            return TRUE;
        window = findWindow(window->parent);
    }
    return FALSE;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback runs without the lock: it may destroy windows or ask about them. Handles grow with
    // age, so the map's order is the order of creation.
    std::vector<HWND> topLevel;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        for (auto &&[handle, window] : windowsByHandle())
            if (!window.parent && handle != kDesktop)
                topLevel.push_back(handle);
    }
    for (HWND handle : topLevel) {
        // An earlier callback may have destroyed a later window in the list, so each handle is
        // checked just before use. Windows made during the enumeration are not visited. A callback
        // that returns FALSE stops it.
        if (IsWindow(handle) && !lpEnumFunc(handle, lParam))
            return FALSE;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = GetCurrentProcessId();
    return threadOf(hWnd, *window);
}

BOOL IsWindow(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    return findWindow(hWnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return nullptr;
    // An owned pop-up reports its owner here, while GetAncestor with GA_PARENT reports the desktop
    // for it. Null for a top-level window without an owner.
    return window->parent ? window->parent : window->owner;
}

// Reads the stored text under the lock and sends no message, so the window's procedure is not
// asked and the length is in UTF-16 units.
int GetWindowTextLengthW(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    return window ? static_cast<int>(window->text.size()) : 0;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpString || nMaxCount <= 0)
        return 0;
    int count = std::min(static_cast<int>(window->text.size()), nMaxCount - 1);
    std::copy_n(window->text.begin(), count, lpString);
    lpString[count] = u'\0';
    return count;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpString || nMaxCount <= 0)
        return 0;
    // Converted in full before it is cut, so nMaxCount and the result count bytes of the ANSI text
    // and not UTF-16 units.
    std::string ansi = wpx::utf16ToAnsi(window->text);
    int count = std::min(static_cast<int>(ansi.size()), nMaxCount - 1);
    ansi.copy(lpString, static_cast<size_t>(count));
    lpString[count] = '\0';
    return count;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return FALSE;
    // Written straight into the record without WM_SETTEXT, so the procedure does not hear of it.
    // Null sets the empty text.
    window->text = lpString ? lpString : u"";
    return TRUE;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    std::u16string wide = ansiToWide(lpString);
    return SetWindowTextW(hWnd, wide.c_str());
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (hWnd == kDesktop && lpRect) {
        *lpRect = RECT{0, 0, kScreenWidth, kScreenHeight};
        return TRUE;
    }
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpRect)
        return FALSE;
    *lpRect = RECT{0, 0, window->width, window->height};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (hWnd == kDesktop && lpRect) {
        *lpRect = RECT{0, 0, kScreenWidth, kScreenHeight};
        return TRUE;
    }
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpRect)
        return FALSE;
    LONG x = window->x, y = window->y;
    // Positions are relative to the parent, so those of all ancestors are added. A 30 by 40 child
    // at (10, 20) in a window at (100, 50) gives left 110, top 70, right 140, bottom 110.
    for (Window *parent = findWindow(window->parent); parent; parent = findWindow(parent->parent)) {
        x += parent->x;
        y += parent->y;
    }
    *lpRect = RECT{x, y, x + window->width, y + window->height};
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    RECT rect;
    if (!lpPoint || !GetWindowRect(hWnd, &rect))
        return FALSE;
    // Subtracting the window's corner is enough because the client area begins there. For a window
    // at (110, 70) the screen point (115, 75) becomes (5, 5).
    lpPoint->x -= rect.left;
    lpPoint->y -= rect.top;
    return TRUE;
}

// Changes the record under the lock, then shows, hides and reports the size without it, since
// those steps take the lock or run procedures.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    bool sized = false;
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> guard(ui().lock);
        Window *window = windowOrError(hWnd);
        if (!window)
            return FALSE;
        if (!(uFlags & SWP_NOMOVE)) {
            window->x = X;
            window->y = Y;
        }
        if (!(uFlags & SWP_NOSIZE)) {
            // Compared before the new size is stored, so WM_SIZE is sent only for a real change.
            sized = window->width != cx || window->height != cy;
            window->width = width = cx;
            window->height = height = cy;
        }
        // No stacking order is kept; of hWndInsertAfter only the two topmost values have an
        // effect, on the extended style.
        if (!(uFlags & SWP_NOZORDER)) {
            if (hWndInsertAfter == HWND_TOPMOST)
                window->exStyle |= WS_EX_TOPMOST;
            else if (hWndInsertAfter == HWND_NOTOPMOST)
                window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        }
    }
    if (uFlags & SWP_SHOWWINDOW)
        ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (uFlags & SWP_HIDEWINDOW)
        ShowWindow(hWnd, SW_HIDE);
    if (sized)
        SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD, BOOL, DWORD) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The rectangle stays as it is: GetClientRect gives the full window size, so the window needs
    // no more room than its client area.
    return TRUE;
}

BOOL IsWindowUnicode(HWND hWnd) {
    std::lock_guard<std::mutex> guard(ui().lock);
    Window *window = findWindow(hWnd);
    return window && window->unicode ? TRUE : FALSE;
}
