// The machine's processes, pipes, message queue, shell links and file associations.
#include "ProcessFixtures.h"

#include "Windows.h"

#include <filesystem>
#include <gtest/gtest.h>

using wpxtest::installFixture;

namespace {

// Common ground for the tests below. start() hands back the raw error code so that a test can
// compare it, and runToEnd() builds on it for programs that are expected to finish. The two
// handles that start() fills in belong to the caller, who must close both.
class WinProcessTest : public wpxtest::MachineTest {
protected:
    // Starts the command line; the error code when it does not start, else 0 with `info` filled.
    DWORD start(const std::string &program, const std::string &commandLine, PROCESS_INFORMATION &info) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        // CreateProcessA wants a writable command line, so the const string is copied first.
        std::string buffer = commandLine;
        if (!CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return GetLastError();
        return 0;
    }
    // Puts the program in quotes as the first word, so that a path with blanks stays one word. The
    // exit code is read after the wait because a running process reports STILL_ACTIVE instead.
    DWORD runToEnd(const std::string &program, const std::string &arguments) {
        PROCESS_INFORMATION info = {};
        EXPECT_EQ(start(program, "\"" + program + "\" " + arguments, info), 0u);
        // The limit of ten seconds turns a hung child into a failed expectation instead of a
        // blocked run.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }
};

// Splits fixed lines first, then checks that splitting undoes quoting.
TEST(CommandLineTest, SplitsAndQuotesByTheWindowsRules) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    };
    // Each backslash is doubled by the C++ literal: the fourth line really reads p a\\\"b, and its
    // second word comes out as a\"b.
    const Case cases[] = {
        {"\"C:\\Program Files\\a.exe\" x", {"C:\\Program Files\\a.exe", "x"}},
        {"C:\\a\\b.exe  one\ttwo ", {"C:\\a\\b.exe", "one", "two"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},   // 3 backslashes and a quote: one backslash and a quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}}, // 2 backslashes and a quote: one backslash, quote opens
        {"p a\\b\\\\c", {"p", "a\\b\\\\c"}}, // backslashes elsewhere are plain
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}}, // "" inside quotes
        {"p \"\"", {"p", ""}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}}, // the program's backslashes are plain
    };
    for (const Case &c : cases)
        EXPECT_EQ(wpx::splitCommandLine(c.line), c.words) << c.line;
    // Words where quoting matters: an empty one would vanish without quotes, a blank or tab would
    // split it, and a final backslash would escape a closing quote unless doubled. The "p " in
    // front is needed because the first word follows its own backslash rule.
    for (const std::string word : {"", "plain", "a b", "\"", "a\\", "a\\\\ b", "\\\"x\\\"", "tab\tx"}) {
        EXPECT_EQ(wpx::splitCommandLine("p " + wpx::quoteArgument(word)),
                  (std::vector<std::string>{"p", word}))
            << word;
    }
    // The round trip would also pass if every word were quoted; this pins that a plain word is
    // left alone.
    EXPECT_EQ(wpx::quoteArgument("plain"), "plain");
}

TEST_F(WinProcessTest, StartFailuresGiveWindowsCodes) {
    installFixture(machine(), "C:\\Tools\\print.exe");
    // Files are written through their host paths, while the starts below use the Windows paths.
    wpxtest::writeHostFile(machine().host("C:\\Tools\\data.txt"), "text");
    wpxtest::writeHostFile(machine().host("C:\\Tools\\script.exe"), "not a program");
    // With the execute permission granted, the contents are what is left to refuse, hence
    // ERROR_BAD_EXE_FORMAT. data.txt is given no such permission here and expects
    // ERROR_ACCESS_DENIED.
    std::filesystem::permissions(machine().host("C:\\Tools\\script.exe"), std::filesystem::perms::owner_all);
    struct Case {
        const char *program;
        DWORD code;
    };
    // A missing file in an existing folder and a missing folder have different codes. C:\Tools
    // exists as a folder through the files put into it above, so starting it is denied rather than
    // not found.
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
    // This program exists and its command line is valid, so the null startup info is the one
    // reason left for the failure.
    std::string line = "\"C:\\Tools\\print.exe\"";
    EXPECT_FALSE(CreateProcessA("C:\\Tools\\print.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WinProcessTest, ExitCodesAreThirtyTwoBits) {
    std::string exitcode = installFixture(machine(), "C:\\Tools\\exitcode.exe");
    // Values above 255 show that more than the low byte survives: cut to eight bits, 256 would
    // come back as 0 and 3010 as 194.
    for (DWORD code : {0u, 1u, 255u, 256u, 0x1234ABCDu, 0xFFFFFFFFu, 3010u})
        EXPECT_EQ(runToEnd(exitcode, std::to_string(code)), code);
}

// Follows one child through its life: running, listed, terminated, and its handles closed. Each
// check depends on the state the steps before it left.
TEST_F(WinProcessTest, TerminatedProcessEndsWithTheGivenCode) {
    std::string sleep = installFixture(machine(), "C:\\Tools\\sleep.exe");
    PROCESS_INFORMATION info = {};
    // The child has to outlive all checks up to TerminateProcess, hence the large argument.
    ASSERT_EQ(start(sleep, "sleep.exe 10000", info), 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // STILL_ACTIVE is an ordinary value, 259, delivered by a successful call. It alone cannot tell
    // a running process from one that exited with 259; a wait can.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 50), WAIT_TIMEOUT);
    // The child is listed as this process's child.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    // Process32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    bool listed = false;
    // Both ids must match in the same entry, so another child of this process or a process with
    // another parent does not count.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        listed |=
            entry.th32ProcessID == info.dwProcessId && entry.th32ParentProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    EXPECT_TRUE(listed);

    EXPECT_TRUE(TerminateProcess(info.hProcess, 42));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    // A timeout of zero only tests the state: once the process has ended, its main thread must be
    // signalled as well.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    // The handle is still open, so the refusal comes from the process having ended already; its
    // code can no longer be replaced by 43.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 43));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // The structure still holds the old handle value after the close, and using it must give an
    // error.
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WinProcessTest, PipesReportWhatWaitsAndTheirEnd) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    // waiting starts at 99 so that the 0 expected below proves that the call wrote it.
    DWORD waiting = 99, written = 0, got = 0;
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 0u);
    ASSERT_TRUE(WriteFile(writeEnd, "hello", 5, &written, nullptr));
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 5u);
    char buffer[8] = {};
    // Peeking at the bytes themselves is refused; only their count is available. The refused call
    // must leave both the data and the count of 5 intact, since the read below uses them.
    EXPECT_FALSE(PeekNamedPipe(readEnd, buffer, sizeof buffer, nullptr, &waiting, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // Asks for exactly the bytes that were reported, so the read has no reason to block.
    ASSERT_TRUE(ReadFile(readEnd, buffer, waiting, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "hello");
    EXPECT_TRUE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
    // The pipe is empty now. While a writer existed, the same peek succeeded with 0 bytes; without
    // one it fails with ERROR_BROKEN_PIPE, which is how a reader tells silence from the end.
    CloseHandle(writeEnd);
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(readEnd);
    EXPECT_FALSE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
}

TEST_F(WinProcessTest, QueuedMessagesAreInputToTheWaits) {
    MSG msg;
    // With no handles passed, only the message queue can end the wait early, and it is still
    // empty.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 1, 2));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 3, 4));
    // The input result is WAIT_OBJECT_0 plus the number of handles, here 0. MWMO_INPUTAVAILABLE
    // makes messages that were queued before the call count.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 5000, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    // The filter takes the second message out from behind the first, which must stay queued.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // PM_NOREMOVE leaves the message in place, so the next call gets the same one.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // A thread message has no window, so there is no window procedure to call and the result is 0.
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
    // No thread has the id 0, so there is no queue to post to.
    EXPECT_FALSE(PostThreadMessageA(0, WM_USER, 0, 0));
}

TEST_F(WinProcessTest, ShellLinksAreSavedAndLoaded) {
    IShellLinkA *link = nullptr;
    // Must come before CoInitialize: creating an object on a thread without COM is the case
    // tested.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                               reinterpret_cast<void **>(&link)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // An interface id stands where the class id belongs, so no such class is registered.
    EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                               reinterpret_cast<void **>(&link)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                               reinterpret_cast<void **>(&link)),
              S_OK);
    // A path with a line break and an empty path are both refused; the valid one is set
    // afterwards.
    EXPECT_EQ(link->SetPath("C:\\a\r\nb.exe"), E_INVALIDARG);
    EXPECT_EQ(link->SetPath(""), E_INVALIDARG);
    ASSERT_EQ(link->SetPath("C:\\Program Files\\App\\app.exe"), S_OK);
    ASSERT_EQ(link->SetArguments("\"x y\" -z"), S_OK);
    IPersistFile *file = nullptr;
    // Both pointers lead to the same object, but each holds its own reference and needs its own
    // Release.
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)), S_OK);
    // 0x80070003 is Win32 error 3, path not found, as an HRESULT: Save does not create the missing
    // folder.
    EXPECT_EQ(file->Save(u"C:\\Missing\\x.lnk", TRUE), static_cast<HRESULT>(0x80070003));
    ASSERT_EQ(file->Save(u"C:\\Users\\user\\x.lnk", TRUE), S_OK);
    file->Release();
    link->Release();

    // A new object is used so that the path and arguments read back can only come from the file.
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IPersistFile,
                               reinterpret_cast<void **>(&file)),
              S_OK);
    ASSERT_EQ(file->Load(u"C:\\Users\\user\\x.lnk", STGM_READ), S_OK);
    ASSERT_EQ(file->QueryInterface(IID_IShellLinkA, reinterpret_cast<void **>(&link)), S_OK);
    char text[MAX_PATH];
    ASSERT_EQ(link->GetPath(text, sizeof text, nullptr, 0), S_OK);
    EXPECT_STREQ(text, "C:\\Program Files\\App\\app.exe");
    ASSERT_EQ(link->GetArguments(text, sizeof text), S_OK);
    EXPECT_STREQ(text, "\"x y\" -z");
    // A file that Save did not write is refused, even with a target line in it.
    wpxtest::writeHostFile(machine().host("C:\\Users\\user\\not.lnk"), "Target=C:\\x.exe\n");
    EXPECT_EQ(file->Load(u"C:\\Users\\user\\not.lnk", STGM_READ), E_FAIL);
    // Both references must go before CoUninitialize.
    link->Release();
    file->Release();
    CoUninitialize();
}

TEST_F(WinProcessTest, FindExecutableFollowsTheAssociations) {
    wpxtest::writeHostFile(machine().host("C:\\Docs\\page.html"), "<html/>");
    wpxtest::writeHostFile(machine().host("C:\\Docs\\note.xyz"), "?");
    char result[MAX_PATH];
    // FindExecutableA returns a number dressed as a handle: above 32 means success, anything else
    // is an error code.
    auto find = [&](const char *file, const char *folder = nullptr) {
        return reinterpret_cast<intptr_t>(FindExecutableA(file, folder, result));
    };
    // .html has no association yet either, so this also shows that the missing file is reported
    // first.
    EXPECT_EQ(find("C:\\Docs\\missing.html"), SE_ERR_FNF);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(find("C:\\Docs\\page.html"), SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
    std::string error;
    // Two layers of escaping apply, C++ and registry text: the stored command is C:\Web\web.exe
    // %1. It has no quotes, so the program ends at the first blank.
    ASSERT_TRUE(
        wpx::registryImport("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.html]\n@=\"MachineHTML\"\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\MachineHTML\\shell\\open\\command]\n"
                            "@=\"C:\\\\Web\\\\web.exe %1\"\n",
                            error))
        << error;
    // The bare name is found through the folder argument.
    EXPECT_GT(find("page.html", "C:\\Docs"), 32);
    EXPECT_STREQ(result, "C:\\Web\\web.exe");
    // The machine's entry stays in place, so the new result shows that the user's classes win.
    // Here the program is quoted because its path has a blank; the result comes without quotes and
    // arguments.
    ASSERT_TRUE(wpx::registryImport("[HKEY_CURRENT_USER\\Software\\Classes\\.html]\n@=\"UserHTML\"\n"
                                    "[HKEY_CURRENT_USER\\Software\\Classes\\UserHTML\\shell\\open\\command]\n"
                                    "@=\"\\\"C:\\\\User Web\\\\web.exe\\\" -url \\\"%1\\\"\"\n",
                                    error))
        << error;
    EXPECT_GT(find("C:\\Docs\\page.html"), 32);
    EXPECT_STREQ(result, "C:\\User Web\\web.exe");
    EXPECT_EQ(find("C:\\Docs\\note.xyz"), SE_ERR_NOASSOC);
    installFixture(machine(), "C:\\Tools\\print.exe");
    // A program is its own answer and needs no association.
    EXPECT_GT(find("C:\\Tools\\print.exe"), 32);
    EXPECT_STREQ(result, "C:\\Tools\\print.exe");
}

} // namespace
