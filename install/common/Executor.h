// The process runner: starts a program with CreateProcessA, optionally hidden and with its standard
// output and error captured through a pipe, and waits for it (with a time-out, or dispatching the
// calling thread's messages). The static entry points never throw: they return the child's exit
// code, WAIT_TIMEOUT (258) after a time-out, the Windows error code when the child did not start,
// or ERROR_FUNCTION_FAILED (1627) after an internal error of the runner.
#pragma once

#include "Windows.h"

#include <stdexcept>
#include <string>

class Executor {
public:
    class ExecutorError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The path with blanks and tabs cut at both ends and one pair of outer quotes removed; the
    // command line starts as the quoted path. An empty path throws ExecutorError.
    explicit Executor(const std::string &applicationPath);
    ~Executor();
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    // Appends the arguments (trimmed) to the command line; arguments that already begin with the
    // application path, quoted or not, replace that path by the quoted one.
    void setArguments(const std::string &arguments);
    void setHidden(bool value) { hidden = value; }
    void setWaitForExit(bool value, DWORD timeout = INFINITE) {
        waitForExit = value;
        timeoutMs = timeout;
    }
    void setPumpMessages(bool value) { pumpMessages = value; }
    void setCapturePipe(bool value) { capturePipe = value; }

    // Starts the program and finishes as configured; the result value (see above).
    DWORD exec();
    // What the child wrote to the pipe (at most 1,023,999 bytes), read while waiting and after.
    std::string readFromPipe();

    const std::string &getCommandLine() const { return commandLine; }
    const std::string &getApplicationPath() const { return applicationPath; }
    bool isStarted() const { return started; }

    static DWORD ExecProcess(const std::string &path, const std::string &arguments, bool hidden,
                             bool *started = nullptr);
    // On time-out the child is terminated with exit code 1 and 258 returned.
    static DWORD ExecProcessWaitForFinish(const std::string &path, const std::string &arguments, bool hidden,
                                          DWORD timeoutMs, bool *started = nullptr);
    // Hidden, output and error captured, 1,000 ms; the pipe is read while the child runs, so a
    // talkative child is not stopped by a full pipe.
    static DWORD ExecProcessWithPipe(const std::string &path, const std::string &arguments,
                                     std::string &output, bool *started = nullptr);
    static DWORD ExecProcessWithAtlMessageLoop(const std::string &path, const std::string &arguments,
                                               bool hidden, bool *started = nullptr);
    // Opens a temporary shortcut to the program with the desktop user's shell (explorer.exe), so
    // that the program runs as the desktop user. The shortcut has a unique name in the user's own
    // temporary folder and is deleted afterwards. 0 when the shell started; 1627 when the shortcut
    // could not be made or the path is empty; else the error of starting the shell.
    static DWORD ExecProcessAsDesktopUser(const std::string &path, const std::string &arguments,
                                          bool *started = nullptr);

    // One command-line argument quoted so that the program's runtime library gives it back as it is;
    // without `always`, a word that needs no quotes is left bare.
    static std::string quoteArgument(const std::string &argument, bool always = false);

private:
    void startExecution();
    DWORD finishExecution();
    DWORD waitReadingPipe();
    DWORD waitPumpingMessages();
    void createPipe();
    // Reads what the pipe holds now into `captured`; false when a read failed.
    bool drainPipe();

    std::string applicationPath;
    std::string arguments; // kept empty
    std::string commandLine;
    LPSECURITY_ATTRIBUTES processAttributes = nullptr;
    LPSECURITY_ATTRIBUTES threadAttributes = nullptr;
    BOOL inheritHandles = FALSE;
    DWORD creationFlags = 0;
    LPVOID environment = nullptr;
    LPCSTR currentDirectory = nullptr;
    PROCESS_INFORMATION processInformation{};
    STARTUPINFOA startupInfo{};
    bool hidden = false;
    bool waitForExit = false;
    DWORD timeoutMs = INFINITE;
    bool pumpMessages = false;
    bool capturePipe = false;
    bool started = false;
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    std::string captured;
    bool pipeReadFailed = false;
    DWORD pipeReadError = 0;
};
