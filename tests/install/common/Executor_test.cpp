/*
 * Runs small fixture programs through the static entry points of Executor and checks what comes
 * back. An entry point returns either the child's exit code or a system error code, and the
 * optional started flag tells whether a process was created at all. The tests compare these with
 * the log, the process list, captured output and files the children leave behind. Further tests
 * cover building and quoting command lines, reading a pipe while the child runs, dispatching
 * messages during a wait, and launching through the desktop shell by way of a temporary shortcut.
 */
#include "CommonTest.h"
#include "ProcessFixtures.h"
#include "common/Executor.h"

#include "Windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using wpxtest::installFixture;
using wpxtest::logLines;

namespace {

class ExecutorTest : public CommonTest {
protected:
    std::vector<std::string> log() { return logLines(readLog()); }
    // Matches a whole log line, not a part of one. A message that itself contains a line break
    // cannot be found this way.
    bool logHas(const std::string &line) {
        auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Children of this process whose program file is `name`.
int childrenNamed(const std::string &name) {
    // The snapshot is a fixed picture of the process list, so each poll needs a new one. Filtering
    // by parent id keeps programs of the same name started by others out of the count.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    // Process32First fails unless dwSize holds the size of the structure beforehand.
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && name == entry.szExeFile)
            ++found;
    }
    CloseHandle(snapshot);
    return found;
}

TEST_F(ExecutorTest, ResultsOfTheEntryPoints) {
    std::string exitcode = installFixture(machine(), "C:\\Tools\\exitcode.exe");
    std::string sleep = installFixture(machine(), "C:\\Tools\\sleep.exe");
    std::string output;
    struct Case {
        const char *name;
        // Holds an exit code or a system error without saying which: a 2 could come from the child
        // or mean that the file was not found. The started field settles it, and a time-out counts
        // as started.
        DWORD result;
        DWORD expected;
        bool started;
        bool expectStarted;
    };
    // Each run below writes its own flag, which the same braces then read. That is sound because
    // elements of a braced list are evaluated from left to right, so the call is finished before
    // s[i] is copied.
    bool s[9] = {};
    std::vector<Case> cases = {
        {"missing program", Executor::ExecProcess("C:\\Tools\\missing.exe", "", true, &s[0]),
         ERROR_FILE_NOT_FOUND, s[0], false},
        {"missing folder", Executor::ExecProcess("C:\\NoSuchFolder\\missing.exe", "", true, &s[1]),
         ERROR_PATH_NOT_FOUND, s[1], false},
        {"started, not waited", Executor::ExecProcess(exitcode, "7", true, &s[2]), 0, s[2], true},
        {"exit code", Executor::ExecProcessWaitForFinish(exitcode, "7", true, 5000, &s[3]), 7, s[3], true},
        {"32-bit exit code", Executor::ExecProcessWaitForFinish(exitcode, "0x1234ABCD", true, 5000, &s[4]),
         0x1234ABCDu, s[4], true},
        {"exit code above 255 through the pipe",
         Executor::ExecProcessWithPipe(exitcode, "300", output, &s[5]), 300, s[5], true},
        {"exit code above 255 with the message loop",
         Executor::ExecProcessWithAtlMessageLoop(exitcode, "65536", true, &s[6]), 65536, s[6], true},
        {"time-out", Executor::ExecProcessWaitForFinish(sleep, "10000", true, 200, &s[7]), WAIT_TIMEOUT, s[7],
         true},
        {"empty path", Executor::ExecProcessWaitForFinish(" \t ", "", true, 100, &s[8]),
         ERROR_FUNCTION_FAILED, s[8], false},
    };
    // The programs have already run while the vector was being filled; this loop only compares.
    // Large exit codes are used because keeping just the low eight bits would turn 300 into 44 and
    // 65536 into 0, which would look like success.
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
        EXPECT_EQ(c.started, c.expectStarted) << c.name;
    }
    // The timed-out child was terminated: it is gone at once, long before its 10 seconds.
    for (int i = 0; i < 100 && childrenNamed("sleep.exe") > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(childrenNamed("sleep.exe"), 0);
    // (A child that is left running is seen.)
    EXPECT_EQ(Executor::ExecProcess(sleep, "300", true), 0u);
    // The argument is in milliseconds, so the child lives for about 0.3 seconds and has to be
    // counted right after its start.
    EXPECT_EQ(childrenNamed("sleep.exe"), 1);
    EXPECT_TRUE(logHas("INFO: Executor.finishExecution(): The timeout is elapsed. Terminating Process."));
    EXPECT_TRUE(
        logHas("ERROR: Executor.exec(): CreateProcess failed with system error 2 (The system cannot find "
               "the file specified)"));
}

// ERROR_FUNCTION_FAILED is 1627. Blanks, a tab and an empty pair of quotes all count as an empty
// path.
TEST_F(ExecutorTest, EveryEntryPointGives1627ForAnEmptyPath) {
    std::string output;
    EXPECT_EQ(Executor::ExecProcess("", "x", false), ERROR_FUNCTION_FAILED);
    EXPECT_EQ(Executor::ExecProcessWaitForFinish("\"\"", "x", false, 100), ERROR_FUNCTION_FAILED);
    EXPECT_EQ(Executor::ExecProcessWithPipe("  ", "x", output), ERROR_FUNCTION_FAILED);
    EXPECT_EQ(Executor::ExecProcessWithAtlMessageLoop("\t", "x", false), ERROR_FUNCTION_FAILED);
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(" ", "x"), ERROR_FUNCTION_FAILED);
    auto lines = log();
    std::vector<std::string> errors;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(errors),
                 [](const std::string &line) { return line.rfind("ERROR: ", 0) == 0; });
    // Four entry points log twice, once where the Executor is constructed and once where its
    // ExecutorError is caught. The desktop launch logs a single line of its own, which makes nine.
    // Filtering on the prefix leaves other log levels out of the comparison.
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "ERROR: Executor: applicationPath is empty",
                  "ERROR: ExecutorError in Executor::ExecProcess applicationPath is empty",
                  "ERROR: Executor: applicationPath is empty",
                  "ERROR: ExecutorError in Executor::ExecProcessWaitForFinish applicationPath is empty",
                  "ERROR: Executor: applicationPath is empty",
                  "ERROR: ExecutorError in Executor::ExecProcessWithPipe applicationPath is empty",
                  "ERROR: Executor: applicationPath is empty",
                  "ERROR: ExecutorError in Executor::ExecProcessWithAtlMessageLoop applicationPath is empty",
                  "ERROR: ExecProcessAsDesktopUser: appPath is empty",
              }));
}

TEST_F(ExecutorTest, CommandLineFromPathAndArguments) {
    struct Case {
        const char *path;
        const char *arguments;
        const char *commandLine;
    };
    // Outer blanks and quotes are taken off the path, which is then always quoted again. Arguments
    // are trimmed, and if they already begin with the program path, quoted or not, it is not put
    // in twice. Empty arguments leave no trailing blank.
    const Case cases[] = {
        {" \"C:\\Program Files\\App\\app.exe\"\t", "", "\"C:\\Program Files\\App\\app.exe\""},
        {"C:\\App\\app.exe", "  /s /v  ", "\"C:\\App\\app.exe\" /s /v"},
        {"C:\\App\\app.exe", "\"C:\\App\\app.exe\" /x", "\"C:\\App\\app.exe\" /x"},
        {"C:\\App\\app.exe", "C:\\App\\app.exe /x", "\"C:\\App\\app.exe\" /x"},
    };
    for (const Case &c : cases) {
        Executor executor(c.path);
        executor.setArguments(c.arguments);
        EXPECT_EQ(executor.getCommandLine(), c.commandLine) << c.path << " + " << c.arguments;
    }
    // The constructor throws here, whereas the static entry points turn the same error into a
    // return code.
    EXPECT_THROW(Executor("  "), Executor::ExecutorError);
}

TEST_F(ExecutorTest, QuotedArgumentsReachTheChildUnchanged) {
    std::string print = installFixture(machine(), "C:\\Program Files\\Fix Tools\\print.exe");
    // Words that are easily damaged by Windows argument parsing. An empty word vanishes unless it
    // is quoted, and the final backslash of a path that needs quotes would otherwise escape the
    // closing quote.
    const std::vector<std::string> words = {
        "plain",         "two words", "say \"hi\"", "", "C:\\Program Files\\x\\",
        "back\\\\slash", "\\\"",      "tab\there"};
    std::string arguments;
    for (const std::string &word : words)
        arguments += (arguments.empty() ? "" : " ") + Executor::quoteArgument(word);
    std::string output;
    // A quoted path with a leading blank runs the program it names.
    ASSERT_EQ(Executor::ExecProcessWithPipe(" \"" + print + "\"", arguments, output), 0u);
    // The program prints one argument per line, so the empty word shows up as an empty line and a
    // split or joined word changes the line count.
    std::string expected;
    for (const std::string &word : words)
        expected += word + "\n";
    EXPECT_EQ(output, expected);
}

TEST_F(ExecutorTest, PipeRunLogsItsSteps) {
    std::string print = installFixture(machine(), "C:\\Tools\\print.exe");
    std::string output;
    bool started = false;
    ASSERT_EQ(Executor::ExecProcessWithPipe(print, "hello", output, &started), 0u);
    EXPECT_TRUE(started);
    EXPECT_EQ(output, "hello\n");
    // The whole log is compared in order, so any added, dropped or moved message breaks this test.
    // The logged output lacks the final newline that the returned string keeps.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "INFO: Executor.exec(): \"C:\\Tools\\print.exe\" hello",
                         "INFO: Create pipe SUCCESS",
                         "INFO: Executor.finishExecution(): WaitForSingleObject exited with code 0",
                         "INFO: Executor.finishExecution(): ExitCode = 0",
                         "INFO: Reading from pipe",
                         "INFO: ExecProcessWithPipe: output = hello",
                     }));
}

TEST_F(ExecutorTest, StandardErrorIsCapturedAndSilenceGivesAnEmptyPipe) {
    std::string print = installFixture(machine(), "C:\\Tools\\print.exe");
    std::string output;
    ASSERT_EQ(Executor::ExecProcessWithPipe(print, "--stderr oops", output), 0u);
    EXPECT_EQ(output, "oops\n");
    // The string still holds "oops" from the run before, so the empty result shows that old
    // content is replaced and not appended to.
    ASSERT_EQ(Executor::ExecProcessWithPipe(print, "", output), 0u);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(logHas("INFO: Pipe is empty."));
}

TEST_F(ExecutorTest, TalkativeChildIsReadWhileItRuns) {
    // Far more than a pipe holds: the child finishes only because the runner reads as it goes.
    std::string chatter = installFixture(machine(), "C:\\Tools\\chatter.exe");
    std::string output;
    // A runner that waited for the exit before reading would hang: the child blocks on a full pipe
    // while the runner waits for the child.
    EXPECT_EQ(Executor::ExecProcessWithPipe(chatter, "300000", output), 0u);
    EXPECT_EQ(output.size(), 300000u);
    EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
}

TEST_F(ExecutorTest, MessageLoopWaitDispatchesTheThreadsMessages) {
    std::string sleep = installFixture(machine(), "C:\\Tools\\sleep.exe");
    // Taken here because inside the lambda the call would return the poster's own id.
    DWORD self = GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::atomic<int> posted{0};
    std::thread poster([&] {
        while (!done) {
            // Posting fails while the target thread has no message queue yet, so only successful
            // posts are counted.
            if (PostThreadMessageA(self, WM_USER + 1, 0, 0))
                ++posted;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto begin = std::chrono::steady_clock::now();
    DWORD result = Executor::ExecProcessWithAtlMessageLoop(sleep, "400", true);
    auto took = std::chrono::steady_clock::now() - begin;
    // The flag ends the poster's loop, and the join has to come before the queue is counted, or
    // messages could still arrive during the count.
    done = true;
    poster.join();
    EXPECT_EQ(result, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(400));
    // At one post every 20 ms, a 400 ms run allows about 20. Asking for more than 3 leaves room
    // for a slow machine while still proving that there was something to dispatch.
    EXPECT_GT(posted.load(), 3);
    // What was posted while the child ran was taken off the queue: at most the last one before the
    // child ended is left, and one the poster sent before it saw `done`.
    int left = 0;
    MSG msg;
    // A null window also fetches messages posted to the thread itself, which is the kind the
    // poster sends.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        ++left;
    EXPECT_LE(left, 2);
}

TEST_F(ExecutorTest, DesktopUserLaunchGoesThroughAPrivateUniqueShortcut) {
    wpxtest::installExplorer(machine());
    std::string browser = installFixture(machine(), "C:\\Browser\\browser.exe");
    bool started = false;
    ASSERT_EQ(Executor::ExecProcessAsDesktopUser(browser, "\"a b\" c", &started), 0u);
    EXPECT_TRUE(started);
    std::string launched = machine().host("C:\\Browser\\launched.txt");
    // The launch returns without waiting for the browser, so its file is polled for up to 3
    // seconds, 300 times 10 ms.
    for (int i = 0; i < 300 && wpxtest::readHostFile(launched).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The quoted pair arrives as one argument, so the grouping survives the way through the
    // shortcut.
    EXPECT_EQ(wpxtest::readHostFile(launched), "[a b][c]\n");
    // The shell opened a shortcut in the user's own temporary folder, which is gone afterwards.
    std::string shell = wpxtest::readHostFile(machine().dir() + "/state/explorer.log");
    std::string prefix = "opened C:\\Users\\user\\AppData\\Local\\Temp\\orviktmp";
    EXPECT_EQ(shell.rfind(prefix, 0), 0u) << shell;
    // "opened " is 7 characters long, so the path starts at index 7 and runs up to the first colon
    // followed by a blank. The drive's colon is followed by a backslash and does not end it early.
    std::string shortcut = shell.substr(7, shell.find(": ") - 7);
    EXPECT_EQ(shortcut.substr(shortcut.size() - 4), ".lnk");
    EXPECT_EQ(GetFileAttributesA(shortcut.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(std::filesystem::exists(machine().host("C:\\ProgramData\\Quorvane\\tmpinstall")));
}

TEST_F(ExecutorTest, ShortcutThatCannotBeMadeIsAFailure) {
    wpxtest::installExplorer(machine());
    std::string browser = installFixture(machine(), "C:\\Browser\\browser.exe");
    // Starts as true so that the later false proves the call wrote it.
    bool started = true;
    // Clears the thread's last error, so that no code left over from earlier calls can pass for
    // the result of this one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(browser, "line\nbreak", &started), ERROR_FUNCTION_FAILED);
    EXPECT_FALSE(started);
    // The line break in the arguments is what the shortcut rejects, with error 87. The message
    // spans two log lines, so the text is searched as a whole instead of through logHas.
    EXPECT_NE(readLog().find(
                  "ERROR: ExecProcessAsDesktopUser: pOrvikShortCutItem->SetArguments(line\r\nbreak) call "
                  "failed failed with system error 87 (The parameter is incorrect)"),
              std::string::npos);
    // The shell was never asked to open anything, and the search below finds no shortcut left in
    // the temporary folder.
    EXPECT_EQ(wpxtest::readHostFile(machine().dir() + "/state/explorer.log"), "");
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA("C:\\Users\\user\\AppData\\Local\\Temp\\orviktmp*", &data),
              INVALID_HANDLE_VALUE);
}

} // namespace
