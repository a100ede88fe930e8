/*
 * Gives each thread a queue of posted messages, messages sent by other threads, timers and a quit
 * flag, held in one map by thread id. Senders and posters add to the owner's queue and wake the
 * waits, whose input probe, hasInput, looks into the same queues. The owner takes messages out
 * through peek, which first answers the sent ones, while a sender blocks in sendAcross until its
 * event is set. Code that adds input takes wpx::waitLock() before the queue lock, and window
 * procedures are called with the queue lock released.
 */
#include "WinMessage.h"
#include "WinDisplay.h"
#include "WinError.h"
#include "WinHandle.h"
#include "WinHost.h"
#include "WinState.h"
#include "WinSync.h"
#include "WinSystem.h"
#include "WinTime.h"
#include "WinUser.h"
#include "private/WinWindowInternal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A message sent from another thread, waiting for the owner to handle it.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool destroy; // a request to destroy the window on its own thread
    LRESULT result = 0;
    // Created and closed by the sender; the receiving thread only signals it, after it has written
    // result.
    HANDLE done = nullptr; // manual-reset event the sender waits on
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    int64_t periodNs;
    int64_t dueNs; // machine time of the next WM_TIMER
    TIMERPROC proc;
};

struct ThreadQueue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // A flag and not a queued MSG, so that matching posted messages are taken first. A second
    // PostQuitMessage before WM_QUIT is taken just replaces the code.
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
};

} // namespace

// The process's message queues by thread id (wpx::Process::messages).
struct wpx::MessageQueues {
    std::mutex lock;
    std::map<DWORD, ThreadQueue> queues;
    UINT_PTR nextThreadTimerId = 0x7F00;
};

namespace {

std::mutex &queueLock() {
    return wpx::process().messages.get().lock; // never destroyed: threads may post at exit
}

std::map<DWORD, ThreadQueue> &queues() {
    return wpx::process().messages.get().queues;
}

bool timerDue(const ThreadQueue &queue, int64_t now) {
    for (const Timer &timer : queue.timers)
        if (timer.dueNs <= now)
            return true;
    return false;
}

// Called under wpx::waitLock() by the waits: input of the kinds asked for on the calling thread.
bool hasInput(DWORD wakeMask, DWORD) {
    if (wakeMask == 0)
        return false;
    int64_t now = wpx::machineNanoseconds();
    // The caller already holds wpx::waitLock(), so the order is wait lock, then queue lock. Code
    // that adds input must keep the same order, or the two could deadlock.
    std::lock_guard<std::mutex> guard(queueLock());
    auto found = queues().find(GetCurrentThreadId());
    if (found == queues().end())
        return false;
    const ThreadQueue &queue = found->second;
    if ((wakeMask & QS_SENDMESSAGE) && !queue.sent.empty())
        return true;
    // The quit flag counts as posted input; without it a thread waiting in GetMessage would not
    // wake for PostQuitMessage.
    if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!queue.posted.empty() || queue.quit))
        return true;
    // A Ctrl-C that no player took wakes the loop, which gives it to the window shown.
    if ((wakeMask & QS_POSTMESSAGE) && !wpx::display().closeOffered().empty())
        return true;
    return (wakeMask & QS_TIMER) && timerDue(queue, now);
}

struct ProbeInstaller {
    // Runs during static initialisation, so the waits can see message queues without an explicit
    // set-up call.
    ProbeInstaller() { wpx::setInputProbe(hasInput); }
} probeInstaller;

bool matches(HWND msgWindow, UINT message, HWND hWnd, UINT low, UINT high) {
    if (hWnd != nullptr && msgWindow != hWnd)
        return false;
    // Both bounds 0 mean any message; otherwise they are inclusive, so 0x0100 to 0x0108 accepts
    // 0x0108 and rejects WM_TIMER (0x0113).
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

// Drops the queue of a thread when it ends, so that a later thread given the same id by the host
// starts with an empty one; senders still waiting get 0.
struct QueueOwner {
    ~QueueOwner() {
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard<std::mutex> guard(queueLock());
            auto found = queues().find(GetCurrentThreadId());
            if (found == queues().end())
                return;
            // Taken out under the lock and signalled after it is released. Each result still has
            // its initial 0, which is what the blocked senders return.
            pending.swap(found->second.sent);
            queues().erase(found);
        }
        for (auto &sent : pending)
            SetEvent(sent->done);
    }
};

void ownQueue() {
    // Built on a thread's first pass through here and destroyed when that thread ends, which is
    // what runs the clean-up in ~QueueOwner. Later calls do nothing.
    thread_local QueueOwner owner;
    (void)owner;
}

// Handles every message other threads sent to this thread, oldest first.
void handleSentMessages() {
    ownQueue();
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard<std::mutex> guard(queueLock());
            auto found = queues().find(GetCurrentThreadId());
            if (found == queues().end() || found->second.sent.empty())
                return;
            // The message leaves the queue before it is handled, so a procedure that itself sends
            // or peeks does not meet it again. The queue is looked up afresh each round, as the
            // procedure may have changed it.
            sent = found->second.sent.front();
            found->second.sent.pop_front();
        }
        // Runs without the queue lock, because the procedure may post, send or set timers, and
        // those lock it again. The result must be stored before SetEvent, since the sender reads
        // it as soon as it wakes.
        sent->result = sent->destroy
                           ? wpx::win::destroyHere(sent->hwnd)
                           : wpx::win::callProcedure(sent->hwnd, sent->message, sent->wParam, sent->lParam);
        SetEvent(sent->done);
    }
}

BOOL peek(LPMSG lpMsg, HWND hWnd, UINT low, UINT high, UINT remove) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    handleSentMessages();
    int64_t now = wpx::machineNanoseconds();
    std::lock_guard<std::mutex> guard(queueLock());
    auto found = queues().find(GetCurrentThreadId());
    if (found == queues().end())
        return FALSE;
    ThreadQueue &queue = found->second;
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!matches(it->hwnd, it->message, hWnd, low, high))
            continue;
        *lpMsg = *it;
        if (remove & PM_REMOVE)
            queue.posted.erase(it);
        return TRUE;
    }
    // Tested with a null window, so a window filter does not hide WM_QUIT, but a message range
    // without 0x0012 does.
    if (queue.quit && matches(nullptr, WM_QUIT, nullptr, low, high)) {
        *lpMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove & PM_REMOVE)
            queue.quit = false;
        return TRUE;
    }
    for (Timer &timer : queue.timers) {
        if (timer.dueNs > now || !matches(timer.hwnd, WM_TIMER, hWnd, low, high))
            continue;
        *lpMsg =
            MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), GetTickCount(), {0, 0}};
        // Counted from now, not from the old due time: a 10 ms timer due at 100 ms and taken at
        // 135 ms is next due at 145 ms, with one WM_TIMER for the whole gap. Without PM_REMOVE the
        // timer stays due and is reported again.
        if (remove & PM_REMOVE)
            timer.dueNs = now + timer.periodNs; // no catching up on missed periods
        return TRUE;
    }
    return FALSE;
}

// Machine milliseconds until the calling thread's next timer is due; INFINITE without timers.
DWORD untilNextTimer() {
    int64_t now = wpx::machineNanoseconds();
    std::lock_guard<std::mutex> guard(queueLock());
    auto found = queues().find(GetCurrentThreadId());
    if (found == queues().end() || found->second.timers.empty())
        return INFINITE;
    int64_t next = INT64_MAX;
    for (const Timer &timer : found->second.timers)
        next = std::min(next, timer.dueNs);
    // Rounded up, so that the wait does not end just before the timer is due: 1,500,000 ns left
    // gives 2 ms, not 1.
    int64_t ms = (next - now + 999999) / 1000000;
    // An overdue timer gives 0, a wait that returns at once. The cap of INFINITE - 1 keeps a very
    // distant timer from reading as no timer at all.
    return ms <= 0 ? 0 : static_cast<DWORD>(std::min<int64_t>(ms, INFINITE - 1));
}

void queueMessage(DWORD thread, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG msg{hWnd, Msg, wParam, lParam, GetTickCount(), {0, 0}};
    {
        // Queued under the waits' lock, so that a waiter cannot test for input between the two.
        std::lock_guard<std::mutex> waits(wpx::waitLock());
        std::lock_guard<std::mutex> guard(queueLock());
        queues()[thread].posted.push_back(msg);
    }
    wpx::notifyWaiters();
}

BOOL getMessage(LPMSG lpMsg, HWND hWnd, UINT low, UINT high) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;) {
        if (peek(lpMsg, hWnd, low, high, PM_REMOVE))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        wpx::win::offerTerminalInterrupt();
        // Waits on no handles, only for input or the next timer, then goes round to peek again;
        // waking up does not by itself mean that a matching message is there.
        MsgWaitForMultipleObjectsEx(0, nullptr, untilNextTimer(), QS_ALLINPUT, 0);
    }
}

} // namespace

namespace wpx::win {

bool threadAlive(DWORD threadId) {
    if (threadId == 0)
        return false;
    if (threadId == GetCurrentThreadId())
        return true;
    struct stat st;
    // On Linux each running thread of the process has a directory under /proc/self/task, so a
    // failed stat is taken to mean that the thread has ended.
    return wpx::host().stat(("/proc/self/task/" + std::to_string(threadId)).c_str(), &st) == 0;
}

LRESULT sendAcross(HWND hWnd, DWORD owner, UINT msg, WPARAM wParam, LPARAM lParam, bool destroy) {
    // Shared between the sender and the queue, so the record stays alive for whichever of the two
    // lets go of it last.
    auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, msg, wParam, lParam, destroy});
    sent->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!sent->done)
        return 0;
    {
        std::lock_guard<std::mutex> waits(wpx::waitLock());
        std::lock_guard<std::mutex> guard(queueLock());
        queues()[owner].sent.push_back(sent);
    }
    wpx::notifyWaiters();
    // About a real second between checks that the owner still runs.
    const DWORD slice = static_cast<DWORD>(std::min(1000.0 * wpx::timeScale(), 3600000.0));
    for (;;) {
        // A blocked sender goes on answering messages sent to it. Otherwise two threads sending to
        // each other would both wait for ever; QS_SENDMESSAGE below wakes it for such a message.
        handleSentMessages();
        DWORD result = MsgWaitForMultipleObjectsEx(1, &sent->done, slice, QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0)
            break;
        // Only a message still in the queue may be given up. One that is gone from it was taken by
        // the owner, which may yet signal the event, so the handle must stay open and the wait
        // goes on.
        if (result == WAIT_TIMEOUT && !threadAlive(owner)) {
            std::lock_guard<std::mutex> guard(queueLock());
            auto &pending = queues()[owner].sent;
            auto it = std::find(pending.begin(), pending.end(), sent);
            if (it != pending.end()) {
                pending.erase(it);
                sent->result = 0;
                break;
            }
        }
    }
    CloseHandle(sent->done);
    return sent->result;
}

void touchThreadQueue() {
    ownQueue();
}

void waitForInput(DWORD maxMs) {
    handleSentMessages();
    // Takes no posted message or timer: it returns at maxMs, the next timer or new input,
    // whichever comes first, and leaves the taking to the caller.
    MsgWaitForMultipleObjectsEx(0, nullptr, std::min(maxMs, untilNextTimer()), QS_ALLINPUT, 0);
}

void killWindowTimers(HWND hWnd) {
    std::lock_guard<std::mutex> guard(queueLock());
    // Every queue is searched, so this works from any thread. Nobody is woken, as a wait that ends
    // for a removed timer just finds nothing due.
    for (auto &[thread, queue] : queues())
        std::erase_if(queue.timers, [&](const Timer &timer) { return timer.hwnd == hWnd; });
}

} // namespace wpx::win

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD owner = wpx::win::ownerThread(hWnd);
    if (owner == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window whose thread has ended has nobody to take the message, so its procedure is called
    // on the sender's thread instead of waiting.
    if (owner == GetCurrentThreadId() || !wpx::win::threadAlive(owner))
        return wpx::win::callProcedure(hWnd, Msg, wParam, lParam);
    return wpx::win::sendAcross(hWnd, owner, Msg, wParam, lParam, false);
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hWnd, Msg, wParam, lParam);
}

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

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(hWnd, Msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageA(idThread, Msg, wParam, lParam);
}

void PostQuitMessage(int nExitCode) {
    ownQueue();
    {
        std::lock_guard<std::mutex> waits(wpx::waitLock());
        std::lock_guard<std::mutex> guard(queueLock());
        ThreadQueue &queue = queues()[GetCurrentThreadId()];
        queue.quit = true;
        queue.quitCode = nExitCode;
    }
    wpx::notifyWaiters();
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg))
        return TRUE;
    // Nothing was found, so the thread counts as idle. A null lpMsg also makes peek fail, but that
    // is an error and must not run the idle work.
    if (lpMsg) {
        wpx::win::runIdleHook();
        wpx::win::offerTerminalInterrupt();
    }
    return FALSE;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    return getMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    return getMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL TranslateMessage(const MSG *) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG *lpMsg) {
    if (!lpMsg)
        return 0;
    // Comes before the test for a null window, because a timer set without a window has a null
    // hwnd and can be delivered only through its TIMERPROC.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    if (!lpMsg->hwnd)
        return 0;
    return wpx::win::callProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT DispatchMessageA(const MSG *lpMsg) {
    return DispatchMessageW(lpMsg);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    DWORD owner = GetCurrentThreadId();
    if (hWnd) {
        owner = wpx::win::ownerThread(hWnd);
        if (owner == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    // A uElapse of 0 becomes 10 ms, stored as 10,000,000 ns. The cast to 64 bits comes before the
    // multiplication, which would overflow 32 bits.
    int64_t period = static_cast<int64_t>(std::clamp<UINT>(uElapse, 10u, 0x7FFFFFFFu)) * 1000000;
    int64_t due = wpx::machineNanoseconds() + period;
    UINT_PTR id;
    {
        std::lock_guard<std::mutex> waits(wpx::waitLock());
        std::lock_guard<std::mutex> guard(queueLock());
        auto &timers = queues()[owner].timers;
        auto existing = std::find_if(timers.begin(), timers.end(), [&](const Timer &timer) {
            return timer.hwnd == hWnd && timer.id == nIDEvent;
        });
        // The same window and id restart the timer in place with a new period, due time and
        // procedure, so there is never a second entry for the pair. Without a window this happens
        // only when nIDEvent is the id of a thread timer already running on this thread.
        if (existing != timers.end()) {
            existing->periodNs = period;
            existing->dueNs = due;
            existing->proc = lpTimerFunc;
            id = hWnd ? nIDEvent : existing->id;
        } else {
            id = hWnd ? nIDEvent : wpx::process().messages.get().nextThreadTimerId++;
            timers.push_back(Timer{hWnd, id, period, due, lpTimerFunc});
        }
    }
    wpx::notifyWaiters();
    // A window timer may have id 0 and keeps it in its entry and in WM_TIMER, but the call returns
    // 1, as 0 would read as failure.
    return hWnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard<std::mutex> guard(queueLock());
    // The timer may belong to another thread's queue, so all are searched. A WM_TIMER already
    // taken by peek is not called back.
    for (auto &[thread, queue] : queues()) {
        auto before = queue.timers.size();
        std::erase_if(queue.timers,
                      [&](const Timer &timer) { return timer.hwnd == hWnd && timer.id == uIDEvent; });
        if (queue.timers.size() != before)
            return TRUE;
    }
    return FALSE;
}

BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!hDlg || !lpMsg || !lpMsg->hwnd || (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)))
        return FALSE;
    const UINT getDefaultId = WM_USER + 0; // DM_GETDEFID
    const WORD hasDefaultId = 0x534B;      // DC_HASDEFID
    bool key = lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_KEYUP || lpMsg->message == WM_CHAR;
    if (key && (lpMsg->wParam == VK_RETURN || lpMsg->wParam == VK_ESCAPE)) {
        // The key's WM_KEYUP and WM_CHAR are swallowed, so one key press gives at most one command
        // and its control sees none of the three messages.
        if (lpMsg->message != WM_KEYDOWN)
            return TRUE;
        WORD id = IDCANCEL;
        if (lpMsg->wParam == VK_RETURN) {
            LRESULT defaultId = SendMessageW(hDlg, getDefaultId, 0, 0);
            // The high word tells a real answer from a plain 0: 0x534B0005 gives button 5, while 0
            // from a dialog that does not handle the question falls back to IDOK.
            id = HIWORD(defaultId) == hasDefaultId ? LOWORD(defaultId) : static_cast<WORD>(IDOK);
        }
        HWND control = nullptr;
        for (HWND child : wpx::win::childrenOf(hDlg))
            if (GetWindowLongPtrW(child, GWLP_ID) == id)
                control = child;
        // Return does nothing when the default button is disabled. Escape is sent even then, and a
        // command without a matching control goes out with a null lParam.
        if (lpMsg->wParam == VK_ESCAPE || !control || IsWindowEnabled(control))
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(control));
        return TRUE;
    }
    DispatchMessageW(lpMsg);
    return TRUE;
}
