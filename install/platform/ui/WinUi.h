// A headless window layer: windows are records of their class, text, styles, position, size,
// parent, font and the thread that made them; nothing is drawn (fonts, device contexts and text
// measuring: WinGdi.h; system menus: WinMenu.h). Window classes carry window procedures:
// CreateWindowEx sends WM_CREATE, DestroyWindow sends WM_DESTROY to the window and then to its
// children, SendMessage calls the procedure (on the window's own thread: see WinMessage.h). A class
// that was never registered gives windows whose procedure is DefWindowProc. The layer knows only the
// windows of this process: another process's windows are none of its records, so to this process
// every other process is one without windows (EnumWindows finds none of them). The screen is
// 1024 x 768 pixels.
#pragma once

#include "WinTypes.h"

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_NOTIFY 0x004E
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1

#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_APPWINDOW 0x00040000L

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))

#define SC_CLOSE 0xF060
#define SC_MAXIMIZE 0xF030

#define LOWORD(l) (static_cast<WORD>(static_cast<uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xFFFF))
#define MAKELONG(a, b)                                                                                       \
    (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) |                                          \
                       (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<uintptr_t>(r) >> 16) == 0)
#endif
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004

using WNDPROC = LRESULT (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
using ATOM = WORD;

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Registers a class by name (matched without regard to case); the atom, or 0 with
// ERROR_CLASS_ALREADY_EXISTS (a class of that name exists) or ERROR_INVALID_PARAMETER (no name, no
// procedure, or a cbSize that is not the structure's). Windows of a class registered with the A form
// are ANSI windows (IsWindowUnicode FALSE); the text of their messages is ANSI all the same here.
ATOM RegisterClassExW(const WNDCLASSEXW *lpwcx);
ATOM RegisterClassExA(const WNDCLASSEXA *lpwcx);
// FALSE with ERROR_CLASS_DOES_NOT_EXIST for a class never registered.
BOOL GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, WNDCLASSEXW *lpwcx);
// The class name of the window; 0 for an unknown window.
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);

// Makes the window record and sends WM_CREATE (lParam: the CREATESTRUCT, whose lpCreateParams is
// lpParam); a procedure answering -1 destroys the window again and the call gives null with
// ERROR_CANCELLED. x, y are in the parent's
// client area; CW_USEDEFAULT counts as 0. hMenu of a child window is its control id. A window with
// WS_VISIBLE is shown after WM_CREATE. A parent that does not exist: null with
// ERROR_INVALID_WINDOW_HANDLE.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam);
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam);
// Sends WM_DESTROY to the window and then to each child (parents before children), then removes them
// and their timers; ERROR_INVALID_WINDOW_HANDLE for an unknown one. Called on another thread than
// the window's, the destruction is sent to the owner thread, as SendMessage does; a window whose
// thread has ended is removed without messages.
BOOL DestroyWindow(HWND hWnd);
// The default processing: WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETFONT, WM_GETFONT on the
// record; WM_CLOSE destroys the window; everything else gives 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Window values: GWLP_WNDPROC (setting it replaces the procedure), GWLP_HINSTANCE, GWLP_HWNDPARENT,
// GWLP_ID, GWL_STYLE (WS_VISIBLE and WS_DISABLED included), GWL_EXSTYLE, GWLP_USERDATA, and the
// extra bytes of a dialog (DWLP_MSGRESULT, DWLP_USER: see WinDialog.h). Set gives the old value.
// An unknown window or index: 0 with ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_INDEX. The LONG
// forms cut the value to 32 bits, as they do on 64-bit Windows.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG GetWindowLongW(HWND hWnd, int nIndex);

// Visibility: sets or clears WS_VISIBLE; a top-level window shown (not with SW_SHOWNA,
// SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE) becomes the active window of its thread and the foreground
// window. The previous visibility.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// TRUE when the window and all its parents have WS_VISIBLE.
BOOL IsWindowVisible(HWND hWnd);
// Sets or clears WS_DISABLED and sends WM_ENABLE when it changed; TRUE when it was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// The foreground window of the machine's desktop, and the active and focus window of the calling
// thread (null when none, or when that window has been destroyed since).
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hWnd);
// Gives the previous focus window of the thread; sends WM_KILLFOCUS and WM_SETFOCUS.
HWND SetFocus(HWND hWnd);
HWND GetFocus();
// The desktop window: one fixed handle that every thread can name, a window of the class "#32769"
// whose rectangle is the screen. As a parent or owner it means "top-level, without owner"; messages
// sent to it are handled on the sending thread (by DefWindowProc: WM_CLOSE leaves it alone);
// DestroyWindow refuses it with ERROR_ACCESS_DENIED; EnumWindows and GetWindow leave it out of the
// top-level windows.
HWND GetDesktopWindow();
HWND GetAncestor(HWND hWnd, UINT gaFlags);
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// GW_CHILD: the first child; GW_HWNDNEXT / GW_HWNDPREV: the next / previous sibling (order of
// creation); GW_OWNER: a pop-up's owner. Null when there is none.
HWND GetWindow(HWND hWnd, UINT uCmd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
// Client and window rectangles are the same here: only checks its arguments.
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
using WNDENUMPROC = BOOL (*)(HWND hWnd, LPARAM lParam);
// Calls lpEnumFunc for each top-level window (one without a parent), oldest first, until it returns
// FALSE; a window destroyed meanwhile is skipped. FALSE when the callback stopped the enumeration
// (the callback sets the last error if it wants one), ERROR_INVALID_PARAMETER without a callback.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The id of the thread that made the window, and this process's id in *lpdwProcessId (when given);
// 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
BOOL IsWindow(HWND hWnd);
// TRUE for a window made with CreateWindowExW of a class registered with RegisterClassExW (or never
// registered), FALSE for the A forms and unknown windows.
BOOL IsWindowUnicode(HWND hWnd);
HWND GetParent(HWND hWnd);
int GetWindowTextLengthW(HWND hWnd);
// Copies at most nMaxCount - 1 characters and a zero; the number copied.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// The client area is the whole window: (0, 0, width, height).
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
// Screen coordinates: a top-level window's position, plus each parent's.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Moves, sizes (a new size sends WM_SIZE), HWND_TOPMOST / HWND_NOTOPMOST set or clear WS_EX_TOPMOST,
// SWP_SHOWWINDOW / SWP_HIDEWINDOW show or hide.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Calls the window's procedure with the message and gives its result: at once on the window's own
// thread; from another thread the message waits on the owner's queue until the owner takes it in a
// message loop (GetMessage, PeekMessage, a modal loop), while the sender goes on handling messages
// sent to its own windows. 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window; 0 when the
// owner thread ends before it took the message.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
