// A minimal per-thread message queue: thread messages posted with PostThreadMessageA and window
// messages with PostMessageA (to the thread that made the window), taken with PeekMessageA/W and
// handed on with DispatchMessageA/W. MsgWaitForMultipleObjectsEx sees a thread's
// queued messages as its input (any of them, as with MWMO_INPUTAVAILABLE). The headless windows have
// no window procedure, so dispatching a message only takes it out of the way.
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
// The calling thread's oldest message that matches hWnd (null: any) and the range (0, 0: any);
// FALSE when there is none.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// No keyboard here: FALSE.
BOOL TranslateMessage(const MSG *lpMsg);
// 0: thread messages have no target and the windows no procedure.
LRESULT DispatchMessageA(const MSG *lpMsg);
LRESULT DispatchMessageW(const MSG *lpMsg);
// Windows are made with CreateWindowExW: every window is a Unicode window.
BOOL IsWindowUnicode(HWND hWnd);
