// The browser engine process and its DevTools pipe: start, pages, commands and answers, events, the
// checks on what the engine sends, and the end of the engine's whole process group.
#include "WinBrowserEngine.h"
#include "WinHost.h"

#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinProcessEnd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wpx {
namespace {

// Real time, not the machine's clock: the engine is a program of the host.
std::atomic<std::chrono::milliseconds::rep> answerLimit{90000};

// The longest message the engine may send. The largest one this side asks for is a screenshot of
// the page, a PNG in base64: the page is at most as large as the machine's screen (1024 x 768), so
// even stored without compression (4 bytes a pixel and a filter byte a row) its text is about
// 4.2 MB; the other answers (script values, the page's description) are far smaller. 64 MiB leaves
// ample room above that, and still stops an engine that sends without end long before it harms
// the installer.
constexpr size_t kMessageLimit = size_t(64) << 20;

// Process groups of the live engines with their profile folders, killed together at exit.
std::mutex &groupsLock() {
    static std::mutex m;
    return m;
}
std::map<int, std::string> &liveGroups() {
    static auto *groups = new std::map<int, std::string>();
    return *groups;
}

void registerGroup(int group, const std::string &profile) {
    std::lock_guard<std::mutex> guard(groupsLock());
    liveGroups()[group] = profile;
}

// The engines of this process that may still run, for the process's end.
std::mutex &enginesLock() {
    static auto *m = new std::mutex();
    return *m;
}
std::vector<std::weak_ptr<BrowserEngine>> &liveEngines() {
    static auto *engines = new std::vector<std::weak_ptr<BrowserEngine>>();
    return *engines;
}

void registerEngine(const std::shared_ptr<BrowserEngine> &engine) {
    static const bool hooked = [] {
        atProcessEnd([](std::optional<uint32_t>) { endBrowserEngines(); });
        return true;
    }();
    (void)hooked;
    std::lock_guard<std::mutex> guard(enginesLock());
    auto &engines = liveEngines();
    engines.erase(std::remove_if(engines.begin(), engines.end(),
                                 [](const std::weak_ptr<BrowserEngine> &known) { return known.expired(); }),
                  engines.end());
    engines.push_back(engine);
}

// The engine that fell silent in this process, if one did: no other of its program is started on
// its machine for the process's later pages.
struct Silence {
    std::string program, machine, reason, log;
};
std::mutex &silenceLock() {
    static auto *m = new std::mutex();
    return *m;
}
std::optional<Silence> &silence() {
    static auto *fallen = new std::optional<Silence>();
    return *fallen;
}

std::string engineRoot() {
    return machineDir() + "/state/engine";
}

std::string engineFolder() {
    static std::atomic<unsigned> started{0};
    return engineRoot() + "/" + std::to_string(getpid()) + "-" + std::to_string(++started);
}

// Profile folders (<pid>-<n>) and logs (<pid>-<n>.log) of processes that no longer exist: what a
// killed program left, and the logs of engines that ended by themselves. Those of a live process,
// or of this one, are never touched.
void removeLeftovers() {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(engineRoot(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        const bool log = name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
        if (log)
            name.resize(name.size() - 4);
        const size_t dash = name.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            name.find_first_not_of("0123456789") != dash ||
            name.find_first_not_of("0123456789", dash + 1) != std::string::npos || dash + 1 == name.size())
            continue;
        std::error_code kind;
        if (it->is_symlink(kind) || !(log ? it->is_regular_file(kind) : it->is_directory(kind)))
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(name.substr(0, dash)));
        if (owner <= 0 || owner == getpid() || wpx::host().kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

// The start of a message, for the log: at most 120 bytes, control bytes escaped.
std::string excerpt(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < 120; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
    if (text.size() > 120)
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

bool isText(const nlohmann::json &object, const char *key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

} // namespace

std::string BrowserEngine::defaultProgram() {
    for (const char *candidate : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"})
        if (wpx::host().access(candidate, X_OK) == 0)
            return candidate;
    return "/usr/bin/chromium";
}

std::shared_ptr<BrowserEngine> BrowserEngine::start(const std::string &program) {
    std::shared_ptr<BrowserEngine> engine(new BrowserEngine());
    engine->launch(program);
    registerEngine(engine);
    return engine;
}

std::shared_ptr<BrowserEngine> BrowserEngine::shared(const std::string &program) {
    static auto *guard = new std::mutex();
    static auto *current = new std::shared_ptr<BrowserEngine>();
    std::lock_guard<std::mutex> hold(*guard);
    const std::string machine = machineDir();
    if (*current && !(*current)->ended() && (*current)->program == program && (*current)->machine == machine)
        return *current;
    {
        // An engine that does not answer costs its time limit once: another one would most likely
        // keep silent as well, and every later page would wait for it again.
        std::lock_guard<std::mutex> silent(silenceLock());
        const std::optional<Silence> &fallen = silence();
        if (fallen && fallen->program == program && fallen->machine == machine) {
            const std::string why = "the browser engine " + program +
                                    " fell silent earlier in this process (" + fallen->reason +
                                    "); no other is started for its pages";
            const int log = wpx::host().open(fallen->log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
            if (log >= 0) {
                const std::string line = "wpx: a page asked for an engine: " + why + "\n";
                wpx::writeAll(log, line.data(), line.size());
                wpx::host().close(log);
            }
            throw std::runtime_error(why + " (see " + fallen->log + ")");
        }
    }
    current->reset();
    *current = start(program);
    return *current;
}

void BrowserEngine::launch(const std::string &engineProgram) {
    program = engineProgram;
    machine = machineDir();
    if (wpx::host().access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("the browser engine " + program +
                                 " is not installed (Debian package chromium)");
    removeLeftovers();
    profileDir = engineFolder();
    if (!makeHostDirs(profileDir, 0700)) {
        const int error = errno;
        profileDir.clear();
        throw std::runtime_error("cannot make the browser engine's folder: " +
                                 std::string(std::strerror(error)));
    }
    logPath = profileDir + ".log";
    logFd = wpx::host().open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);

    std::vector<std::string> arguments = {
        program, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--user-data-dir=" + profileDir,
        "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
        "--disable-sync", "--disable-background-networking", "--disable-component-update",
        "--disable-breakpad", "--disable-dev-shm-usage", "--mute-audio", "--force-device-scale-factor=1",
        // Every page request is answered by the control; nothing
        // else of the engine's own may leave the machine.
        "--proxy-server=127.0.0.1:9", "--process-per-site", "about:blank"};

    int toChild[2], fromChild[2];
    if (wpx::host().pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make the browser engine's pipes: ") +
                                 std::strerror(errno));
    if (wpx::host().pipe2(fromChild, O_CLOEXEC) != 0 || wpx::host().pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        wpx::host().close(toChild[0]);
        wpx::host().close(toChild[1]);
        throw std::runtime_error(std::string("cannot make the browser engine's pipes: ") +
                                 std::strerror(error));
    }
    commands = toChild[1];
    answers = fromChild[0];
    const int childIn = toChild[0], childOut = fromChild[1];
    // A write to an engine that has just died must fail with EPIPE, not end this process.
    signal(SIGPIPE, SIG_IGN);

    // The engine is started from its reading thread, which lives exactly as long as the engine: the
    // parent-death signal comes when the thread that started a child ends.
    std::promise<std::string> started;
    std::future<std::string> outcome = started.get_future();
    reader = std::thread([this, arguments, childIn, childOut, &started]() mutable {
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int status[2];
        if (wpx::host().pipe2(status, O_CLOEXEC) != 0) {
            wpx::host().close(childIn);
            wpx::host().close(childOut);
            started.set_value(std::string("cannot make the browser engine's pipes: ") + std::strerror(errno));
            return;
        }
        const int nullFd = wpx::host().open("/dev/null", O_RDONLY | O_CLOEXEC, 0);
        const pid_t parent = getpid();
        const pid_t child = wpx::host().fork();
        if (child == 0) {
            // Only async-signal-safe calls until exec.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (getppid() != parent)
                _exit(127);
            // Above the standard and pipe numbers first, so that no descriptor lands on another.
            const int in = fcntl(childIn, F_DUPFD, 10);
            const int out = fcntl(childOut, F_DUPFD, 10);
            const int log = logFd >= 0 ? fcntl(logFd, F_DUPFD, 10) : -1;
            const int input = nullFd >= 0 ? fcntl(nullFd, F_DUPFD, 10) : -1;
            if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0)
                _exit(127);
            if (input >= 0)
                dup2(input, 0);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            // The engine keeps only its standard streams and the pipe ends: a copy of the command
            // pipe's end left open would keep its writes from failing once the engine stops reading.
            for (const int spare : {in, out, log, input})
                if (spare >= 0)
                    close(spare);
            execv(argv[0], argv.data());
            const int error = errno;
            ssize_t ignored = ::write(status[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        const int forkError = errno;
        wpx::host().close(childIn);
        wpx::host().close(childOut);
        wpx::host().close(status[1]);
        if (nullFd >= 0)
            wpx::host().close(nullFd);
        if (child < 0) {
            wpx::host().close(status[0]);
            started.set_value(std::string("cannot start the browser engine: ") + std::strerror(forkError));
            return;
        }
        setpgid(child, child); // also here: the group exists before anyone kills it
        {
            std::lock_guard<std::mutex> guard(groupsLock());
            pid = child;
        }
        registerGroup(child, profileDir);
        int execError = 0;
        ssize_t got;
        do
            got = wpx::host().read(status[0], &execError, sizeof execError);
        while (got < 0 && errno == EINTR);
        wpx::host().close(status[0]);
        if (got == static_cast<ssize_t>(sizeof execError)) {
            killGroup();
            started.set_value("cannot start the browser engine " + arguments[0] + ": " +
                              std::strerror(execError));
            return;
        }
        processFd = wpx::host().pidfd_open(child, 0);
        started.set_value(std::string());
        readLoop();
    });
    const std::string failure = outcome.get();
    if (!failure.empty()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            isEnded = true;
            reason = failure;
        }
        throw std::runtime_error(failure);
    }
}

BrowserEngine::~BrowserEngine() {
    shutDown();
    for (int *fd : {&commands, &answers, &wake[0], &wake[1], &processFd, &logFd})
        if (*fd >= 0) {
            wpx::host().close(*fd);
            *fd = -1;
        }
}

void BrowserEngine::shutDown() {
    const bool running = !ended();
    end("the browser engine was closed");
    std::lock_guard<std::mutex> guard(closeLock);
    if (wake[1] >= 0) {
        const char stop = 0;
        ssize_t ignored = wpx::host().write(wake[1], &stop, 1);
        (void)ignored;
    }
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach(); // cannot wait for itself; it returns to its loop, which sees the wake
        else
            reader.join();
    }
    // An engine that ended by itself keeps its log, which says why, until a later start finds its
    // process gone.
    if (running && !logPath.empty())
        wpx::host().unlink(logPath.c_str());
}

bool BrowserEngine::ended() const {
    std::lock_guard<std::mutex> guard(lock);
    return isEnded;
}

std::string BrowserEngine::endReason() const {
    std::lock_guard<std::mutex> guard(lock);
    return reason;
}

void BrowserEngine::note(const std::string &text) {
    if (logFd < 0)
        return;
    const std::string line = "wpx: " + text + "\n";
    wpx::writeAll(logFd, line.data(), line.size());
}

void BrowserEngine::fail(const std::string &why) {
    if (!ended())
        note(why);
    end(why);
}

void BrowserEngine::fallSilent(const std::string &why) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (isEnded)
            return; // it had ended otherwise
        isSilent = true;
    }
    {
        std::lock_guard<std::mutex> guard(silenceLock());
        silence() = Silence{program, machine, why, logPath};
    }
    fail(why);
}

bool BrowserEngine::silent() const {
    std::lock_guard<std::mutex> guard(lock);
    return isSilent;
}

void BrowserEngine::setAnswerLimit(std::chrono::milliseconds limit) {
    answerLimit = limit.count();
}

void BrowserEngine::killGroup() {
    std::lock_guard<std::mutex> guard(groupsLock());
    if (pid <= 0)
        return;
    auto group = liveGroups().find(pid);
    if (group != liveGroups().end()) {
        killpg(pid, SIGKILL);
        int status = 0;
        while (wpx::host().waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        liveGroups().erase(group);
    }
    pid = -1;
}

void BrowserEngine::end(const std::string &why) {
    std::vector<std::function<void()>> signals;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!isEnded) {
            isEnded = true;
            reason = why;
        }
        for (auto &entry : sessions)
            if (entry.second->signal)
                signals.push_back(entry.second->signal);
        changed.notify_all();
    }
    killGroup();
    if (!profileDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(profileDir, ignored);
    }
    for (auto &signal : signals)
        signal();
}

void BrowserEngine::readLoop() {
    std::string pending;
    size_t scanned = 0;
    std::vector<char> own(65536);
    try {
        for (;;) {
            pollfd fds[3] = {{answers, POLLIN, 0}, {wake[0], POLLIN, 0}, {processFd, POLLIN, 0}};
            const int ready = wpx::host().poll(fds, processFd >= 0 ? 3 : 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                end(std::string("cannot read from the browser engine: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents != 0)
                return; // the engine object goes; it ends the engine itself
            if (fds[0].revents != 0) {
                const ssize_t n = wpx::host().read(answers, own.data(), own.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    end("the browser engine closed its pipe");
                    return;
                }
                pending.append(own.data(), static_cast<size_t>(n));
                size_t start = 0, at;
                while ((at = pending.find('\0', scanned)) != std::string::npos) {
                    if (!take(pending.substr(start, at - start)))
                        return;
                    start = scanned = at + 1;
                }
                pending.erase(0, start);
                scanned = pending.size();
                if (pending.size() > kMessageLimit) {
                    fail("the browser engine sent a message longer than " + std::to_string(kMessageLimit) +
                         " bytes");
                    return;
                }
                continue; // what is left in the pipe is read before the engine's end is looked at
            }
            if (processFd >= 0 && fds[2].revents != 0) {
                end("the browser engine has ended");
                return;
            }
        }
    } catch (const std::exception &e) {
        fail(std::string("the browser engine's messages cannot be read: ") + e.what());
    }
}

bool BrowserEngine::take(const std::string &text) {
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        note("dropped a message that is not a JSON object: " + excerpt(text));
        return true;
    }
    auto id = message.find("id");
    if (id != message.end()) {
        if (!id->is_number_integer()) {
            // Whoever waits for this answer could never be told: the engine cannot be used.
            fail("the browser engine sent an answer whose id cannot be read: " + excerpt(text));
            return false;
        }
        const long number = id->get<long>();
        std::lock_guard<std::mutex> guard(lock);
        if (awaited.erase(number) != 0) {
            replies[number] = std::move(message);
            changed.notify_all();
        }
        return true; // answers to commands sent without waiting are not kept
    }
    auto method = message.find("method");
    auto params = message.find("params");
    auto sessionId = message.find("sessionId");
    if (method == message.end() || !method->is_string() ||
        (params != message.end() && !params->is_object()) ||
        (sessionId != message.end() && !sessionId->is_string())) {
        note("dropped an event of an unexpected shape: " + excerpt(text));
        return true;
    }
    if (sessionId == message.end())
        return true; // the engine's own events: only the requests it holds, which stay unanswered
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = sessions.find(sessionId->get<std::string>());
        if (found == sessions.end())
            return true; // a page closed since
        session = found->second;
    }
    if (*method == "Fetch.requestPaused") {
        if (params == message.end() || !isText(*params, "requestId") || !params->contains("request") ||
            !(*params)["request"].is_object() || !isText((*params)["request"], "url")) {
            note("dropped a paused request of an unexpected shape: " + excerpt(text));
            return true;
        }
        const std::string target = sessionId->get<std::string>();
        Sender sender = [this, target](const std::string &command, const Json &arguments) {
            write(target, command, arguments, false);
        };
        if (session->filter && session->filter(*params, sender))
            return true;
    }
    std::function<void()> signal;
    {
        std::lock_guard<std::mutex> guard(lock);
        session->events.push_back(std::move(message));
        if (!session->signalled) {
            session->signalled = true;
            signal = session->signal;
        }
        changed.notify_all();
    }
    if (signal)
        signal();
    return true;
}

long BrowserEngine::write(const std::string &target, const std::string &method, const Json &params,
                          bool keepAnswer) {
    std::lock_guard<std::mutex> guard(writeLock);
    const long id = ++nextId;
    {
        std::lock_guard<std::mutex> queues(lock);
        if (isEnded)
            return -1;
        if (keepAnswer)
            awaited.insert(id);
    }
    Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
    if (!target.empty())
        message["sessionId"] = target;
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\0');
    if (commands >= 0 && wpx::writeAll(commands, text.data(), text.size()))
        return id;
    // The engine is gone (or its pipe is of no more use, a message cut short in it): it ends now,
    // not when its reading side notices, so that the next control starts another.
    const std::string why =
        commands < 0 ? std::string("no pipe") : std::string("cannot write to it: ") + std::strerror(errno);
    {
        std::lock_guard<std::mutex> queues(lock);
        awaited.erase(id);
    }
    end("the browser engine takes no more commands (" + why + ")");
    return -1;
}

void BrowserEngine::holdRequests(const std::string &address) {
    std::lock_guard<std::mutex> guard(holdLock);
    if (!heldAddresses.insert(address).second)
        return;
    Json patterns = Json::array();
    for (const std::string &held : heldAddresses)
        patterns.push_back({{"urlPattern", held}});
    // Interception at the engine's own level sees a new page's first request, which comes before
    // anyone is attached to the page. Not waited for: the engine takes its commands in order, so
    // the page opened next finds it in place.
    write("", "Fetch.enable", {{"patterns", patterns}}, false);
}

BrowserEngine::Json BrowserEngine::callOn(const std::string &target, const std::string &method,
                                          const Json &params, const EventHandler &handler) {
    return answerOf(write(target, method, params, true), target, method, handler);
}

BrowserEngine::Json BrowserEngine::answerOf(long id, const std::string &target, const std::string &method,
                                            const EventHandler &handler) {
    if (id < 0) {
        std::lock_guard<std::mutex> guard(lock);
        throw std::runtime_error("the browser engine has ended (" + method + "): " + reason);
    }
    std::shared_ptr<Session> session;
    if (handler) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = sessions.find(target);
        if (found != sessions.end())
            session = found->second;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerLimit.load());
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        auto reply = replies.find(id);
        if (reply != replies.end()) {
            Json message = std::move(reply->second);
            replies.erase(reply);
            guard.unlock();
            auto error = message.find("error");
            if (error != message.end()) {
                const std::string text = error->is_object() && isText(*error, "message")
                                             ? (*error)["message"].get<std::string>()
                                             : std::string("error");
                throw std::runtime_error(method + ": " + text);
            }
            auto result = message.find("result");
            if (result == message.end())
                return Json::object();
            if (!result->is_object())
                throw std::runtime_error(method + ": the browser engine's answer is not an object");
            return std::move(*result);
        }
        if (session && !session->events.empty()) {
            Json event = std::move(session->events.front());
            session->events.pop_front();
            guard.unlock();
            handler(event);
            guard.lock();
            continue;
        }
        if (isEnded) {
            awaited.erase(id);
            throw std::runtime_error("the browser engine has ended (" + method + "): " + reason);
        }
        if (changed.wait_until(guard, limit) == std::cv_status::timeout && replies.count(id) == 0) {
            awaited.erase(id);
            guard.unlock();
            const std::string why = "the browser engine did not answer " + method + " in time";
            fallSilent(why);
            throw std::runtime_error(why);
        }
    }
}

BrowserPage::BrowserPage(std::shared_ptr<BrowserEngine> owner, RequestFilter filter, const std::string &start)
    : engine(std::move(owner)), queue(std::make_shared<BrowserEngine::Session>()) {
    queue->filter = std::move(filter);
    try {
        if (start != "about:blank")
            engine->holdRequests(start);
        Json target = engine->callOn("", "Target.createTarget", {{"url", start}}, nullptr);
        if (!isText(target, "targetId"))
            throw std::runtime_error("Target.createTarget: no target id");
        targetId = target["targetId"].get<std::string>();
        Json attached =
            engine->callOn("", "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, nullptr);
        if (!isText(attached, "sessionId"))
            throw std::runtime_error("Target.attachToTarget: no session id");
        session = attached["sessionId"].get<std::string>();
        std::lock_guard<std::mutex> guard(engine->lock);
        engine->sessions[session] = queue;
    } catch (const std::exception &e) {
        if (!targetId.empty())
            engine->write("", "Target.closeTarget", {{"targetId", targetId}}, false);
        throw std::runtime_error(std::string("the browser engine did not open a page: ") + e.what() +
                                 " (see " + engine->logPath + ")");
    }
}

BrowserPage::~BrowserPage() {
    {
        std::lock_guard<std::mutex> guard(engine->lock);
        engine->sessions.erase(session);
    }
    engine->write("", "Target.closeTarget", {{"targetId", targetId}}, false);
}

BrowserPage::Json BrowserPage::call(const std::string &method, const Json &params,
                                    const EventHandler &handler) {
    return engine->callOn(session, method, params, handler);
}

std::vector<std::string> BrowserPage::callEach(const std::vector<std::pair<std::string, Json>> &commands) {
    std::vector<long> ids;
    for (const auto &[method, params] : commands)
        ids.push_back(engine->write(session, method, params, true));
    std::vector<std::string> failures;
    try {
        for (size_t i = 0; i < commands.size(); ++i) {
            try {
                engine->answerOf(ids[i], session, commands[i].first, nullptr);
                failures.emplace_back();
            } catch (const std::exception &e) {
                if (engine->ended())
                    throw;
                failures.emplace_back(e.what());
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> guard(engine->lock);
        for (long id : ids)
            engine->awaited.erase(id);
        throw;
    }
    return failures;
}

void BrowserPage::send(const std::string &method, const Json &params) {
    engine->write(session, method, params, false);
}

void BrowserPage::drainEvents(const EventHandler &handler) {
    std::unique_lock<std::mutex> guard(engine->lock);
    queue->signalled = false;
    while (!queue->events.empty()) {
        Json event = std::move(queue->events.front());
        queue->events.pop_front();
        guard.unlock();
        handler(event);
        guard.lock();
    }
}

void BrowserPage::setEventSignal(std::function<void()> signal) {
    std::lock_guard<std::mutex> guard(engine->lock);
    queue->signal = std::move(signal);
    queue->signalled = false;
}

void endBrowserEngines() {
    std::vector<std::shared_ptr<BrowserEngine>> engines;
    {
        std::lock_guard<std::mutex> guard(enginesLock());
        for (const std::weak_ptr<BrowserEngine> &known : liveEngines())
            if (std::shared_ptr<BrowserEngine> engine = known.lock())
                engines.push_back(std::move(engine));
        liveEngines().clear();
    }
    for (const std::shared_ptr<BrowserEngine> &engine : engines)
        engine->shutDown();
    engines.clear();
    // Groups of engines still being started.
    std::lock_guard<std::mutex> guard(groupsLock());
    for (const auto &[group, profile] : liveGroups()) {
        killpg(group, SIGKILL);
        int status = 0;
        while (wpx::host().waitpid(group, &status, 0) < 0 && errno == EINTR) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(profile, ignored);
    }
    liveGroups().clear();
}

} // namespace wpx
