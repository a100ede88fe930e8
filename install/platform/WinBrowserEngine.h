// The browser engine behind the web-browser control: a headless Chromium process with one page,
// driven over the DevTools protocol on a pipe pair (commands on the child's fd 3, answers and events
// on its fd 4, each message one JSON text ended by a NUL byte).
//
// The engine runs in a process group of its own, which is killed whole when the engine object goes,
// when the process ends through ExitProcess or exit (endBrowserEngines), and, should this process
// die otherwise, by the kernel (the engine's parent-death signal) and by the engine itself (its
// command pipe closes). Its profile lives in <machine>/state/engine/<pid>-<n>/ and is removed with it;
// what it writes on its standard streams goes to <machine>/state/engine/<pid>-<n>.log.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace wpx {

class BrowserEngine {
public:
    using Json = nlohmann::json;
    using EventHandler = std::function<void(const Json &event)>;
    // Called on the reading thread for each paused request; true when it answered the request
    // there, false to queue it with the other events.
    using RequestFilter = std::function<bool(BrowserEngine &engine, const Json &params)>;

    // Starts the engine program and attaches to a new blank page. Throws std::runtime_error with
    // the reason (program missing, start failure, no answer) when the engine cannot start.
    BrowserEngine(const std::string &program, RequestFilter filter);
    ~BrowserEngine();
    BrowserEngine(const BrowserEngine &) = delete;
    BrowserEngine &operator=(const BrowserEngine &) = delete;

    // Sends a command to the page and waits for its answer (the "result" object). Events that
    // arrive meanwhile are handed to `handler`, in order, on this thread. Throws std::runtime_error
    // when the engine answers with an error or has ended.
    Json call(const std::string &method, const Json &params, const EventHandler &handler);
    // Sends a command to the page without waiting for its answer.
    void send(const std::string &method, const Json &params);
    // Hands the queued events to `handler`, in order, on this thread.
    void drainEvents(const EventHandler &handler);
    // `signal` is called on the reading thread when an event is queued after the queue was drained.
    void setEventSignal(std::function<void()> signal);

    // The engine program used when the profile names none: Debian's chromium.
    static std::string defaultProgram();

private:
    Json callOn(const std::string &session, const std::string &method, const Json &params,
                const EventHandler &handler);
    long write(const std::string &session, const std::string &method, const Json &params, bool dropAnswer);
    void readLoop();
    void end();

    int commands = -1; // our end of the child's fd 3
    int answers = -1;  // our end of the child's fd 4
    int pid = -1;
    std::string profileDir;
    std::string session;
    RequestFilter filter;

    std::mutex writeLock;
    long nextId = 0;

    std::mutex lock; // guards what follows
    std::condition_variable changed;
    std::map<long, Json> replies;
    std::set<long> dropped; // commands sent without waiting: their answers are not kept
    std::deque<Json> events;
    std::function<void()> eventSignal;
    bool signalled = false;
    bool ended = false;
    std::thread reader;
};

// Kills every engine this process started (process exit).
void endBrowserEngines();

} // namespace wpx
