#include "WinMessage.h"
#include "WinError.h"
#include "WinSync.h"
#include "WinSystem.h"
#include "WinTime.h"

#include <deque>
#include <map>
#include <mutex>

namespace {

std::mutex &queueLock() {
    static auto *lock = new std::mutex; // never destroyed: threads may post at exit
    return *lock;
}

std::map<DWORD, std::deque<MSG>> &queues() {
    static auto *all = new std::map<DWORD, std::deque<MSG>>;
    return *all;
}

// Called under wpx::waitLock() by the waits: any message queued for the calling thread.
bool hasInput(DWORD wakeMask, DWORD) {
    if (wakeMask == 0)
        return false;
    std::lock_guard<std::mutex> guard(queueLock());
    auto found = queues().find(GetCurrentThreadId());
    return found != queues().end() && !found->second.empty();
}

struct ProbeInstaller {
    ProbeInstaller() { wpx::setInputProbe(hasInput); }
} probeInstaller;

bool matches(const MSG &msg, HWND hWnd, UINT low, UINT high) {
    if (hWnd != nullptr && msg.hwnd != hWnd)
        return false;
    return (low == 0 && high == 0) || (msg.message >= low && msg.message <= high);
}

BOOL peek(LPMSG lpMsg, HWND hWnd, UINT low, UINT high, UINT remove) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(queueLock());
    auto found = queues().find(GetCurrentThreadId());
    if (found == queues().end())
        return FALSE;
    auto &queue = found->second;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!matches(*it, hWnd, low, high))
            continue;
        *lpMsg = *it;
        if (remove & PM_REMOVE)
            queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

void queueMessage(DWORD thread, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG msg{hWnd, Msg, wParam, lParam, GetTickCount(), {0, 0}};
    {
        // Queued under the waits' lock, so that a waiter cannot test for input between the two.
        std::lock_guard<std::mutex> waits(wpx::waitLock());
        std::lock_guard<std::mutex> guard(queueLock());
        queues()[thread].push_back(msg);
    }
    wpx::notifyWaiters();
}

} // namespace

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (idThread == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    queueMessage(idThread, nullptr, Msg, wParam, lParam);
    return TRUE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD thread = hWnd ? GetWindowThreadProcessId(hWnd, nullptr) : GetCurrentThreadId();
    if (thread == 0)
        return FALSE; // GetWindowThreadProcessId set ERROR_INVALID_WINDOW_HANDLE
    queueMessage(thread, hWnd, Msg, wParam, lParam);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageA(idThread, Msg, wParam, lParam);
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL TranslateMessage(const MSG *) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG *) {
    return 0;
}

LRESULT DispatchMessageW(const MSG *) {
    return 0;
}

BOOL IsWindowUnicode(HWND hWnd) {
    return IsWindow(hWnd);
}
