// ATL windows and dialogs over the headless window layer: CWindow (a window handle with the window
// calls as members), message maps, and dialog classes run modally (DoModal) or modeless (Create)
// from the program's dialog templates (WinDialog.h).
//
//   class CMyPage : public CAxDialogImpl<CMyPage> {
//   public:
//       enum { IDD = 110 };
//       BEGIN_MSG_MAP(CMyPage)
//           MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)      // LRESULT (UINT, WPARAM, LPARAM, BOOL &)
//           COMMAND_ID_HANDLER(IDOK, OnOK)                    // LRESULT (WORD, WORD, HWND, BOOL &)
//           NOTIFY_HANDLER(1014, NM_CLICK, OnLink)            // LRESULT (int, LPNMHDR, BOOL &)
//       END_MSG_MAP()
//   };
//
// The dialog procedure asks the map; a message it handles gets its result (WM_INITDIALOG and the
// WM_CTLCOLOR messages as the procedure's own result, others through DWLP_MSGRESULT), any other
// message the default dialog processing. After WM_NCDESTROY the object forgets its window and
// OnFinalMessage runs.
#pragma once

#include "AtlBase.h"
#include "WinDialog.h"
#include "WinGdi.h"
#include "WinMenu.h"
#include "WinMessage.h"
#include "WinUi.h"

#include <string>

// Wraps a window handle and builds dialog classes on it. The map macros write a
// ProcessWindowMessage that tests its entries from top to bottom; CDialogImplBase::DialogProc
// calls it for each message of a tied window, and CDialogImpl starts the dialog from the template
// numbered T::IDD. CWindow itself does not own its window: it has no destructor, so copies may
// share a handle and letting one go leaves the window open. _Module.Init must run before DoModal
// or Create, which take the template from the module's instance.
class CWindow {
public:
    // In a dialog object this is set by the window's first message and becomes null at
    // WM_NCDESTROY, so it is null before DoModal or Create and again afterwards.
    HWND m_hWnd = nullptr;

    // Implicit on purpose of use: together with the conversion to HWND below, a CWindow and a raw
    // handle can stand in for each other in calls and comparisons.
    CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
    CWindow &operator=(HWND hWnd) {
        m_hWnd = hWnd;
        return *this;
    }
    operator HWND() const { return m_hWnd; }

    // Replaces the handle without destroying the window held before. It does not tie the window to
    // a dialog object either; that happens only through DialogProc.
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach() {
        HWND hWnd = m_hWnd;
        m_hWnd = nullptr;
        return hWnd;
    }
    // The leading :: here and in the members below selects the global function; without it the
    // name would resolve to the member itself.
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    // The handle is kept when the call fails, so the window can still be reached through this
    // object.
    BOOL DestroyWindow() {
        if (!::DestroyWindow(m_hWnd))
            return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }

    // Runs the window's procedure and waits for its result, whereas PostMessage below queues the
    // message and returns at once. Pointers passed in a posted message must therefore stay valid
    // until it is handled.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }

    // The handle found is wrapped as it is, null included, so test the result with IsWindow or
    // against null when the control may be absent.
    CWindow GetDlgItem(int id) const { return CWindow(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    BOOL SetDlgItemText(int id, LPCSTR text) const { return ::SetDlgItemTextA(m_hWnd, id, text); }
    BOOL SetDlgItemText(int id, LPCWSTR text) const { return ::SetDlgItemTextW(m_hWnd, id, text); }
    // The count is the buffer's capacity in characters, with room for the ending null, not in
    // bytes; the wide overload below counts WCHARs.
    UINT GetDlgItemText(int id, LPSTR text, int count) const {
        return ::GetDlgItemTextA(m_hWnd, id, text, count);
    }
    UINT GetDlgItemText(int id, LPWSTR text, int count) const {
        return ::GetDlgItemTextW(m_hWnd, id, text, count);
    }
    BOOL CheckDlgButton(int id, UINT check) const { return ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
    }

    // The result tells whether the window was visible before, not whether the call succeeded.
    BOOL ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    // The result tells whether the window was disabled before, so FALSE is normal for a window
    // that was already enabled.
    BOOL EnableWindow(BOOL enable = TRUE) const { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    HWND SetFocus() const { return ::SetFocus(m_hWnd); }
    // Moves the focus to a control of this dialog.
    void GotoDlgCtrl(HWND control) const { ::SetFocus(control); }
    BOOL SetForegroundWindow() const { return ::SetForegroundWindow(m_hWnd); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }

    // The control uses the font without taking ownership: the caller keeps it alive as long as the
    // control uses it and deletes it afterwards.
    void SetFont(HFONT font, BOOL redraw = TRUE) const {
        ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }

    BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) const {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
    }
    // Turns edges into position and size: a rectangle of left 10, top 20, right 110, bottom 70
    // becomes x 10, y 20, width 100, height 50. The rectangle is read even when the flags ignore
    // it, so it must not be null.
    BOOL SetWindowPos(HWND insertAfter, const RECT *rect, UINT flags) const {
        return ::SetWindowPos(m_hWnd, insertAfter, rect->left, rect->top, rect->right - rect->left,
                              rect->bottom - rect->top, flags);
    }
    BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL GetWindowRect(LPRECT rect) const { return ::GetWindowRect(m_hWnd, rect); }
    BOOL ScreenToClient(LPPOINT point) const { return ::ScreenToClient(m_hWnd, point); }
    // A RECT is laid out as two POINTs, left-top then right-bottom, and each corner is converted
    // in turn. If the first conversion fails the second is skipped; if the second fails, the first
    // corner has already been changed.
    BOOL ScreenToClient(LPRECT rect) const {
        return ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect)) &&
               ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
    }

    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    // Clears the bits of remove, then sets those of add. FALSE means the style was already as
    // asked, and then the flags have no effect; otherwise nonzero flags are passed to SetWindowPos
    // with size, position and order kept, for example SWP_FRAMECHANGED to refresh the frame.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) const;
    HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }

    // Without a procedure the timer arrives as WM_TIMER with the id in wParam, so a
    // MESSAGE_HANDLER can take it. Setting the same id again on this window replaces the earlier
    // timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) const {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) const { return ::KillTimer(m_hWnd, id); }

    // Pair each call with ReleaseDC on the same window.
    HDC GetDC() const { return ::GetDC(m_hWnd); }
    int ReleaseDC(HDC dc) const { return ::ReleaseDC(m_hWnd, dc); }
};

// Anything with a message map.
class CMessageMap {
public:
    // TRUE means the message was handled and lResult holds its result; FALSE leaves it to default
    // processing. DialogProc passes map 0.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                                      DWORD dwMsgMapID = 0) = 0;

protected:
    // Protected and not virtual, so an object cannot be deleted through a CMessageMap pointer;
    // delete dialogs through CDialogImplBase or a class derived from it.
    ~CMessageMap() = default;
};

// Opens the function, its switch and case 0, which END_MSG_MAP closes, so the two must be used as
// a pair with only map entries between them. The casts to void avoid warnings in maps that leave
// some parameters unused. Members declared after the map are public unless the class states
// another access.
#define BEGIN_MSG_MAP(theClass)                                                                              \
public:                                                                                                      \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,          \
                              DWORD dwMsgMapID = 0) {                                                        \
        BOOL bHandled = TRUE;                                                                                \
        (void)hWnd;                                                                                          \
        (void)uMsg;                                                                                          \
        (void)wParam;                                                                                        \
        (void)lParam;                                                                                        \
        (void)lResult;                                                                                       \
        (void)bHandled;                                                                                      \
        switch (dwMsgMapID) {                                                                                \
        case 0:

// bHandled is set to TRUE before each call, so a handler needs to touch it only to decline. If it
// sets FALSE, the search goes on with the entries below, and a later handler may overwrite
// lResult.
#define MESSAGE_HANDLER(msg, func)                                                                           \
    if (uMsg == static_cast<UINT>(msg)) {                                                                    \
        bHandled = TRUE;                                                                                     \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                      \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// Both ends belong to the range: 0x400 to 0x40F covers sixteen messages. An entry for a single
// message inside the range must stand above this one to be asked first.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                       \
    if (uMsg >= static_cast<UINT>(msgFirst) && uMsg <= static_cast<UINT>(msgLast)) {                         \
        bHandled = TRUE;                                                                                     \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                      \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// WM_COMMAND packs the control id in the low word of wParam and the notification code in the high
// word: 0x00030065 is id 101 with code 3. The casts to WORD let a negative id such as -1 match as
// 0xFFFF. The handler receives the code first, then the id, then the control's handle, which is
// null for a menu command.
#define COMMAND_HANDLER(id, code, func)                                                                      \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id) &&                                     \
        HIWORD(wParam) == static_cast<WORD>(code)) {                                                         \
        bHandled = TRUE;                                                                                     \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);            \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// Accepts every notification code of the id, so a COMMAND_HANDLER for one code of the same control
// has to come earlier. For an edit control this includes focus and change notifications, which the
// handler can tell apart by its first argument.
#define COMMAND_ID_HANDLER(id, func)                                                                         \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id)) {                                     \
        bHandled = TRUE;                                                                                     \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);            \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// Matches the code from whatever control sends it; the handler tells the controls apart by its
// second argument. Code 0 is also what button clicks and menu commands carry, so such an entry
// catches those of every id not handled above.
#define COMMAND_CODE_HANDLER(code, func)                                                                     \
    if (uMsg == WM_COMMAND && HIWORD(wParam) == static_cast<WORD>(code)) {                                   \
        bHandled = TRUE;                                                                                     \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);            \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// For WM_NOTIFY lParam points to an NMHDR; the message test stands first so that lParam is not
// read as a pointer for other messages. Notification codes are negative in the headers, hence the
// cast: NM_CLICK, -2, is compared as 0xFFFFFFFE. The handler gets wParam as the id and may cast
// the header to the larger structure that its code implies.
#define NOTIFY_HANDLER(id, cd, func)                                                                         \
    if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == static_cast<UINT_PTR>(id) &&       \
        reinterpret_cast<LPNMHDR>(lParam)->code == static_cast<UINT>(cd)) {                                  \
        bHandled = TRUE;                                                                                     \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);               \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// Takes every notification of one control; the handler has to look at the header's code before
// casting it to a larger structure, since each code may bring a different one.
#define NOTIFY_ID_HANDLER(id, func)                                                                          \
    if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == static_cast<UINT_PTR>(id)) {       \
        bHandled = TRUE;                                                                                     \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);               \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// Takes one notification from any control, with idFrom in the header telling which one sent it.
#define NOTIFY_CODE_HANDLER(cd, func)                                                                        \
    if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->code == static_cast<UINT>(cd)) {             \
        bHandled = TRUE;                                                                                     \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);               \
        if (bHandled)                                                                                        \
            return TRUE;                                                                                     \
    }

// The qualified name calls that class's own map directly instead of the virtual override, which
// would come back to this map and recurse. Place it after the entries that should take precedence
// over the chained class. The map number is left at its default of 0, and lResult is shared, so
// the chained handler's result reaches DialogProc.
#define CHAIN_MSG_MAP(theChainClass)                                                                         \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))                            \
        return TRUE;

// Reached when no entry took the message: the break leaves case 0 and the function returns FALSE.
// The default label gives the same answer for a map number that has no case. The last brace closes
// the function, so no further one is needed after the macro.
#define END_MSG_MAP()                                                                                        \
    break;                                                                                                   \
    default:                                                                                                 \
        break;                                                                                               \
        }                                                                                                    \
        return FALSE;                                                                                        \
        }

// The common part of every dialog class: the dialog procedure that hands messages to the map.
class CDialogImplBase : public CWindow, public CMessageMap {
public:
    CDialogImplBase() = default;
    // Copying is barred because the window map stores the object's address, and a copy would share
    // the handle without receiving its messages.
    CDialogImplBase(const CDialogImplBase &) = delete;
    CDialogImplBase &operator=(const CDialogImplBase &) = delete;
    // Removes the object from the window map and from this thread's creation slot, so later
    // messages cannot reach a deleted object. It does not destroy the window, which then gets
    // default processing only. Being virtual, it lets OnFinalMessage delete the object through the
    // base class.
    virtual ~CDialogImplBase();
    // A class may supply its own procedure, but that must pass messages on to DialogProc from the
    // first one, or the window is never tied to the object and the map is not asked.
    virtual DLGPROC GetDialogProc() { return DialogProc; }
    // After the window's last message; the object no longer has a window.
    virtual void OnFinalMessage(HWND) {}

    // The procedure of every ATL dialog: the first message of a new dialog ties its window to the
    // object being created on this thread.
    static INT_PTR DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // For dialogs run by DoModal, which then returns nRetCode. A dialog made by Create is closed
    // with DestroyWindow instead.
    BOOL EndDialog(int nRetCode) { return ::EndDialog(m_hWnd, nRetCode); }

protected:
    // The object DoModal or Create is making a window for, on this thread.
    static void beginCreate(CDialogImplBase *object);
};

// T is the class being defined, passed to its own base so that T::IDD is known when compiling; it
// must therefore declare IDD where this template can read it. With IDD = 110 the template resource
// numbered 110 is used.
template <class T, class TBase = CWindow> class CDialogImpl : public CDialogImplBase {
public:
    // The fallback for a dialog class without a map: it handles nothing, so every message gets
    // default processing. BEGIN_MSG_MAP in T overrides it.
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT &, DWORD = 0) override { return FALSE; }

    // Returns when the dialog has ended, so the object may be a local variable. The default parent
    // is looked up anew at each call. A result of -1 means that the dialog could not be created.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0) {
        // Must come before the window is made, since the first message arrives while the call
        // below is still running.
        beginCreate(this);
        INT_PTR result = ::DialogBoxParamW(_Module.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD),
                                           hWndParent, GetDialogProc(), dwInitParam);
        beginCreate(nullptr); // taken by the dialog's first message, unless there was no dialog
        return result;
    }
    // Returns as soon as the window exists, so the object must outlive this call and the window;
    // one made with new can delete itself in OnFinalMessage. The caller's message loop has to keep
    // running for the dialog to respond.
    HWND Create(HWND hWndParent, LPARAM dwInitParam = 0) {
        beginCreate(this);
        HWND hWnd = ::CreateDialogParamW(_Module.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD), hWndParent,
                                         GetDialogProc(), dwInitParam);
        // With no window the slot may still hold this object, and a later dialog on the thread
        // would be tied to it by mistake. On success the first message has already emptied the
        // slot.
        if (!hWnd)
            beginCreate(nullptr);
        return hWnd;
    }
};

// A dialog that may host ActiveX controls; the installer's templates have none.
template <class T, class TBase = CWindow> class CAxDialogImpl : public CDialogImpl<T, TBase> {
public:
    // Reports success without creating anything; it is virtual, so a dialog class can put its own
    // version in its place.
    virtual HRESULT CreateActiveXControls(UINT) { return S_OK; }
};
