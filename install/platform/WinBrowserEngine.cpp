// The browser engine process and its DevTools pipe: start, commands and answers, events, and the
// end of the engine's whole process group.
#include "WinBrowserEngine.h"

#include "WinMachine.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wpx {
namespace {

// Real time, not the machine's clock: the engine is a program of the host.
constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kAnswerLimit = std::chrono::seconds(90);

// Process groups of the live engines, killed together at exit.
std::mutex &groupsLock() {
    static std::mutex m;
    return m;
}
std::set<int> &liveGroups() {
    static std::set<int> groups;
    return groups;
}

void registerGroup(int group) {
    static const bool hooked = [] {
        std::atexit(endBrowserEngines);
        return true;
    }();
    (void)hooked;
    std::lock_guard<std::mutex> guard(groupsLock());
    liveGroups().insert(group);
}

void forgetGroup(int group) {
    std::lock_guard<std::mutex> guard(groupsLock());
    liveGroups().erase(group);
}

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string engineFolder() {
    static std::atomic<unsigned> started{0};
    return machineDir() + "/state/engine/" + std::to_string(getpid()) + "-" + std::to_string(++started);
}

} // namespace

std::string BrowserEngine::defaultProgram() {
    for (const char *candidate : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return "/usr/bin/chromium";
}

BrowserEngine::BrowserEngine(const std::string &program, RequestFilter requestFilter)
    : filter(std::move(requestFilter)) {
    if (access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("the browser engine " + program +
                                 " is not installed (Debian package chromium)");
    profileDir = engineFolder();
    if (!makeHostDirs(profileDir, 0700))
        throw std::runtime_error("cannot make the browser engine's folder " + profileDir + ": " +
                                 std::strerror(errno));
    const std::string logPath = profileDir + ".log";

    std::vector<std::string> arguments = {
        program, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--user-data-dir=" + profileDir,
        "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
        "--disable-sync", "--disable-background-networking", "--disable-component-update",
        "--disable-breakpad", "--disable-dev-shm-usage", "--mute-audio", "--force-device-scale-factor=1",
        // Every page request is answered by the control; nothing
        // else of the engine's own may leave the machine.
        "--proxy-server=127.0.0.1:9", "about:blank"};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int toChild[2], fromChild[2], status[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make the browser engine's pipes: ") +
                                 std::strerror(errno));
    if (pipe2(fromChild, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw std::runtime_error(std::string("cannot make the browser engine's pipes: ") +
                                 std::strerror(error));
    }
    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    // A write to an engine that has just died must fail with EPIPE, not end this process.
    signal(SIGPIPE, SIG_IGN);

    pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (getppid() != parent)
            _exit(127);
        // Above the standard and pipe numbers first, so that neither end lands on the other.
        const int in = fcntl(toChild[0], F_DUPFD, 10);
        const int out = fcntl(fromChild[1], F_DUPFD, 10);
        if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0)
            _exit(127);
        if (nullFd >= 0)
            dup2(nullFd, 0);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execv(argv[0], argv.data());
        const int error = errno;
        ssize_t ignored = ::write(status[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int forkError = errno;
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::close(status[1]);
    if (logFd >= 0)
        ::close(logFd);
    if (nullFd >= 0)
        ::close(nullFd);
    commands = toChild[1];
    answers = fromChild[0];
    if (pid < 0) {
        ::close(status[0]);
        end();
        throw std::runtime_error(std::string("cannot start the browser engine: ") + std::strerror(forkError));
    }
    setpgid(pid, pid); // also here: the group exists before anyone kills it
    registerGroup(pid);
    int execError = 0;
    ssize_t got;
    do
        got = ::read(status[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    ::close(status[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        end();
        throw std::runtime_error("cannot start the browser engine " + program + ": " +
                                 std::strerror(execError));
    }

    reader = std::thread([this] { readLoop(); });
    try {
        Json target = callOn("", "Target.createTarget", {{"url", "about:blank"}}, nullptr);
        Json attached = callOn("", "Target.attachToTarget",
                               {{"targetId", target.at("targetId")}, {"flatten", true}}, nullptr);
        session = attached.at("sessionId").get<std::string>();
    } catch (const std::exception &e) {
        end();
        throw std::runtime_error(std::string("the browser engine did not start: ") + e.what() + " (see " +
                                 logPath + ")");
    }
}

BrowserEngine::~BrowserEngine() {
    end();
}

void BrowserEngine::end() {
    if (pid > 0) {
        killpg(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        forgetGroup(pid);
        pid = -1;
    }
    if (reader.joinable())
        reader.join();
    if (commands >= 0) {
        ::close(commands);
        commands = -1;
    }
    if (answers >= 0) {
        ::close(answers);
        answers = -1;
    }
    if (!profileDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(profileDir, ignored);
        profileDir.clear();
    }
}

void BrowserEngine::readLoop() {
    std::string pending;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(answers, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\0')) != std::string::npos) {
            Json message =
                Json::parse(pending.begin(), pending.begin() + static_cast<long>(end), nullptr, false);
            pending.erase(0, end + 1);
            if (message.is_discarded())
                continue;
            if (message.contains("id")) {
                std::lock_guard<std::mutex> guard(lock);
                const long id = message["id"].get<long>();
                if (dropped.erase(id) == 0)
                    replies[id] = std::move(message);
                changed.notify_all();
                continue;
            }
            if (message.value("method", "") == "Fetch.requestPaused" && filter &&
                filter(*this, message["params"]))
                continue;
            std::function<void()> signal;
            {
                std::lock_guard<std::mutex> guard(lock);
                events.push_back(std::move(message));
                if (!signalled) {
                    signalled = true;
                    signal = eventSignal;
                }
                changed.notify_all();
            }
            if (signal)
                signal();
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    ended = true;
    changed.notify_all();
}

long BrowserEngine::write(const std::string &target, const std::string &method, const Json &params,
                          bool dropAnswer) {
    std::lock_guard<std::mutex> guard(writeLock);
    const long id = ++nextId;
    if (dropAnswer) {
        std::lock_guard<std::mutex> queues(lock);
        dropped.insert(id);
    }
    Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
    if (!target.empty())
        message["sessionId"] = target;
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\0');
    if (commands < 0 || !writeAll(commands, text.data(), text.size()))
        return -1;
    return id;
}

BrowserEngine::Json BrowserEngine::callOn(const std::string &target, const std::string &method,
                                          const Json &params, const EventHandler &handler) {
    const long id = write(target, method, params, false);
    if (id < 0)
        throw std::runtime_error("the browser engine has ended (" + method + ")");
    const auto limit = std::chrono::steady_clock::now() + (session.empty() ? kStartLimit : kAnswerLimit);
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        auto reply = replies.find(id);
        if (reply != replies.end()) {
            Json message = std::move(reply->second);
            replies.erase(reply);
            if (message.contains("error"))
                throw std::runtime_error(method + ": " + message["error"].value("message", "error"));
            return message.value("result", Json::object());
        }
        if (handler && !events.empty()) {
            Json event = std::move(events.front());
            events.pop_front();
            guard.unlock();
            handler(event);
            guard.lock();
            continue;
        }
        if (ended)
            throw std::runtime_error("the browser engine has ended (" + method + ")");
        if (changed.wait_until(guard, limit) == std::cv_status::timeout)
            throw std::runtime_error("the browser engine did not answer " + method);
    }
}

BrowserEngine::Json BrowserEngine::call(const std::string &method, const Json &params,
                                        const EventHandler &handler) {
    return callOn(session, method, params, handler);
}

void BrowserEngine::send(const std::string &method, const Json &params) {
    write(session, method, params, true);
}

void BrowserEngine::drainEvents(const EventHandler &handler) {
    std::unique_lock<std::mutex> guard(lock);
    signalled = false;
    while (!events.empty()) {
        Json event = std::move(events.front());
        events.pop_front();
        guard.unlock();
        handler(event);
        guard.lock();
    }
}

void BrowserEngine::setEventSignal(std::function<void()> signal) {
    std::lock_guard<std::mutex> guard(lock);
    eventSignal = std::move(signal);
    signalled = false;
}

void endBrowserEngines() {
    std::lock_guard<std::mutex> guard(groupsLock());
    for (int group : liveGroups())
        killpg(group, SIGKILL);
    liveGroups().clear();
}

} // namespace wpx
