/*
 * Runs a program in a child process behind a pseudo-terminal and keeps what it prints in one
 * growing buffer. The waits read the master side in short slices and search that buffer from
 * `consumed` on, so text that one wait has matched cannot satisfy the next. Choosing looks the key
 * up in the buffer and writes it to the same descriptor. `finish` reaps the child and sets
 * `ended`, which tells the destructor to leave the pid alone.
 */
#include "TerminalSession.h"
#include "ChildCommand.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

TerminalSession::TerminalSession(const std::string &program, const std::vector<std::string> &arguments,
                                 const std::map<std::string, std::string> &variables, int columns) {
    // Built before the fork, so that the child has only execve left to do.
    ChildCommand command(program, arguments, variables);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(columns);
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(command.path(), command.argv(), command.envp());
        // Reached only when execve fails; `_exit` skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
}

TerminalSession::~TerminalSession() {
    // After `finish` the pid is already reaped and may belong to another process.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0)
        close(master);
}

bool TerminalSession::readSome(int timeoutMs) {
    pollfd ready{master, POLLIN, 0};
    const int count = poll(&ready, 1, timeoutMs);
    if (count <= 0)
        return count == 0 || errno == EINTR;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0)
        return got < 0 && errno == EINTR; // EIO: the program and its terminal are gone
    shown.append(buffer, static_cast<size_t>(got));
    return true;
}

bool TerminalSession::waitFor(const std::string &text, int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const size_t at = shown.find(text, consumed);
        if (at != std::string::npos) {
            consumed = at + text.size();
            return true;
        }
        // The buffer is searched before the deadline is checked, so text from the last read still
        // counts.
        if (std::chrono::steady_clock::now() > deadline || !readSome(200))
            return false;
    }
}

bool TerminalSession::awaitScreen(const std::string &caption) {
    return waitFor("== " + caption + " ==") && waitFor("> ");
}

std::string TerminalSession::keyFor(const std::string &label) const {
    const size_t screen = shown.rfind("\n== ");
    // The search starts at the last caption, so older screens cannot match. With "[2] Install",
    // label "Install" is found at "] Install", and the nearest "[" before it gives "2". The label
    // need only begin the text there, and the first match wins.
    const size_t at = shown.find("] " + label, screen == std::string::npos ? 0 : screen);
    const size_t open = at == std::string::npos ? std::string::npos : shown.rfind('[', at);
    return open == std::string::npos ? "" : shown.substr(open + 1, at - open - 1);
}

bool TerminalSession::choose(const std::string &label) {
    const std::string key = keyFor(label);
    if (key.empty())
        return false;
    type(key);
    return true;
}

void TerminalSession::type(const std::string &line) {
    const std::string keys = line + "\r";
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        return;
}

void TerminalSession::press(const std::string &keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        return;
}

void TerminalSession::pressCtrlC() {
    // The terminal turns this byte into SIGINT unless the program has switched that off.
    const char key = '\x03';
    if (write(master, &key, 1) != 1)
        return;
}

void TerminalSession::resize(int columns) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &size);
}

int TerminalSession::finish(int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        readSome(100); // keeps the terminal drained so the program never blocks on its output
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ended = true;
            return -1;
        }
    }
    ended = true;
    // What the program wrote last is still in the terminal.
    for (pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, 0) > 0 && readSome(0);) {
    }
    // A program ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void choose(TerminalSession &session, const std::string &caption, const std::string &label) {
    // ASSERT_TRUE returns from this helper only; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(session.awaitScreen(caption)) << "waiting for " << caption << ":\n" << session.output();
    ASSERT_TRUE(session.choose(label)) << "no choice \"" << label << "\" on the screen:\n"
                                       << session.output();
}

} // namespace e2e
