/*
 * Runs a program as a child process and collects its output, its error text and how it ended.
 * RunProgram feeds the input, then polls both output pipes until they close or the deadline
 * passes, and reaps the child last. The remaining functions serve the steps around it: two build
 * paths and command lines to run, two count lines in the text collected.
 */
#include "RunProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Setting -1 makes a second call harmless and tells the read loop that this stream has ended.
void CloseIfOpen(int &fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

ProgramResult RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
                         int timeoutSeconds, const std::string &input) {
    if (argv.empty())
        throw std::invalid_argument("RunProgram: empty argv");
    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec drops the pipe's original ends in the child, while the dup2 copies stay open.
    // Otherwise the child would hold the write end of its own input and never see it end.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    // These point into the strings above, which must not change before execve. All is built before
    // the fork, so the child allocates nothing for it.
    std::vector<char *> envp, args;
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto &s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        setpgid(0, 0); // own group, so a time-out can end the whole tree (mpiexec and its ranks)
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execve(args[0], args.data(), envp.data());
        std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
        // _exit skips the parent's exit handlers and buffers copied by the fork.
        _exit(127);
    }
    // Done in both processes, so the group exists whichever runs first.
    setpgid(pid, pid);
    // While the parent held a write end, the pipes would never report their end.
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    int inFd = inPipe[1];
    if (!input.empty()) {
        ssize_t ignored = write(inFd, input.data(), input.size());
        (void)ignored;
    }
    CloseIfOpen(inFd);

    ProgramResult result;
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string *sinks[2] = {&result.out, &result.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (fds[0] >= 0 || fds[1] >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            // A negative pid addresses the whole process group.
            kill(-pid, SIGKILL);
            break;
        }
        pollfd pfds[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                pfds[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        int ready = poll(pfds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int k = 0; k < n; ++k) {
            // A closed pipe can show up as POLLHUP alone; the read then gives 0 and closes it.
            if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = read(fds[which[k]], buffer, sizeof buffer);
            if (got > 0)
                sinks[which[k]]->append(buffer, static_cast<size_t>(got));
            else
                CloseIfOpen(fds[which[k]]);
        }
    }
    CloseIfOpen(fds[0]);
    CloseIfOpen(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a time-out the signal is normally SIGKILL, and exitCode keeps its initial value.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::string ProgramPath(const std::string &name) {
    return std::string(PROGRAM_DIR) + "/" + name;
}

std::vector<std::string> MpiexecArgv(int np, const std::string &name, const std::vector<std::string> &args) {
    std::vector<std::string> argv{MPIEXEC, "-n", std::to_string(np), ProgramPath(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int CountTimingLines(const std::string &text) {
    // Exactly six decimals and nothing else on the line: "0.123456" counts, "1.5" doesn't.
    static const std::regex line("^-?[0-9]+\\.[0-9]{6}$");
    std::istringstream in(text);
    std::string s;
    int count = 0;
    while (std::getline(in, s))
        if (std::regex_match(s, line))
            ++count;
    return count;
}

// Blank lines are skipped; other text gives -1, so 0 means no output but blank lines.
int CountMissingArgumentMessages(const std::string &out) {
    std::istringstream in(out);
    int messages = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == "ERROR! Not enough parameters to start.")
            ++messages;
        else if (!line.empty())
            return -1;
    }
    return messages;
}
