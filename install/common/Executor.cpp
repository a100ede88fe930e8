/*
 * Starts child processes and, as configured, waits for them, captures their output or keeps the
 * caller's messages flowing meanwhile. The static entry points each build an Executor, set its
 * options and call exec inside guarded, which turns exceptions into an error code. exec runs
 * startExecution and then finishExecution, so options must be set before it. Output gathers in
 * captured while the child runs, and readFromPipe, called after exec, adds what is left and
 * returns it.
 */
#include "common/Executor.h"
#include "common/FileUtils.h"
#include "common/Logger.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <algorithm>
#include <vector>

namespace {

// The most the pipe's output may hold (the rest of a larger output is read and dropped).
constexpr size_t outputLimit = 1023999;
// How often a waiting runner empties the pipe.
constexpr DWORD pipeSliceMs = 5;

std::string failedWith(const std::string &what, DWORD code) {
    return tstrings::format("%s failed with %s", what.c_str(), formatSystemError(code).c_str());
}

void logError(const char *function, const std::string &text) {
    WPX_LOG(Logger::ERROR_LEVEL, function, text);
}

void logInfo(const char *function, const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, function, text);
}

// The handle becomes null, so closing it again, as the destructor may, does nothing.
void closeIfSet(HANDLE &handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

void setStarted(bool *out, bool value) {
    if (out != nullptr)
        *out = value;
}

// Runs one entry point's body; an ExecutorError (or any other exception) becomes 1627.
template <class Body> DWORD guarded(const char *name, Body body) {
    try {
        return body();
    } catch (const Executor::ExecutorError &e) {
        logError("Executor", std::string("ExecutorError in Executor::") + name + " " + e.what());
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("Executor::guarded"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("Executor::guarded"));
    }
    return ERROR_FUNCTION_FAILED;
}

// Writes the shortcut to target with the arguments at shortcutPath; false after logging why not.
bool createShortcut(const std::string &shortcutPath, const std::string &target,
                    const std::string &arguments) {
    const char *site = "Executor::ExecProcessAsDesktopUser";
    CoInitialize(nullptr);
    bool made = false;
    IShellLinkA *link = nullptr;
    IPersistFile *file = nullptr;
    // Each step runs only when the one before it succeeded. The first failure logs its line and
    // falls through to the clean-up with made still false.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link)))) {
        logError(site, "CreateShortCutItem() - pOrvikShortCutItem.CoCreateInstance call failed");
    } else if (FAILED(link->SetPath(target.c_str()))) {
        logError(site, failedWith("ExecProcessAsDesktopUser: pOrvikShortCutItem->SetPath(" + target +
                                      ") call failed",
                                  GetLastError()));
    } else if (FAILED(link->SetArguments(arguments.c_str()))) {
        logError(site, failedWith("ExecProcessAsDesktopUser: pOrvikShortCutItem->SetArguments(" + arguments +
                                      ") call failed",
                                  GetLastError()));
    } else if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        logError(site, "CreateShortCutItem() - pOrvikShortCutItem->QueryInterface call failed");
    } else if (FAILED(file->Save(tstrings::ansiToWide(shortcutPath).c_str(), TRUE))) {
        logError(site, "CreateShortCutItem() - pOrvikShortCutItemFile->Save call failed");
    } else {
        made = true;
    }
    // A pointer is non-null only when its interface was obtained. Both are released before
    // CoUninitialize, after which they must not be used.
    if (file != nullptr)
        file->Release();
    if (link != nullptr)
        link->Release();
    CoUninitialize();
    return made;
}

} // namespace

// Keeps the path in two forms: bare in applicationPath for CreateProcessA, and quoted in
// commandLine so that a path with spaces stays one argument. Given quotes are removed first, so a
// quoted and a bare path end up the same. An empty pair of quotes counts as an empty path and
// throws.
Executor::Executor(const std::string &applicationPath) {
    std::string path = tstrings::trim(applicationPath, " \t");
    // The length test keeps a single quote character from serving as both the first and the last.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    if (path.empty()) {
        logError("Executor::Executor", "Executor: applicationPath is empty");
        throw ExecutorError("applicationPath is empty");
    }
    this->applicationPath = path;
    commandLine = "\"" + path + "\"";
}

Executor::~Executor() {
    closeIfSet(pipeRead);
    closeIfSet(pipeWrite);
}

// The text may repeat the program path. With C:\x.exe as the path, "C:\x.exe /s" adds only " /s"
// to the quoted path, and "/s" is appended after a space. A text that starts with the quoted path
// replaces the whole command line, including arguments set earlier. The path comparison is
// case-sensitive.
void Executor::setArguments(const std::string &text) {
    std::string trimmed = tstrings::trim(text, " \t");
    if (trimmed.empty())
        return;
    if (trimmed.compare(0, applicationPath.size(), applicationPath) == 0)
        commandLine += trimmed.substr(applicationPath.size());
    else if (trimmed.find(applicationPath) == 1 && trimmed[0] == '"')
        commandLine = trimmed;
    else
        commandLine += " " + trimmed;
}

std::string Executor::quoteArgument(const std::string &argument, bool always) {
    if (!always && !argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            // Held back until the next character shows whether the run stands before a quote.
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay single.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\'); // they stand before the closing quote
    return out + "\"";
}

// Gives the child one write end for both its output and its error text, so the two arrive mixed in
// the order written. On failure the handles stay null and the child still starts, without capture.
void Executor::createPipe() {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&pipeRead, &pipeWrite, &attributes, 0)) {
        pipeRead = pipeWrite = nullptr;
        logInfo("Executor::startExecution", "Create pipe FAILURE");
        return;
    }
    startupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startupInfo.hStdOutput = pipeWrite;
    startupInfo.hStdError = pipeWrite;
    // The attributes above made both ends inheritable. The child needs only the write end, so the
    // read end is kept out of it.
    SetHandleInformation(pipeRead, HANDLE_FLAG_INHERIT, 0);
    // Without this the child would not receive the write end named in startupInfo.
    inheritHandles = TRUE;
    logInfo("Executor::startExecution", "Create pipe SUCCESS");
}

void Executor::startExecution() {
    logInfo("Executor::startExecution", "Executor.exec(): " + commandLine);
    // Reset first, because the hidden and pipe settings below add their flags to it.
    startupInfo = STARTUPINFOA{};
    startupInfo.cb = sizeof startupInfo;
    processInformation = PROCESS_INFORMATION{};
    if (hidden) {
        // wShowWindow is ignored unless this flag is set.
        startupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startupInfo.wShowWindow = SW_HIDE;
        creationFlags |= CREATE_NO_WINDOW;
    }
    if (capturePipe)
        createPipe();
    // CreateProcessA takes a non-const command line, so it gets a writable copy with its own final
    // zero.
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    // The program is named separately, so Windows does not have to work out from the command line
    // where its path ends.
    started = CreateProcessA(applicationPath.c_str(), buffer.data(), processAttributes, threadAttributes,
                             inheritHandles, creationFlags, environment, currentDirectory, &startupInfo,
                             &processInformation) != FALSE;
}

// The result is either the error that kept the child from starting or what finishExecution
// returns. The two can have the same value; isStarted tells them apart.
DWORD Executor::exec() {
    startExecution();
    if (!started) {
        // Read before the logging, which may change it.
        DWORD code = GetLastError();
        logError("Executor::exec", failedWith("Executor.exec(): CreateProcess", code));
        return code;
    }
    return finishExecution();
}

// Moves what is waiting in the pipe to captured without blocking. False means only that a read
// failed; having no pipe, or a failed peek, counts as success.
bool Executor::drainPipe() {
    if (pipeRead == nullptr)
        return true;
    DWORD waiting = 0;
    // This object holds its own write end until it is destroyed, so ReadFile on an empty pipe
    // would wait rather than report the end. Peeking first limits each read to bytes already
    // there.
    while (PeekNamedPipe(pipeRead, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        std::vector<char> chunk(std::min<DWORD>(waiting, 65536));
        DWORD got = 0;
        if (!ReadFile(pipeRead, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            // Recorded rather than thrown, so that finishExecution still closes the process
            // handles; readFromPipe raises it later.
            pipeReadFailed = true;
            pipeReadError = GetLastError();
            return false;
        }
        if (got == 0)
            break;
        // With 1023990 bytes held and 100 read, room is 9: nine bytes are kept and 91 dropped. The
        // inner min keeps the subtraction from wrapping.
        size_t room = outputLimit - std::min(outputLimit, captured.size());
        captured.append(chunk.data(), std::min<size_t>(room, got));
    }
    return true;
}

// A pipe has a limited buffer, and a child that fills it blocks in its write and never exits. The
// wait is therefore cut into short slices with the pipe emptied after each.
DWORD Executor::waitReadingPipe() {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD slice = pipeSliceMs;
        if (timeoutMs != INFINITE) {
            ULONGLONG elapsed = GetTickCount64() - start;
            // The time is up, but the child may have ended since the last slice; a zero wait gives
            // WAIT_OBJECT_0 in that case and WAIT_TIMEOUT otherwise.
            if (elapsed >= timeoutMs)
                return WaitForSingleObject(processInformation.hProcess, 0);
            // The last slice is shortened to fit the limit: at 998 of 1000 ms it is 2 ms.
            slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, timeoutMs - elapsed));
        }
        DWORD result = WaitForSingleObject(processInformation.hProcess, slice);
        // The pipe is emptied before the result is looked at, so text written just before the
        // child ended is still collected.
        if (!drainPipe() || result != WAIT_TIMEOUT)
            return result;
    }
}

// Waits without a time limit while handling this thread's messages, so its windows keep
// responding.
DWORD Executor::waitPumpingMessages() {
    HANDLE process = processInformation.hProcess;
    for (;;) {
        // MWMO_INPUTAVAILABLE also wakes the wait for input that was seen earlier but left in the
        // queue; without it such messages could sit there until new ones arrive.
        DWORD result = MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // With one handle, WAIT_OBJECT_0 is the process and WAIT_OBJECT_0 + 1 means messages;
        // anything else is a failure and ends the wait too.
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            // The message goes out through the call that matches the window's character set, so
            // that its text is not misread.
            if (IsWindowUnicode(msg.hwnd))
                DispatchMessageW(&msg);
            else
                DispatchMessageA(&msg);
            // Tested after each message, so a steady stream of them cannot hold the loop long
            // after the child has ended.
            if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
                return WAIT_OBJECT_0;
        }
    }
}

// Waits as configured, then closes the process handles. waitForExit takes precedence over
// pumpMessages. With neither set the result is 0 at once and the child keeps running, since
// closing its handles does not end it.
DWORD Executor::finishExecution() {
    const char *site = "Executor::finishExecution";
    if (processInformation.hProcess == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        logError(site, failedWith("Executor.finishExecution()", code));
        return code;
    }
    DWORD result = 0;
    bool waited = false;
    DWORD waitResult = WAIT_OBJECT_0;
    if (waitForExit) {
        // If the pipe could not be created there is nothing to empty, and a plain wait serves.
        waitResult = capturePipe && pipeRead != nullptr
                         ? waitReadingPipe()
                         : WaitForSingleObject(processInformation.hProcess, timeoutMs);
        logInfo(site, "Executor.finishExecution(): WaitForSingleObject exited with code " +
                          std::to_string(waitResult));
        waited = true;
    } else if (pumpMessages) {
        waitResult = waitPumpingMessages();
        waited = true;
    }
    if (waited && waitResult == WAIT_TIMEOUT) {
        logInfo(site, "Executor.finishExecution(): The timeout is elapsed. Terminating Process.");
        TerminateProcess(processInformation.hProcess, 1);
        // The child is ended with exit code 1, but the caller gets WAIT_TIMEOUT (258), which marks
        // the run as cut short.
        result = WAIT_TIMEOUT;
    } else if (waited) {
        if (!GetExitCodeProcess(processInformation.hProcess, &result)) {
            result = GetLastError();
            logError(site, failedWith("Executor.finishExecution(): GetExitCodeProcess()", result));
        }
        logInfo(site, "Executor.finishExecution(): ExitCode = " + std::to_string(result));
        // The child's own exit code says what failed; this thread's last error has nothing to do with it.
        if (result != 0)
            logError(site, failedWith("Executor.finishExecution(): Process execution ", result));
    }
    closeIfSet(processInformation.hProcess);
    closeIfSet(processInformation.hThread);
    return result;
}

// Returns what was captured during the wait plus what is still in the pipe. captured is not
// cleared, so a second call gives the same text again.
std::string Executor::readFromPipe() {
    const char *site = "Executor::readFromPipe";
    logInfo(site, "Reading from pipe");
    DWORD waiting = 0;
    if (pipeRead != nullptr && !pipeReadFailed)
        PeekNamedPipe(pipeRead, nullptr, 0, nullptr, &waiting, nullptr);
    if (captured.empty() && waiting == 0 && !pipeReadFailed) {
        logInfo(site, "Pipe is empty.");
        return std::string();
    }
    drainPipe();
    // The failure may date from the wait rather than from the call above. It throws even when some
    // text was captured.
    if (pipeReadFailed) {
        logError(site, failedWith("readFromPipe:ReadFile", pipeReadError));
        throw ExecutorError("readFromPipe:ReadFile failed");
    }
    if (captured.empty())
        logInfo(site, "return empty string");
    return captured;
}

// Does not wait: 0 means that the child was started and says nothing about how it ended.
DWORD Executor::ExecProcess(const std::string &path, const std::string &arguments, bool hidden,
                            bool *started) {
    // Cleared before anything can throw, so an empty path leaves it false.
    setStarted(started, false);
    return guarded("ExecProcess", [&]() -> DWORD {
        Executor executor(path);
        executor.setArguments(arguments);
        executor.setHidden(hidden);
        DWORD result = executor.exec();
        setStarted(started, executor.isStarted());
        return result;
    });
}

DWORD Executor::ExecProcessWaitForFinish(const std::string &path, const std::string &arguments, bool hidden,
                                         DWORD timeoutMs, bool *started) {
    setStarted(started, false);
    return guarded("ExecProcessWaitForFinish", [&]() -> DWORD {
        Executor executor(path);
        executor.setArguments(arguments);
        executor.setHidden(hidden);
        executor.setWaitForExit(true, timeoutMs);
        DWORD result = executor.exec();
        setStarted(started, executor.isStarted());
        return result;
    });
}

// Gives the child one second. A slower one is terminated and yields WAIT_TIMEOUT, with the output
// it had written by then still returned.
DWORD Executor::ExecProcessWithPipe(const std::string &path, const std::string &arguments,
                                    std::string &output, bool *started) {
    setStarted(started, false);
    output.clear();
    return guarded("ExecProcessWithPipe", [&]() -> DWORD {
        Executor executor(path);
        executor.setArguments(arguments);
        executor.setHidden(true);
        executor.setCapturePipe(true);
        executor.setWaitForExit(true, 1000);
        DWORD result = executor.exec();
        // Set before the output is read, so if readFromPipe throws the caller gets 1627 with
        // started already true.
        setStarted(started, executor.isStarted());
        if (!executor.isStarted())
            return result;
        if (result != 0)
            logError("Executor::ExecProcessWithPipe", failedWith("ExecProcessWithPipe", result));
        output = executor.readFromPipe();
        logInfo("Executor::ExecProcessWithPipe", "ExecProcessWithPipe: output = " + output);
        return result;
    });
}

// The wait has no limit, so this returns only when the child ends or the wait itself fails.
DWORD Executor::ExecProcessWithAtlMessageLoop(const std::string &path, const std::string &arguments,
                                              bool hidden, bool *started) {
    setStarted(started, false);
    return guarded("ExecProcessWithAtlMessageLoop", [&]() -> DWORD {
        Executor executor(path);
        executor.setArguments(arguments);
        executor.setHidden(hidden);
        executor.setPumpMessages(true);
        DWORD result = executor.exec();
        setStarted(started, executor.isStarted());
        return result;
    });
}

// Has explorer.exe open a temporary shortcut to the target instead of starting the target itself.
// A result of 0 means only that explorer.exe was started; neither the target's start nor its exit
// code is known here.
DWORD Executor::ExecProcessAsDesktopUser(const std::string &path, const std::string &arguments,
                                         bool *started) {
    const char *site = "Executor::ExecProcessAsDesktopUser";
    WPX_TRACE_SCOPE(site, "Executor::ExecProcessAsDesktopUser");
    setStarted(started, false);
    std::string target = tstrings::trim(path, " \t");
    if (target.empty()) {
        logError(site, "ExecProcessAsDesktopUser: appPath is empty");
        return ERROR_FUNCTION_FAILED;
    }
    return guarded("ExecProcessAsDesktopUser", [&]() -> DWORD {
        // The space at the end of the file name is trimmed by Executor's constructor.
        std::string shell = SysInfo::isWow64() ? joinPath(SysInfo::getSystem32Dir(), "explorer.exe ")
                                               : joinPath(SysInfo::getWindowsDir(), "explorer.exe ");
        // A unique shortcut in the user's own temporary folder: no other user can place or replace it.
        std::string shortcut;
        // A failure here leaves shortcut empty, which the test below treats like a shortcut that
        // could not be written.
        try {
            std::string folder = SysInfo::getTempDir();
            if (!folder.empty())
                shortcut = createUniqueFile(folder, "orviktmp", "lnk");
        } catch (const std::runtime_error &e) {
            logError(site, std::string("ExecProcessAsDesktopUser: ") + e.what());
        }
        if (shortcut.empty() || !createShortcut(shortcut, target, arguments)) {
            // The thread's last error may be 0 here: report the runner's own failure instead.
            logError(site, failedWith("ExecProcessAsDesktopUser failed to create temporary shortcut",
                                      GetLastError()));
            // The unique file already exists when only the writing of the shortcut failed, so it
            // is removed here.
            if (!shortcut.empty())
                FileUtils::tryDeleteFile(shortcut);
            return static_cast<DWORD>(ERROR_FUNCTION_FAILED);
        }
        DWORD result = 0;
        {
            Executor executor(shell);
            executor.setArguments(quoteArgument(shortcut));
            // The shortcut is deleted right after this block, so explorer.exe must have finished
            // with its command line first.
            executor.setWaitForExit(true, INFINITE);
            result = executor.exec();
            setStarted(started, executor.isStarted());
            // The exit code of explorer.exe does not describe the target, so it is replaced by 0.
            if (executor.isStarted()) {
                result = 0;
            } else {
                logError(site, failedWith("ExecProcessAsDesktopUser: Executor.exec()", result));
            }
        }
        FileUtils::tryDeleteFile(shortcut);
        return result;
    });
}
