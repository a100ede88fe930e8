// The window core: classes and procedures, creation and destruction, messages sent within and across
// threads, posted messages and message loops, timers on the machine clock, window states, and the
// UI script's lines for dialogs and pages.
#include "TestMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

class WinUiTest : public wpxtest::MachineTest {};

// What the test procedure saw, per message.
struct Seen {
    UINT message;
    HWND hwnd;
    DWORD thread;
};
std::vector<Seen> &seen() {
    static std::vector<Seen> all;
    return all;
}
std::mutex seenLock;

LRESULT recordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> guard(seenLock);
        seen().push_back({msg, hWnd, GetCurrentThreadId()});
    }
    switch (msg) {
    case WM_CREATE: {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return create->lpCreateParams == reinterpret_cast<void *>(-1) ? -1 : 0;
    }
    case WM_USER + 1: // answers with the thread that handled it
        return static_cast<LRESULT>(GetCurrentThreadId());
    case WM_USER + 2: // adds its arguments
        return static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam));
    case WM_USER + 3: // sends on to the window in wParam (a window of the sending thread)
        return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 2, 40, 2);
    case WM_USER + 4:
        PostQuitMessage(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

void registerRecording(const char16_t *name) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = recordingProc;
    cls.lpszClassName = name;
    RegisterClassExW(&cls); // a class of an earlier test stays registered
}

std::vector<UINT> messagesFor(HWND hWnd) {
    std::lock_guard<std::mutex> guard(seenLock);
    std::vector<UINT> out;
    for (const Seen &s : seen())
        if (s.hwnd == hWnd)
            out.push_back(s.message);
    return out;
}

// A thread with a window of the recording class and a GetMessage loop, ended by WM_USER + 4.
class LoopThread {
public:
    LoopThread() {
        std::promise<HWND> made;
        worker = std::thread([this, &made] {
            HWND window = CreateWindowExW(0, u"Recording", u"loop", 0, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr);
            made.set_value(window);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
            exitCode = static_cast<int>(msg.wParam);
        });
        window = made.get_future().get();
    }
    ~LoopThread() {
        if (worker.joinable()) {
            PostMessageW(window, WM_USER + 4, 0, 0);
            worker.join();
        }
    }
    HWND window;
    std::thread worker;
    int exitCode = -1;
};

} // namespace

TEST_F(WinUiTest, ClassesGiveWindowsTheirProcedure) {
    registerRecording(u"Recording");
    WNDCLASSEXW again{};
    again.cbSize = sizeof again;
    again.lpfnWndProc = recordingProc;
    again.lpszClassName = u"RECORDING";
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(RegisterClassExW(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    WNDCLASSEXW info{};
    ASSERT_TRUE(GetClassInfoExW(nullptr, u"recording", &info));
    EXPECT_EQ(info.lpfnWndProc, recordingProc);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"NoSuchClass", &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));

    int marker = 0;
    HWND top = CreateWindowExW(0, u"Recording", u"top", 0, 5, 6, 100, 50, nullptr, nullptr, nullptr, &marker);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));
    HWND child = CreateWindowExW(0, u"Recording", u"child", WS_CHILD | WS_VISIBLE, 1, 2, 10, 10, top,
                                 reinterpret_cast<HMENU>(77), nullptr, nullptr);
    HWND grandchild =
        CreateWindowExW(0, u"Recording", u"", WS_CHILD, 0, 0, 1, 1, child, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_ID), 77);
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_FALSE(IsChild(child, top));

    // A procedure that refuses WM_CREATE leaves no window.
    SetLastError(0);
    EXPECT_EQ(CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              reinterpret_cast<void *>(-1)),
              nullptr);

    // Text and fonts through the default procedure; the procedure can be replaced.
    EXPECT_EQ(SendMessageW(top, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"renamed")), TRUE);
    char16_t text[32];
    EXPECT_EQ(SendMessageW(top, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 7);
    EXPECT_EQ(std::u16string(text), u"renamed");
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW)));
    EXPECT_EQ(previous, recordingProc);
    EXPECT_EQ(SendMessageW(top, WM_USER + 2, 1, 2), 0);
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    EXPECT_EQ(SendMessageW(top, WM_USER + 2, 1, 2), 3);

    // Destruction: WM_DESTROY parent first, then the children; all records go.
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<HWND> destroyedOrder;
    {
        std::lock_guard<std::mutex> guard(seenLock);
        for (const Seen &s : seen())
            if (s.message == WM_DESTROY && (s.hwnd == top || s.hwnd == child || s.hwnd == grandchild))
                destroyedOrder.push_back(s.hwnd);
    }
    EXPECT_EQ(destroyedOrder, (std::vector<HWND>{top, child, grandchild}));
    EXPECT_FALSE(IsWindow(child));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WinUiTest, SendMessageRunsOnTheOwnerThreadWithoutDeadlock) {
    registerRecording(u"Recording");
    HWND mine = CreateWindowExW(0, u"Recording", u"mine", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    LoopThread loop;
    DWORD ownerId = GetWindowThreadProcessId(loop.window, nullptr);
    ASSERT_NE(ownerId, GetCurrentThreadId());

    // Handled on the loop's thread, the sender blocked until then.
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(loop.window, WM_USER + 1, 0, 0)), ownerId);
    EXPECT_EQ(SendMessageA(loop.window, WM_USER + 2, 20, 22), 42);
    // The owner's procedure sends back to a window of the waiting sender: the sender handles it while
    // it waits.
    EXPECT_EQ(SendMessageW(loop.window, WM_USER + 3, reinterpret_cast<WPARAM>(mine), 0), 42);
    // Sent messages are input to the owner's waits: a thread in MsgWaitForMultipleObjectsEx wakes.
    std::promise<HWND> made;
    std::promise<DWORD> woke;
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        HWND window =
            CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        made.set_value(window);
        woke.set_value(MsgWaitForMultipleObjectsEx(0, nullptr, 10000, QS_SENDMESSAGE, 0));
        MSG msg;
        while (!stop)
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    });
    HWND waiting = made.get_future().get();
    std::future<LRESULT> answer =
        std::async(std::launch::async, [&] { return SendMessageW(waiting, WM_USER + 2, 1, 1); });
    EXPECT_EQ(woke.get_future().get(), WAIT_OBJECT_0);
    EXPECT_EQ(answer.get(), 2);
    stop = true;
    waiter.join();

    // Destroying another thread's window runs its WM_DESTROY on that thread.
    HWND doomed = loop.window;
    ASSERT_TRUE(DestroyWindow(doomed));
    bool onOwner = false;
    {
        std::lock_guard<std::mutex> guard(seenLock);
        for (const Seen &s : seen())
            if (s.hwnd == doomed && s.message == WM_DESTROY)
                onOwner = s.thread == ownerId;
    }
    EXPECT_TRUE(onOwner);
    PostThreadMessageW(ownerId, WM_QUIT, 0, 0); // its window is gone: the loop ends by a thread message
    loop.worker.join();
    DestroyWindow(mine);
}

TEST_F(WinUiTest, SendingToAWindowWhoseThreadEndedDoesNotHang) {
    registerRecording(u"Recording");
    HWND orphan = nullptr;
    std::thread([&] {
        orphan = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }).join();
    // The owner is gone: the message is handled where it is sent, as nothing else will take it.
    EXPECT_EQ(SendMessageW(orphan, WM_USER + 2, 2, 3), 5);
    EXPECT_TRUE(DestroyWindow(orphan));
    EXPECT_FALSE(IsWindow(orphan));
}

TEST_F(WinUiTest, ASenderIsReleasedWhenTheOwnerEndsWithoutTakingTheMessage) {
    registerRecording(u"Recording");
    std::promise<HWND> made;
    std::promise<void> sending;
    std::thread owner([&] {
        made.set_value(
            CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
        sending.get_future().wait();
        Sleep(50); // ends without a message loop while the message waits for it
    });
    HWND window = made.get_future().get();
    std::future<LRESULT> answer =
        std::async(std::launch::async, [&] { return SendMessageW(window, WM_USER + 2, 1, 1); });
    sending.set_value();
    EXPECT_EQ(answer.get(), 0);
    owner.join();
    // A later thread starts with an empty queue.
    std::thread([] {
        MSG msg;
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    }).join();
    DestroyWindow(window);
}

TEST_F(WinUiTest, PostedMessagesReachProceduresAndQuitEndsTheLoop) {
    registerRecording(u"Recording");
    HWND window = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    PostMessageW(window, WM_USER + 2, 1, 1);
    PostMessageW(window, WM_USER + 4, 7, 0); // posts the quit request while the loop runs
    PostMessageW(window, WM_USER + 2, 2, 2); // still delivered: quit comes after the posted messages
    MSG msg;
    std::vector<LRESULT> results;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0)
        results.push_back(DispatchMessageW(&msg));
    EXPECT_EQ(got, FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(results, (std::vector<LRESULT>{2, 0, 4}));
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    DestroyWindow(window);
}

TEST_F(WinUiTest, TimersFollowTheMachineClock) {
    machine().reprofile({{"TimeScale", "20"}});
    registerRecording(u"Recording");
    HWND window = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Every 500 machine ms = 25 real ms at scale 20: four ticks within 2 machine seconds take a
    // tenth of a real second, not two seconds.
    ASSERT_EQ(SetTimer(window, 1000, 500, nullptr), 1000u);
    const auto begin = std::chrono::steady_clock::now();
    const DWORD startTick = GetTickCount();
    int ticks = 0;
    MSG msg;
    while (ticks < 4 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == window) {
            EXPECT_EQ(msg.wParam, 1000u);
            ++ticks;
        }
        DispatchMessageW(&msg);
    }
    const auto real = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(GetTickCount() - startTick, 1900u); // machine time: four periods of 500 ms
    EXPECT_LT(real, std::chrono::milliseconds(1500));
    EXPECT_TRUE(KillTimer(window, 1000));
    EXPECT_FALSE(KillTimer(window, 1000));
    // A thread timer with a TIMERPROC: dispatching calls it.
    static std::atomic<int> calls{0};
    UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    while (calls == 0 && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    EXPECT_TRUE(KillTimer(nullptr, id));
    // Destroying the window ends its timers.
    SetTimer(window, 5, 10, nullptr);
    DestroyWindow(window);
    EXPECT_FALSE(KillTimer(window, 5));
    EXPECT_EQ(SetTimer(window, 5, 10, nullptr), 0u);
}

TEST_F(WinUiTest, VisibilityEnablingAndActivation) {
    registerRecording(u"Recording");
    HWND top = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr,
                                 nullptr, nullptr);
    EXPECT_FALSE(IsWindowVisible(child)); // its parent is hidden
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetForegroundWindow(), top);
    EXPECT_TRUE(GetWindowLongW(top, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(top));

    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    auto enables = messagesFor(child);
    EXPECT_EQ(std::count(enables.begin(), enables.end(), static_cast<UINT>(WM_ENABLE)), 2);

    EXPECT_EQ(SetFocus(child), nullptr);
    EXPECT_EQ(GetFocus(), child);
    HMENU menu = GetSystemMenu(top, FALSE);
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_FALSE(wpx::menuItemEnabled(menu, SC_CLOSE));

    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    EXPECT_FALSE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(top));
    SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    auto sizes = messagesFor(top);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), static_cast<UINT>(WM_SIZE)), 1);

    DestroyWindow(top);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    // The system menu goes with its window.
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND), -1);
    EXPECT_EQ(GetSystemMenu(top, FALSE), nullptr);
}

TEST_F(WinUiTest, ScriptLinesGoToTheirOwnReaders) {
    wpx::setUiScript(
        {"IDNO", "dialog 110: click 1", "page welcome: event next", "Dialog 110 : wait 50", "IDYES"});
    // Each reader takes the first line of its own kind; other lines keep their order.
    EXPECT_EQ(wpx::takeUiScriptLine("dialog 113"), std::nullopt);
    EXPECT_EQ(wpx::takeUiScriptLine("dialog 110"), std::optional<std::string>("click 1"));
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDNO);
    EXPECT_EQ(wpx::takeUiScriptLine("page welcome"), std::optional<std::string>("event next"));
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES);
    EXPECT_EQ(wpx::takeUiScriptLine("dialog 110"), std::optional<std::string>("wait 50"));
    EXPECT_EQ(wpx::takeUiScriptLine("dialog 110"), std::nullopt);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES); // the script is empty: first button

    wpx::appendUiScript({"dialog 2: click 2"});
    wpx::appendUiRecord({"Dialog", "Caption", "1: OK", 110, 0});
    auto records = wpx::readUiTranscript();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().kind, "Dialog");
    EXPECT_EQ(records.back().type, 110u);
    EXPECT_EQ(records.back().text, "1: OK");
    EXPECT_EQ(wpx::takeUiScriptLine("dialog 2"), std::optional<std::string>("click 2"));
}
