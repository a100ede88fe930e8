// Shared by the units of the window layer (WinUi, WinMessage, WinDialog, WinDialogPlayer, WinGdi,
// WinMenu); not for callers.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

namespace wpx::win {

// The thread that made the window; 0 for an unknown window (no last error set).
DWORD ownerThread(HWND hWnd);
// Calls the window's procedure on the calling thread; 0 for an unknown window.
LRESULT callProcedure(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Destroys the window on the calling thread, which is its owner (or its owner has ended).
BOOL destroyHere(HWND hWnd);
// Sends a request to the owner thread and waits: a message (destroy false) or the window's
// destruction (destroy true). Handles the messages sent to the calling thread meanwhile.
LRESULT sendAcross(HWND hWnd, DWORD owner, UINT msg, WPARAM wParam, LPARAM lParam, bool destroy);
// True while the host thread with this id runs.
bool threadAlive(DWORD threadId);

// Direct children, oldest first.
std::vector<HWND> childrenOf(HWND hWnd);
// The pop-ups the window owns, oldest first.
std::vector<HWND> ownedBy(HWND hWnd);

// Called with each window just before its record goes (the owner's timers, dialog state...).
using WindowHook = void (*)(HWND hWnd);
void addDestroyHook(WindowHook hook);
// Called by the message loops of a thread when it has nothing to handle (records dialogs that have
// settled).
using IdleHook = void (*)();
void setIdleHook(IdleHook hook);
void runIdleHook();
// Gives a Ctrl-C of the terminal display that no player took to the window shown (WinDialog); the
// message loops call it when they find nothing to handle, and their waits wake up for it.
using InterruptHook = void (*)();
void setInterruptHook(InterruptHook hook);
void offerTerminalInterrupt();

// Ties the calling thread's queue to the thread's life: it is dropped when the thread ends
// (WinMessage). Window creation and the message loops call it.
void touchThreadQueue();
// Removes the timers of a window (WinMessage).
void killWindowTimers(HWND hWnd);
// Waits at most maxMs machine milliseconds (less when a timer of the thread is due sooner) for input
// to the calling thread (WinMessage).
void waitForInput(DWORD maxMs);
// Registers the classes of the standard controls and dialogs once (WinDialog); every window creation
// calls it first.
void registerBuiltinClasses();

// The class name, lower case ASCII.
std::u16string classNameOf(HWND hWnd);

} // namespace wpx::win
