// Child processes on posix_spawn, each watched by a thread that waits for its end without reaping
// it first, so that TerminateProcess never signals a process id the host has given to another.
#include "WinProcess.h"
#include "WinHost.h"

#include "WinDisplay.h"
#include "WinError.h"
#include "WinFile.h"
#include "WinMachine.h"
#include "WinProcessEnd.h"
#include "WinState.h"
#include "WinSystem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

const char exitCodeVariable[] = "WPX_EXITCODE_FILE";

using wpx::failWith;

// A process that a handle can end: a child started here or another host process.
class ProcessTarget {
public:
    virtual ~ProcessTarget() = default;
    // FALSE with the last error set when it cannot be ended.
    virtual BOOL terminate(UINT exitCode) = 0;
};

class ProcessObject : public wpx::SignalObject, public ProcessTarget {
public:
    ProcessObject(pid_t pid, std::string exitFile) : pid(pid), exitFile(std::move(exitFile)) {}

    BOOL terminate(UINT exitCode) override {
        std::lock_guard<std::mutex> guard(hostLock);
        if (reaped || isSignalled())
            return failWith(ERROR_ACCESS_DENIED);
        if (wpx::host().kill(pid, SIGKILL) != 0)
            return failWith(wpx::errnoToWinError(errno));
        terminated = true;
        terminateCode = exitCode;
        return TRUE;
    }

    const pid_t pid;
    const std::string exitFile;
    std::mutex hostLock; // guards reaped, terminated and terminateCode
    bool reaped = false;
    bool terminated = false;
    DWORD terminateCode = 0;
};

// The children started here, by process id, while a handle keeps their object: as on Windows, the
// id names the child, ended or not, until its last handle is closed (or a new child gets the id).
std::mutex childrenLock;
std::map<pid_t, std::weak_ptr<ProcessObject>> children;

void addChild(const std::shared_ptr<ProcessObject> &process) {
    std::lock_guard<std::mutex> guard(childrenLock);
    std::erase_if(children, [](const auto &entry) { return entry.second.expired(); });
    children[process->pid] = process;
}

std::shared_ptr<ProcessObject> findChild(pid_t pid) {
    std::lock_guard<std::mutex> guard(childrenLock);
    auto found = children.find(pid);
    return found == children.end() ? nullptr : found->second.lock();
}

// Another host process, held by a process descriptor: it names that one process even after its id
// is given to another, and it becomes readable when the process ends.
class HostProcessObject : public wpx::WaitableObject, public ProcessTarget {
public:
    HostProcessObject(pid_t pid, int descriptor) : pid(pid), descriptor(descriptor) {}
    ~HostProcessObject() override { wpx::host().close(descriptor); }

    bool tryAcquire(bool &) override { return ended(); }

    BOOL terminate(UINT exitCode) override {
        if (ended())
            return failWith(ERROR_ACCESS_DENIED);
        if (pid == getpid())
            ExitProcess(exitCode);
        if (wpx::host().pidfd_send_signal(descriptor, SIGKILL) != 0)
            return failWith(errno == EPERM ? ERROR_ACCESS_DENIED : wpx::errnoToWinError(errno));
        return TRUE;
    }

private:
    bool ended() const {
        pollfd entry{descriptor, POLLIN, 0};
        return wpx::host().poll(&entry, 1, 0) > 0;
    }

    const pid_t pid;
    const int descriptor;
};

// What a handle from OpenProcess may do with its process; `process` keeps the target alive.
class ProcessRights {
public:
    ProcessRights(std::shared_ptr<wpx::WaitableObject> process, ProcessTarget &target, DWORD access)
        : process(std::move(process)), target(target), access(access) {}
    virtual ~ProcessRights() = default;

    const std::shared_ptr<wpx::WaitableObject> process;
    ProcessTarget &target;
    const DWORD access;
};

// Opened without SYNCHRONIZE: no wait accepts it.
class OpenedProcess : public wpx::KernelObject, public ProcessRights {
public:
    using ProcessRights::ProcessRights;
};

// Opened with SYNCHRONIZE: a wait on it waits for the process.
class WaitableOpenedProcess : public wpx::WaitableObject, public ProcessRights {
public:
    using ProcessRights::ProcessRights;
    bool tryAcquire(bool &abandoned) override { return process->tryAcquire(abandoned); }
};

// The process behind an id that is not a child of ours; null with the last error set.
std::shared_ptr<HostProcessObject> openHostProcess(pid_t pid, bool terminate) {
    int descriptor = wpx::host().pidfd_open(pid, 0);
    if (descriptor < 0) {
        SetLastError(errno == ESRCH || errno == EINVAL ? ERROR_INVALID_PARAMETER
                                                       : wpx::errnoToWinError(errno));
        return nullptr;
    }
    auto process = std::make_shared<HostProcessObject>(pid, descriptor);
    // Signal 0 only tests the permission to end it.
    if (terminate && wpx::host().pidfd_send_signal(descriptor, 0) != 0 && errno == EPERM) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return process;
}

// The full code the child wrote, when its low 8 bits match what the host reported.
bool readExitFile(const std::string &path, int hostStatus, DWORD &code) {
    if (path.empty())
        return false;
    FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    unsigned long value = 0;
    bool ok = std::fscanf(file, "%lu", &value) == 1 && value <= 0xFFFFFFFFul &&
              static_cast<int>(value & 0xFF) == hostStatus;
    std::fclose(file);
    if (ok)
        code = static_cast<DWORD>(value);
    return ok;
}

void watch(std::shared_ptr<ProcessObject> process) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    DWORD code = 1;
    {
        std::lock_guard<std::mutex> guard(process->hostLock);
        int status = 0;
        pid_t got;
        while ((got = wpx::host().waitpid(process->pid, &status, 0)) < 0 && errno == EINTR) {
        }
        process->reaped = true;
        if (got == process->pid && WIFEXITED(status)) {
            code = static_cast<DWORD>(WEXITSTATUS(status));
            readExitFile(process->exitFile, WEXITSTATUS(status), code);
        } else if (got == process->pid && WIFSIGNALED(status)) {
            code = process->terminated ? process->terminateCode : 128u + static_cast<DWORD>(WTERMSIG(status));
        }
    }
    if (!process->exitFile.empty())
        wpx::host().unlink(process->exitFile.c_str());
    process->signal(code);
}

// A new empty file, private to the user, in which the child leaves its exit code ("" when none
// can be made: the child's code is then its low 8 bits).
std::string makeExitFile() {
    static std::atomic<unsigned> counter{0};
    std::string folder = wpx::machine()->stateFolder() + "/processes";
    if (!wpx::makeHostDirs(folder, 0700))
        return std::string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/exit-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        int fd = wpx::host().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            wpx::host().close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

// The parent's environment with the child's own machine, exit code file and command line. The
// command line travels whole, as the creator wrote it, for programs that read it by rules of their
// own (GetCommandLineA, WinCmdLine.h).
std::vector<std::string> childEnvironment(const std::string &exitFile, const std::string &commandLine) {
    std::vector<std::string> entries;
    const std::string commandLinePrefix = std::string(wpx::kCommandLineVariable) + "=";
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "WPX_EXITCODE_FILE=", 18) != 0 &&
            std::strncmp(*entry, "WPX_MACHINE=", 12) != 0 &&
            std::strncmp(*entry, commandLinePrefix.c_str(), commandLinePrefix.size()) != 0)
            entries.emplace_back(*entry);
    }
    entries.push_back("WPX_MACHINE=" + wpx::machineDir());
    if (!exitFile.empty())
        entries.push_back(std::string(exitCodeVariable) + "=" + exitFile);
    if (!commandLine.empty())
        entries.push_back(commandLinePrefix + commandLine);
    return entries;
}

std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> out;
    for (auto &text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The error for a program path that cannot be started, or ERROR_SUCCESS.
DWORD checkProgram(const std::string &hostPath) {
    struct stat st;
    if (wpx::host().stat(hostPath.c_str(), &st) != 0) {
        size_t cut = hostPath.find_last_of('/');
        std::string folder = cut == std::string::npos ? "." : hostPath.substr(0, cut);
        struct stat dir;
        return wpx::host().stat(folder.c_str(), &dir) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    if (S_ISDIR(st.st_mode) || wpx::host().access(hostPath.c_str(), X_OK) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

DWORD spawnError(int err) {
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return wpx::errnoToWinError(err);
    }
}

// Adds the start-up record's standard handles to the spawn actions; false with the error set when
// one of them is not a file or pipe handle.
bool addStandardHandles(posix_spawn_file_actions_t &actions, const STARTUPINFOA &startup) {
    HANDLE handles[3] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    for (int target = 0; target < 3; ++target) {
        HANDLE handle = handles[target];
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0);
            continue;
        }
        int fd = wpx::fileDescriptor(handle);
        if (fd < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
    return true;
}

enum class SplitRules { RuntimeLibrary, Shell };

bool isCommandLineBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program, the first word; `i` moves past it. Its backslashes are plain. The runtime library lets
// quotes group parts of it up to a blank outside them; the shell ends it at the quote that closes
// a leading one.
std::string splitProgram(const std::string &commandLine, size_t &i, SplitRules rules) {
    const size_t n = commandLine.size();
    std::string program;
    if (rules == SplitRules::Shell && i < n && commandLine[i] == '"') {
        size_t close = commandLine.find('"', i + 1);
        program = commandLine.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        i = close == std::string::npos ? n : close + 1;
        return program;
    }
    bool quoted = false;
    for (; i < n && (quoted || !isCommandLineBlank(commandLine[i])); ++i) {
        if (commandLine[i] == '"' && rules == SplitRules::RuntimeLibrary)
            quoted = !quoted;
        else
            program += commandLine[i];
    }
    return program;
}

std::vector<std::string> splitWords(const std::string &commandLine, SplitRules rules) {
    std::vector<std::string> words;
    size_t i = 0, n = commandLine.size();
    auto isBlank = isCommandLineBlank;
    words.push_back(splitProgram(commandLine, i, rules));
    for (;;) {
        while (i < n && isBlank(commandLine[i]))
            ++i;
        if (i >= n)
            break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(commandLine[i]))) {
            char c = commandLine[i];
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && commandLine[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    // The shell's "" also ends the quoted part; the runtime library's keeps it open.
                    word += '"';
                    i += 2;
                    if (rules == SplitRules::Shell)
                        quoted = false;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += c;
                ++i;
            }
        }
        words.push_back(word);
    }
    return words;
}

} // namespace

namespace wpx {

std::vector<std::string> splitCommandLine(const std::string &commandLine) {
    return splitWords(commandLine, SplitRules::RuntimeLibrary);
}

std::vector<std::string> splitShellCommandLine(const std::string &commandLine) {
    return splitWords(commandLine, SplitRules::Shell);
}

std::string quoteArgument(const std::string &argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they are plain.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\'); // the closing quote follows
    out += '"';
    return out;
}

} // namespace wpx

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    if (lpStartupInfo == nullptr || lpProcessInformation == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (lpEnvironment != nullptr || lpCurrentDirectory != nullptr || (dwCreationFlags & CREATE_SUSPENDED))
        return failWith(ERROR_NOT_SUPPORTED);
    std::string commandLine = lpCommandLine ? lpCommandLine : "";
    std::vector<std::string> words;
    if (!commandLine.empty())
        words = wpx::splitCommandLine(commandLine);
    std::string program = lpApplicationName ? lpApplicationName : (words.empty() ? "" : words[0]);
    if (program.empty())
        return failWith(lpApplicationName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    if (words.empty())
        words.push_back(program);
    std::string hostPath;
    if (!wpx::toHostPath(program, hostPath, wpx::PathUse::Read))
        return FALSE;
    if (DWORD code = checkProgram(hostPath); code != ERROR_SUCCESS)
        return failWith(code);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if ((lpStartupInfo->dwFlags & STARTF_USESTDHANDLES) && bInheritHandles &&
        !addStandardHandles(actions, *lpStartupInfo)) {
        posix_spawn_file_actions_destroy(&actions);
        return FALSE;
    }
    // Nothing but the standard handles crosses: no descriptor (and no lock held through one) leaks.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A display where Ctrl-C is a window's close command keeps the children out of the terminal's
    // foreground, in a process group of their own.
    if (wpx::display().childNeedsOwnProcessGroup()) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::string exitFile = makeExitFile();
    std::vector<std::string> environment = childEnvironment(exitFile, commandLine);
    std::vector<char *> argv = pointers(words), envp = pointers(environment);
    pid_t pid = 0;
    int err =
        wpx::host().posix_spawn(&pid, hostPath.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        if (!exitFile.empty())
            wpx::host().unlink(exitFile.c_str());
        return failWith(spawnError(err));
    }

    auto process = std::make_shared<ProcessObject>(pid, exitFile);
    addChild(process);
    std::thread(watch, process).detach();
    lpProcessInformation->hProcess = wpx::newHandle(process);
    lpProcessInformation->hThread = wpx::newHandle(process);
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
    if (dwDesiredAccess & ~(SYNCHRONIZE | PROCESS_TERMINATE)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (dwProcessId == 0 || dwProcessId > static_cast<DWORD>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const pid_t pid = static_cast<pid_t>(dwProcessId);
    std::shared_ptr<wpx::WaitableObject> process;
    ProcessTarget *target = nullptr;
    if (auto child = findChild(pid)) {
        target = child.get();
        process = std::move(child);
    } else if (auto host = openHostProcess(pid, (dwDesiredAccess & PROCESS_TERMINATE) != 0)) {
        target = host.get();
        process = std::move(host);
    } else {
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    if (dwDesiredAccess & SYNCHRONIZE)
        return wpx::newHandle(std::make_shared<WaitableOpenedProcess>(process, *target, dwDesiredAccess));
    return wpx::newHandle(std::make_shared<OpenedProcess>(process, *target, dwDesiredAccess));
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    if (lpExitCode == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (hProcess == GetCurrentProcess()) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = wpx::handleObject(hProcess);
    if (dynamic_cast<ProcessRights *>(object.get()) != nullptr)
        return failWith(ERROR_ACCESS_DENIED);
    auto process = std::dynamic_pointer_cast<ProcessObject>(object);
    if (!process)
        return failWith(ERROR_INVALID_HANDLE);
    *lpExitCode = process->exitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    if (hProcess == GetCurrentProcess())
        ExitProcess(uExitCode);
    auto object = wpx::handleObject(hProcess);
    // A handle from CreateProcessA holds every right.
    ProcessTarget *target = dynamic_cast<ProcessObject *>(object.get());
    if (auto *rights = dynamic_cast<ProcessRights *>(object.get())) {
        if (!(rights->access & PROCESS_TERMINATE))
            return failWith(ERROR_ACCESS_DENIED);
        target = &rights->target;
    }
    if (target == nullptr)
        return failWith(ERROR_INVALID_HANDLE);
    return target->terminate(uExitCode);
}

void ExitProcess(UINT uExitCode) {
    // The parts of the machine end theirs: no engine of a page outlives the program, and the person
    // sees on the terminal display how the run ended.
    wpx::runProcessEndHooks(uExitCode);
    if (const char *path = std::getenv(exitCodeVariable); path != nullptr && path[0] != '\0') {
        // Only the file the parent made is written; a missing one is not created.
        int fd = wpx::host().open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd >= 0) {
            std::string text = std::to_string(uExitCode);
            ssize_t ignored = wpx::host().write(fd, text.data(), text.size());
            (void)ignored;
            wpx::host().close(fd);
        }
    }
    wpx::deleteOnCloseFilesAtProcessEnd();
    std::fflush(nullptr);
    _exit(static_cast<int>(uExitCode & 0xFF));
}
