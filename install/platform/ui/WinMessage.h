// Per-thread message queues: thread messages posted with PostThreadMessage and window messages with
// PostMessage (to the thread that made the window), messages sent from other threads (SendMessage,
// WinUi.h), timers and the quit request. GetMessage and PeekMessage first handle the messages sent
// to the thread's windows, then take the oldest posted message that matches, then the quit request
// (WM_QUIT), then a due timer (WM_TIMER). DispatchMessage calls the window's procedure (or a timer's
// TIMERPROC). MsgWaitForMultipleObjectsEx sees a thread's posted and sent messages and due timers as
// its input (QS_ALLINPUT; QS_SENDMESSAGE: sent messages only). Timers run on the machine clock
// (WinTime.h), so the profile's time scale applies.
#pragma once

#include "WinTypes.h"
#include "WinUi.h"

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_INPUT 0x0407

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG *;

// Queues a message (hwnd null) for the thread with that id (a host thread id); ERROR_INVALID_PARAMETER
// for id 0.
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Queues a message for the window on the queue of the thread that made it (hWnd null: a thread
// message to the calling thread); ERROR_INVALID_WINDOW_HANDLE for an unknown window. A window
// message such as WM_CLOSE waits there until that thread takes it.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Marks the calling thread's queue: once no posted message is left, GetMessage gives WM_QUIT with
// the exit code in wParam (and FALSE), and PeekMessage gives WM_QUIT too.
void PostQuitMessage(int nExitCode);
// Waits (on the machine clock) until a message for the calling thread is there and takes it: FALSE
// for WM_QUIT, -1 with ERROR_INVALID_PARAMETER for a null lpMsg, otherwise TRUE.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// The calling thread's oldest message that matches hWnd (null: any) and the range (0, 0: any), after
// the messages sent to the thread were handled; FALSE when there is none.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// No keyboard here: FALSE.
BOOL TranslateMessage(const MSG *lpMsg);
// Calls the procedure of the message's window (a WM_TIMER with a TIMERPROC in lParam calls that) and
// gives its result; 0 for a thread message or a window destroyed meanwhile.
LRESULT DispatchMessageA(const MSG *lpMsg);
LRESULT DispatchMessageW(const MSG *lpMsg);

// When the message is for the dialog or one of its controls, handles it as a dialog's keyboard
// interface does and gives TRUE: Return (WM_KEYDOWN VK_RETURN) sends WM_COMMAND with the dialog's
// default button (DM_GETDEFID), Escape sends WM_COMMAND IDCANCEL, any other message is dispatched.
// FALSE for a message of another window.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);

using TIMERPROC = void (*)(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
// Starts or restarts a timer: every uElapse machine milliseconds (at least 10) the thread of hWnd
// gets WM_TIMER with the id in wParam (and lpTimerFunc in lParam) when it has no posted message left.
// With hWnd null the timer belongs to the calling thread and gets a new id. The id, or 0 with
// ERROR_INVALID_WINDOW_HANDLE.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// FALSE when there was no such timer.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
