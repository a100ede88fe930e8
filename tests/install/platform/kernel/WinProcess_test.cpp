// The machine's processes and their message queues.
#include "ProcessFixtures.h"

#include "Windows.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using wpxtest::installFixture;

namespace {

// Exercises process creation, process handles and message queues through the Windows calls,
// checking results and last-error codes. The tests on child processes mostly install a fixture
// program, start it through the shared helper, and then work on the handles the helper fills in or
// on handles opened by process id. The message tests post to a window or a thread and read the
// queue back on the thread that owns it. Wherever a last error is checked, it is first set to a
// sentinel, so that a code left by an earlier call cannot satisfy the check.
class WinProcessTest : public wpxtest::MachineTest {
protected:
    // Starts the command line; the error code when it does not start, else 0 with `info` filled.
    DWORD start(const std::string &program, const std::string &commandLine, PROCESS_INFORMATION &info) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        // CreateProcessA takes a writable command line, so the const text is copied into a buffer
        // that lives through the call.
        std::string buffer = commandLine;
        SetLastError(wpxtest::kLastErrorSentinel);
        if (!CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return GetLastError();
        return 0;
    }
};

// Each row of the table fails for one reason only, so a wrong code points at one check. The null
// startup information is tested apart, because start() always passes a filled one.
TEST_F(WinProcessTest, StartFailuresGiveWindowsCodes) {
    installFixture(machine(), "C:\\Tools\\print.exe");
    wpxtest::writeHostFile(machine().host("C:\\Tools\\data.txt"), "text");
    wpxtest::writeHostFile(machine().host("C:\\Tools\\script.exe"), "not a program");
    // With the execute permission set, script.exe can only fail on its content, which gives the
    // bad format code. data.txt gets no such permission here and is expected to be denied access
    // instead.
    std::filesystem::permissions(machine().host("C:\\Tools\\script.exe"), std::filesystem::perms::owner_all);
    struct Case {
        const char *program;
        DWORD code;
    };
    // A missing last component gives the file code, while a missing directory before it gives the
    // path code.
    const Case cases[] = {{"C:\\Tools\\missing.exe", ERROR_FILE_NOT_FOUND},
                          {"C:\\Missing\\missing.exe", ERROR_PATH_NOT_FOUND},
                          {"C:\\Tools", ERROR_ACCESS_DENIED},
                          {"C:\\Tools\\data.txt", ERROR_ACCESS_DENIED},
                          {"C:\\Tools\\script.exe", ERROR_BAD_EXE_FORMAT}};
    for (const Case &c : cases) {
        PROCESS_INFORMATION info = {};
        EXPECT_EQ(start(c.program, std::string("\"") + c.program + "\"", info), c.code) << c.program;
    }
    PROCESS_INFORMATION info = {};
    std::string line = "\"C:\\Tools\\print.exe\"";
    // The program exists and the command line is good, so the null startup pointer is the only
    // thing left to refuse.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CreateProcessA("C:\\Tools\\print.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A POSIX exit status keeps only the low eight bits, where 256 would arrive as 0 and 0x1234ABCD as
// 0xCD. The values sit on both sides of that limit and at the top of the 32-bit range to show that
// nothing is cut off.
TEST_F(WinProcessTest, ExitCodesAreThirtyTwoBits) {
    std::string exitcode = installFixture(machine(), "C:\\Tools\\exitcode.exe");
    // The code travels to the program as decimal text, so 0xFFFFFFFF is passed as 4294967295.
    for (DWORD code : {0u, 1u, 255u, 256u, 0x1234ABCDu, 0xFFFFFFFFu, 3010u})
        EXPECT_EQ(wpxtest::exitCodeOf(exitcode, "\"" + exitcode + "\" " + std::to_string(code)), code);
}

// Follows one child from running to ended to closed. The handles stay open past the end because
// the exit code is read through them afterwards.
TEST_F(WinProcessTest, TerminatedProcessEndsWithTheGivenCode) {
    std::string sleep = installFixture(machine(), "C:\\Tools\\sleep.exe");
    PROCESS_INFORMATION info = {};
    ASSERT_EQ(start(sleep, "sleep.exe 10000", info), 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // STILL_ACTIVE is an ordinary value, 259, that a program could also exit with. Only a wait
    // tells for certain whether the process has ended.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 50), WAIT_TIMEOUT);
    // The child is listed as this process's child.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    // The size must be filled in before the first call, which refuses an entry with a wrong one.
    entry.dwSize = sizeof entry;
    bool listed = false;
    // Both ids must match within the same entry; finding the child's id under another parent does
    // not count.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        listed |=
            entry.th32ProcessID == info.dwProcessId && entry.th32ParentProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    EXPECT_TRUE(listed);

    EXPECT_TRUE(TerminateProcess(info.hProcess, 42));
    // Termination may complete after the call has returned, so the end is waited for before the
    // code is read. The thread handle is then tried with no waiting time: it must be signalled
    // once the process is.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    SetLastError(wpxtest::kLastErrorSentinel);
    // A process that has ended cannot be ended again, so the second call fails instead of
    // replacing 42 with 43.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 43));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // The variable still holds the old handle value, which worked a few lines above. Closing it is
    // what makes the same call fail now.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Uses three handles to one child: the one from its creation, one that may only wait and one that
// may only terminate. Each is tried on calls outside its rights before the child is ended.
TEST_F(WinProcessTest, OpenedChildIsTheSameProcessWithTheRightsAsked) {
    std::string sleep = installFixture(machine(), "C:\\Tools\\sleep.exe");
    PROCESS_INFORMATION info = {};
    ASSERT_EQ(start(sleep, "sleep.exe 10000", info), 0u);

    HANDLE waitOnly = OpenProcess(SYNCHRONIZE, FALSE, info.dwProcessId);
    ASSERT_NE(waitOnly, nullptr);
    EXPECT_EQ(WaitForSingleObject(waitOnly, 50), WAIT_TIMEOUT);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(TerminateProcess(waitOnly, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD code = 0;
    SetLastError(wpxtest::kLastErrorSentinel);
    // SYNCHRONIZE covers waiting only, so reading the exit code is refused just as terminating is.
    EXPECT_FALSE(GetExitCodeProcess(waitOnly, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    HANDLE endOnly = OpenProcess(PROCESS_TERMINATE, FALSE, info.dwProcessId);
    ASSERT_NE(endOnly, nullptr);
    SetLastError(wpxtest::kLastErrorSentinel);
    // A missing wait right is reported as an invalid handle, unlike the access-denied code that
    // the terminate and exit code calls give.
    EXPECT_EQ(WaitForSingleObject(endOnly, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Ended through the opened handle: every handle sees the end and the code given.
    EXPECT_TRUE(TerminateProcess(endOnly, 7));
    // The end is caused through one handle and waited for through another. The code is read
    // through the creation handle, because neither opened handle was granted that.
    EXPECT_EQ(WaitForSingleObject(waitOnly, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(TerminateProcess(endOnly, 8));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(endOnly));
    EXPECT_TRUE(CloseHandle(waitOnly));
    // The value was closed just before, so a second close must be refused.
    EXPECT_FALSE(CloseHandle(waitOnly));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

TEST_F(WinProcessTest, OpenProcessRefusals) {
    struct Case {
        DWORD access, processId, error;
    };
    // As a signed 32-bit host id, 0xFFFFFFFF is -1, and POSIX calls such as kill read 0 and -1 as
    // groups of processes, so neither may pass as one process. The last row uses an id that does
    // exist, which leaves the unsupported right as the only reason to fail.
    const Case cases[] = {
        {SYNCHRONIZE, 0, ERROR_INVALID_PARAMETER},
        {SYNCHRONIZE | PROCESS_TERMINATE, wpxtest::unusedProcessId(), ERROR_INVALID_PARAMETER},
        {SYNCHRONIZE, 0xFFFFFFFFu, ERROR_INVALID_PARAMETER},
        {SYNCHRONIZE | 0x0400u, GetCurrentProcessId(), ERROR_NOT_SUPPORTED}, // querying is no right here
    };
    for (const Case &c : cases) {
        SetLastError(wpxtest::kLastErrorSentinel);
        EXPECT_EQ(OpenProcess(c.access, FALSE, c.processId), nullptr) << c.processId;
        EXPECT_EQ(GetLastError(), c.error) << c.processId;
    }
}

TEST_F(WinProcessTest, OpenProcessReachesOtherHostProcesses) {
    // A host program started outside the machine's process layer.
    pid_t pid = 0;
    // The argument vector holds pointers to non-const char, hence arrays instead of string
    // literals.
    char program[] = "/bin/sleep", seconds[] = "30";
    char *argv[] = {program, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, nullptr), 0);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 100), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(process, 0));
    // The child has ended but is not reaped yet, so its id still exists on the host. The wait must
    // recognise the end in that state too.
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    int status = 0;
    // Getting the pid back shows that the wait on the handle left the child for its real parent to
    // reap; otherwise waitpid would fail. The status reports a signal, not an exit with the code
    // passed to TerminateProcess.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Reaped: the handle still names the ended process, never one that gets its id later.
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(TerminateProcess(process, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(process));

    // This process: open, but never ended while it waits.
    HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(WaitForSingleObject(self, 20), WAIT_TIMEOUT);
    CloseHandle(self);
}

// Two threads each own a top-level window. Promises fix the order: the second window is made, both
// messages are posted, and only then does the other thread read its queue.
TEST_F(WinProcessTest, WindowsBelongToThisProcessAndTakePostedMessages) {
    HWND first = CreateWindowExW(0, u"Frame", u"one", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Passing `first` as the parent keeps this window out of the top-level list and ties its life
    // to that of `first`.
    HWND child = CreateWindowExW(0, u"Button", u"", 0, 0, 0, 5, 5, first, nullptr, nullptr, nullptr);
    // A window of another thread, which takes what is posted to it before it ends.
    std::promise<std::pair<HWND, DWORD>> made;
    std::promise<void> posted;
    std::promise<MSG> taken;
    std::thread owner([&] {
        HWND window =
            CreateWindowExW(0, u"Frame", u"two", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        made.set_value({window, GetCurrentThreadId()});
        // PeekMessageA does not block, so without this wait the thread could look at its queue
        // before anything was posted.
        posted.get_future().wait();
        // Zeroed so that an empty queue shows up as a null window in the checks instead of as
        // random bytes.
        MSG msg = {};
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        taken.set_value(msg);
    });
    // Blocks until the second window exists. `first` was created before the thread started, which
    // makes the expected order {first, other} certain.
    auto [other, otherThread] = made.get_future().get();

    // Top-level windows only, oldest first (windows of other tests may be listed too).
    std::vector<HWND> listed;
    // The list pointer travels through the LPARAM because a callback passed as a plain function
    // pointer cannot capture. Returning TRUE asks for the next window.
    auto collect = [](HWND window, LPARAM list) {
        reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
        return TRUE;
    };
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&listed)));
    std::vector<HWND> ours;
    for (HWND window : listed)
        if (window == first || window == child || window == other)
            ours.push_back(window);
    EXPECT_EQ(ours, (std::vector<HWND>{first, other}));
    int calls = 0;
    // Returning FALSE stops the enumeration and also becomes the result of EnumWindows, so one
    // call is counted however many windows exist.
    auto stopAtFirst = [](HWND, LPARAM count) {
        ++*reinterpret_cast<int *>(count);
        return FALSE;
    };
    EXPECT_FALSE(EnumWindows(stopAtFirst, reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1);

    DWORD processId = 0;
    EXPECT_EQ(GetWindowThreadProcessId(first, &processId), GetCurrentThreadId());
    EXPECT_EQ(processId, GetCurrentProcessId());
    EXPECT_EQ(GetWindowThreadProcessId(other, nullptr), otherThread);

    // WM_CLOSE waits on the queue of the window's own thread.
    EXPECT_TRUE(PostMessageA(first, WM_CLOSE, 0, 0));
    // The parameters 1 and 2 differ from the zeros posted to `first`, so a message that reached
    // the wrong queue would be noticed.
    EXPECT_TRUE(PostMessageA(other, WM_CLOSE, 1, 2));
    posted.set_value();
    MSG theirs = taken.get_future().get();
    owner.join();
    EXPECT_EQ(theirs.hwnd, other);
    EXPECT_EQ(theirs.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(theirs.wParam, 1u);
    MSG msg;
    // This thread's queue holds just the message for `first`; the second peek below shows that the
    // one for `other` did not land here.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, first);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(IsWindow(first)); // nothing acts on the message until the thread does

    DestroyWindow(first);
    DestroyWindow(other);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(GetWindowThreadProcessId(first, &processId), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(PostMessageA(first, WM_CLOSE, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // The child was never destroyed by name; it went with its parent.
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WinProcessTest, QueuedMessagesAreInputToTheWaits) {
    MSG msg;
    // An empty queue must time out first, otherwise the successful wait below would prove nothing.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 1, 2));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 3, 4));
    // Input is reported as WAIT_OBJECT_0 plus the number of handles. With no handles that is
    // WAIT_OBJECT_0 + 0.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 5000, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    // The filter range from WM_APP to WM_APP picks the message posted second and leaves the
    // earlier one queued.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // PM_NOREMOVE leaves the message in place, so the next peek has to return it again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // A message posted to a thread has no window, so there is no procedure to call and the result
    // is 0.
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
    EXPECT_FALSE(PostThreadMessageA(0, WM_USER, 0, 0));
}

} // namespace
