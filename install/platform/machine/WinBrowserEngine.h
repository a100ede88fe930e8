// The browser engine behind the web-browser control: a headless Chromium process driven over the
// DevTools protocol on a pipe pair (commands on the child's fd 3, answers and events on its fd 4,
// each message one JSON text ended by a NUL byte). One engine serves every web-browser control of
// the process (BrowserEngine::shared): each control has a page of its own in it (a target, reached
// through its own session), closed with the control; the engine stays until the process ends, and
// an engine that has ended is started again for the next control.
//
// Nothing the engine sends is trusted: every message is checked for the shape it must have before
// it is used, and one that does not fit is noted in the engine's log and dropped. An answer whose id
// cannot be read, a message longer than the limit, or an engine that does not answer in time ends
// the engine as a failure: its pages see it ended, as they do when the engine exits or closes its
// pipe, or when a command cannot be written to it.
//
// The engine runs in a process group of its own, which is killed whole when the engine object goes,
// when the process ends through ExitProcess or exit (endBrowserEngines, on the process's end list,
// which also waits for the engines' reading threads), and, should this process die otherwise, by
// the kernel (the engine's parent-death signal, tied to the engine's reading thread, which lives as
// long as the engine) and by the engine itself (its command pipe closes). Its profile lives in
// <machine>/state/engine/<pid>-<n>/ and is removed with it. What the engine writes on its standard
// streams, and what this side notes about it, goes to <machine>/state/engine/<pid>-<n>.log, removed
// with the profile when this side closes the engine; the log of an engine that ended by itself
// (it failed, exited or closed its pipe) stays to say why. A later start removes the profile folders
// and logs that processes which no longer exist left behind.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wpx {

class BrowserPage;

class BrowserEngine {
public:
    using Json = nlohmann::json;

    // Starts the engine program. Throws std::runtime_error with the reason (program missing, start
    // failure) when the engine cannot start.
    static std::shared_ptr<BrowserEngine> start(const std::string &program);
    // The engine of this process's pages: the one running when it is of that program and machine
    // and has not ended, else a new one (the one before ends with its last page). It is kept until
    // the process ends. After an engine of that program and machine fell silent, none is started
    // again: it throws std::runtime_error at once, noted in the silent engine's log. An engine that
    // ended otherwise (it exited, closed its pipe, sent what cannot be read) is started again.
    static std::shared_ptr<BrowserEngine> shared(const std::string &program);
    ~BrowserEngine();
    BrowserEngine(const BrowserEngine &) = delete;
    BrowserEngine &operator=(const BrowserEngine &) = delete;

    // Ends the engine, waits for its reading thread and removes its profile folder, and its log
    // unless it had ended by itself before (the log says why). The process's end closes every
    // engine; the object may still be used, as an engine that has ended.
    void shutDown();

    // True once the engine has ended: exited, closed its pipe, or ended as a failure.
    bool ended() const;
    std::string endReason() const;
    // Ends the engine as a failure (its pages see it ended).
    void fail(const std::string &reason);
    // Ends the engine as a failure because it did not answer in time (a command, or a page load),
    // unless it has ended already.
    void fallSilent(const std::string &reason);
    // True once the engine has ended by falling silent.
    bool silent() const;
    // A line in the engine's log.
    void note(const std::string &text);

    // The engine program used when the profile names none: Debian's chromium.
    static std::string defaultProgram();
    // How long a command's answer is waited for (90 s of real time); tests make it shorter.
    static void setAnswerLimit(std::chrono::milliseconds limit);

private:
    friend class BrowserPage;
    using EventHandler = std::function<void(const Json &event)>;
    using Sender = std::function<void(const std::string &method, const Json &params)>;
    using RequestFilter = std::function<bool(const Json &params, const Sender &send)>;

    // What the engine's reading thread keeps for one page: its events, in order.
    struct Session {
        std::deque<Json> events;
        std::function<void()> signal;
        bool signalled = false;
        RequestFilter filter;
    };

    BrowserEngine() = default;
    void launch(const std::string &program);
    Json callOn(const std::string &session, const std::string &method, const Json &params,
                const EventHandler &handler);
    long write(const std::string &session, const std::string &method, const Json &params, bool keepAnswer);
    Json answerOf(long id, const std::string &session, const std::string &method,
                  const EventHandler &handler);
    void readLoop();
    // Reads one message; false when it ends the engine.
    bool take(const std::string &text);
    // From now on the engine itself holds every request for `address` unanswered, whichever page
    // makes it.
    void holdRequests(const std::string &address);
    void end(const std::string &reason);
    void killGroup();

    int commands = -1; // our end of the child's fd 3
    int answers = -1;  // our end of the child's fd 4
    int wake[2] = {-1, -1};
    int pid = -1;
    int processFd = -1;
    int logFd = -1;
    std::string program;
    std::string machine;
    std::string profileDir;
    std::string logPath;

    std::mutex writeLock;
    long nextId = 0;

    std::mutex holdLock; // guards what follows, and orders the engine's request patterns
    std::set<std::string> heldAddresses;

    mutable std::mutex lock; // guards what follows
    std::condition_variable changed;
    std::map<long, Json> replies;
    std::set<long> awaited; // commands whose answers a caller waits for
    std::map<std::string, std::shared_ptr<Session>> sessions;
    bool isEnded = false;
    bool isSilent = false;
    std::string reason;

    std::mutex closeLock; // guards the reading thread's join
    std::thread reader;
};

// One page of an engine: a target of its own, reached through its session.
class BrowserPage {
public:
    using Json = nlohmann::json;
    using EventHandler = BrowserEngine::EventHandler;
    using Sender = BrowserEngine::Sender;
    // Called on the engine's reading thread for each paused request of the page (its params checked
    // for a text requestId and a request with a text url); true when it answered the request there
    // (through `send`), false to queue it with the page's other events.
    using RequestFilter = BrowserEngine::RequestFilter;

    // Opens a new page in the engine, blank. With a `start` address of the site that the page will
    // show, the page is opened at that address, whose request the engine holds unanswered: the page
    // stays blank until navigated, but lives from its first moment in the renderer that the site's
    // other pages use, instead of starting a renderer of its own for a blank page and leaving it at
    // its first navigation. Throws std::runtime_error when the engine does not open the page.
    BrowserPage(std::shared_ptr<BrowserEngine> engine, RequestFilter filter,
                const std::string &start = "about:blank");
    // Closes the page (without waiting for the engine).
    ~BrowserPage();
    BrowserPage(const BrowserPage &) = delete;
    BrowserPage &operator=(const BrowserPage &) = delete;

    // Sends a command to the page and waits for its answer (the "result" object). Events of the
    // page that arrive meanwhile are handed to `handler`, in order, on this thread. Throws
    // std::runtime_error when the engine answers with an error, has ended, or does not answer in
    // time (which ends it).
    Json call(const std::string &method, const Json &params, const EventHandler &handler);
    // Sends the commands to the page at once and then waits for their answers: for each, an empty
    // text when it succeeded, else why it failed. Throws as call does when the engine has ended or
    // does not answer.
    std::vector<std::string> callEach(const std::vector<std::pair<std::string, Json>> &commands);
    // Sends a command to the page without waiting for its answer.
    void send(const std::string &method, const Json &params);
    // Hands the page's queued events to `handler`, in order, on this thread.
    void drainEvents(const EventHandler &handler);
    // `signal` is called on the reading thread when an event is queued after the queue was drained,
    // and when the engine ends.
    void setEventSignal(std::function<void()> signal);

    // The page's target id, which is also the id of its main frame.
    const std::string &target() const { return targetId; }
    bool ended() const { return engine->ended(); }
    bool silent() const { return engine->silent(); }
    std::string endReason() const { return engine->endReason(); }
    void fail(const std::string &reason) { engine->fail(reason); }
    void fallSilent(const std::string &reason) { engine->fallSilent(reason); }
    void note(const std::string &text) { engine->note(text); }

private:
    std::shared_ptr<BrowserEngine> engine;
    std::shared_ptr<BrowserEngine::Session> queue;
    std::string targetId;
    std::string session;
};

// Closes every engine this process started (the process's end, a machine's end in the tests).
void endBrowserEngines();

} // namespace wpx
