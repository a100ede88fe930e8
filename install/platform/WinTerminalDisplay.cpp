#include "WinTerminalDisplay.h"

#include "WinMachine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> interruptPending{false};
// A pending Ctrl-C that no window could take when it came: it waits for the next window a player
// shows, and the message waits stop waking up for it.
std::atomic<bool> interruptParked{false};

void onInterrupt(int) {
    interruptParked.store(false);
    interruptPending.store(true);
}

// A player that looked for its next action this recently is still there to take a Ctrl-C, and the
// screen it printed is still what the person is answering.
constexpr auto kLookFresh = std::chrono::milliseconds(500);
// How long the display may stay unchanged before the elapsed time shows that work goes on.
constexpr auto kQuietBeforeTicking = std::chrono::seconds(1);
constexpr auto kTickPeriod = std::chrono::milliseconds(250);

std::string lowered(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The terminal the display talks to: opened once, shared by the threads of the process.
struct Terminal {
    std::mutex lock;
    bool opened = false;
    int fd = -1;
    std::string shown;         // the screen printed last
    std::string typed;         // what the person typed after it, up to a full line
    bool progressOpen = false; // the cursor stands at the end of a progress line
    std::string lastProgress;
    std::string openLine;           // the progress line shown last since the last screen
    Clock::time_point lastLook{};   // the last time a player looked for its next action
    Clock::time_point lastChange{}; // the last time a screen or a new progress line was written
    Clock::time_point openSince{};  // when progress began to show after the last screen (0: not yet)
    std::string lastTick;           // the elapsed time written last after the progress line
    bool ended = false;             // the program is ending: nothing more is written
};

// Never destroyed: the ticker thread may still use it while the program ends.
Terminal &terminalState() {
    static auto *state = new Terminal;
    return *state;
}

bool lookIsFresh(const Terminal &terminal) {
    return Clock::now() - terminal.lastLook < kLookFresh;
}

// The terminal's descriptor (non-blocking), -1 when the process has none. Called under the lock.
int terminalFd(Terminal &terminal) {
    if (!terminal.opened) {
        terminal.opened = true;
        terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (terminal.fd < 0)
            std::fprintf(stderr, "The terminal display is off: no terminal (%s).\n", std::strerror(errno));
    }
    return terminal.fd;
}

void writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 100);
            continue;
        }
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

// Ends a progress line in place so that what follows starts on a line of its own.
void closeProgress(Terminal &terminal) {
    if (terminal.progressOpen && terminal.fd >= 0)
        writeAll(terminal.fd, "\n");
    terminal.progressOpen = false;
    terminal.lastTick.clear();
}

// The time the progress line in place has been open, once the display has been quiet for a while;
// empty before. Called under the lock.
std::string elapsedText(const Terminal &terminal, Clock::time_point now) {
    if (!terminal.progressOpen || now - terminal.lastChange < kQuietBeforeTicking)
        return "";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - terminal.openSince).count();
    char text[32];
    std::snprintf(text, sizeof text, "   %lld:%02lld elapsed", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// Writes the progress line in place, followed by its elapsed time. Called under the lock.
void drawProgress(Terminal &terminal, const std::string &line) {
    const Clock::time_point now = Clock::now();
    if (terminal.openSince == Clock::time_point{})
        terminal.openSince = now;
    terminal.progressOpen = true;
    terminal.openLine = line;
    terminal.lastTick = elapsedText(terminal, now);
    writeAll(terminal.fd, "\r" + line + terminal.lastTick + "\x1b[K");
}

// Tells the person that their Ctrl-C waits for the next window. Called under the lock.
void sayParked(Terminal &terminal) {
    if (terminal.fd < 0 || terminal.ended)
        return;
    closeProgress(terminal);
    writeAll(terminal.fd, "  (Ctrl-C: no window is up; the next one shown gets it)\n");
    terminal.lastChange = Clock::now();
}

// One beat of the ticker: while no screen waits for the person and nothing new was written for a
// while, the progress line (or a plain "Working..." line) shows the time going on, so that a long
// wait never looks like a hang. Called under the lock.
void tick(Terminal &terminal) {
    if (terminal.ended || terminal.fd < 0 || !isatty(terminal.fd))
        return;
    const Clock::time_point now = Clock::now();
    if ((!terminal.shown.empty() && lookIsFresh(terminal)) || now - terminal.lastChange < kQuietBeforeTicking)
        return;
    if (terminal.progressOpen && elapsedText(terminal, now) == terminal.lastTick)
        return;
    // A screen whose player no longer looks is not being answered; it is printed again if it is.
    terminal.shown.clear();
    if (terminal.openSince == Clock::time_point{})
        terminal.openSince = terminal.lastChange; // the quiet began then
    drawProgress(terminal, terminal.openLine.empty() ? "Working..." : terminal.openLine);
}

// A Ctrl-C that neither a player nor a message loop took within a second (the program is busy
// without a window, in a download or a child's run) is parked with a word to the person, so that it
// is not taken for lost. Called under the lock; `since` is when the ticker first saw it pending
// (zero while none is).
void parkIfUnclaimed(Terminal &terminal, Clock::time_point &since) {
    if (!interruptPending.load() || interruptParked.load()) {
        since = {};
        return;
    }
    const Clock::time_point now = Clock::now();
    if (since == Clock::time_point{})
        since = now;
    if (now - since < std::chrono::seconds(1) || lookIsFresh(terminal))
        return;
    if (!interruptParked.exchange(true))
        sayParked(terminal);
}

void runTicker() {
    Terminal &terminal = terminalState();
    Clock::time_point interruptSeen{};
    for (;;) {
        std::this_thread::sleep_for(kTickPeriod);
        std::lock_guard<std::mutex> guard(terminal.lock);
        if (terminal.ended)
            return;
        parkIfUnclaimed(terminal, interruptSeen);
        tick(terminal);
    }
}

// At exit: the line in place is ended and nothing more is written.
void endDisplay() {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    closeProgress(terminal);
    terminal.ended = true;
}

// Reads what the person typed so far; a full line when there is one. Called under the lock.
std::optional<std::string> takeTypedLine(Terminal &terminal) {
    char buffer[256];
    ssize_t count;
    while ((count = read(terminal.fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
        if (count > 0)
            terminal.typed.append(buffer, static_cast<size_t>(count));
    const size_t end = terminal.typed.find_first_of("\r\n");
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = terminal.typed.substr(0, end);
    terminal.typed.erase(0, end + 1);
    return line;
}

} // namespace

namespace wpx::terminal {

bool requested() {
    if (const char *value = std::getenv("WPX_DISPLAY"); value != nullptr && *value != '\0')
        return lowered(value) == "terminal";
    return lowered(profileValue("Display")) == "terminal";
}

bool available() {
    if (!requested())
        return false;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    return terminalFd(terminal) >= 0;
}

void start() {
    if (!available())
        return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a wait on the terminal wakes up to look at the request
    sigaction(SIGINT, &action, nullptr);
    Terminal &terminal = terminalState();
    {
        std::lock_guard<std::mutex> guard(terminal.lock);
        terminal.lastChange = Clock::now();
        if (!isatty(terminal.fd))
            return;
    }
    std::atexit(endDisplay);
    // Detached: it uses only the display's own state, which outlives the program's end.
    std::thread(runTicker).detach();
}

bool interrupted() {
    return interruptPending.load();
}

void takeInterrupt() {
    interruptPending.store(false);
    interruptParked.store(false);
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    terminal.shown.clear();
}

void noteLook() {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    terminal.lastLook = Clock::now();
}

bool interruptUnclaimed() {
    if (!interruptPending.load() || interruptParked.load())
        return false;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    return !lookIsFresh(terminal);
}

void parkInterrupt(bool saySo) {
    if (!interruptPending.load() || interruptParked.exchange(true) || !saySo)
        return;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    sayParked(terminal);
}

void refuseInterrupt(const std::string &caption) {
    interruptPending.store(false);
    interruptParked.store(false);
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.fd < 0)
        return;
    const bool atPrompt = !terminal.shown.empty();
    closeProgress(terminal);
    writeAll(terminal.fd, std::string(atPrompt ? "\n" : "") + "  (Ctrl-C: \"" + caption +
                              "\" cannot be closed now)\n" + (atPrompt ? "> " : ""));
    terminal.lastChange = Clock::now();
}

std::string render(const UiScreen &screen) {
    std::string out = "\n== " + screen.caption + " ==\n";
    size_t start = 0;
    while (start < screen.text.size()) {
        size_t end = screen.text.find('\n', start);
        if (end == std::string::npos)
            end = screen.text.size();
        out += "   " + screen.text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    if (!screen.note.empty())
        out += "   (" + screen.note + ")\n";
    for (const UiChoice &choice : screen.choices)
        out += "  [" + (choice.key.empty() ? std::string("...") : choice.key) + "] " + choice.label + "\n";
    std::string keys;
    if (!screen.returnAction.empty())
        keys += "Return: " + (screen.returnLabel.empty() ? screen.returnAction : screen.returnLabel);
    if (!screen.closeAction.empty())
        keys += std::string(keys.empty() ? "" : "   ") +
                "Ctrl-C: " + (screen.closeLabel.empty() ? screen.closeAction : screen.closeLabel);
    if (!keys.empty())
        out += "  " + keys + "\n";
    return out + "> ";
}

std::optional<std::string> actionOfLine(const UiScreen &screen, const std::string &line) {
    const std::string text = trimmed(line);
    if (text.empty())
        return screen.returnAction.empty() ? std::nullopt : std::optional<std::string>(screen.returnAction);
    const size_t gap = text.find_first_of(" \t");
    const std::string word = lowered(text.substr(0, gap));
    const std::string rest = gap == std::string::npos ? "" : trimmed(text.substr(gap));
    for (const UiChoice &choice : screen.choices) {
        if (choice.key.empty() || lowered(choice.key) != word)
            continue;
        if (choice.takesText)
            return rest.empty() ? choice.action : choice.action + " " + rest;
        if (rest.empty())
            return choice.action;
    }
    // A choice without a key takes any other line as its text.
    for (const UiChoice &choice : screen.choices)
        if (choice.key.empty() && choice.takesText)
            return choice.action.empty() ? text : choice.action + " " + text;
    return std::nullopt;
}

std::optional<std::string> takeInterruptAsClose(const UiScreen &screen) {
    if (!interrupted())
        return std::nullopt;
    if (screen.closeAction.empty()) {
        refuseInterrupt(screen.caption);
        return std::nullopt;
    }
    takeInterrupt();
    return screen.closeAction;
}

std::optional<std::string> poll(const UiScreen &screen) {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    const int fd = terminalFd(terminal);
    if (fd < 0)
        return std::nullopt;
    terminal.lastLook = Clock::now();
    const std::string printed = render(screen);
    if (printed != terminal.shown) {
        closeProgress(terminal);
        writeAll(fd, printed);
        terminal.shown = printed;
        terminal.lastChange = terminal.lastLook;
        // The progress after this screen is its own: its line and its time start anew.
        terminal.openLine.clear();
        terminal.openSince = {};
    }
    while (std::optional<std::string> line = takeTypedLine(terminal)) {
        if (std::optional<std::string> action = actionOfLine(screen, *line)) {
            terminal.shown.clear(); // the next screen is printed even when it looks the same
            return action;
        }
        writeAll(fd, "  (type one of the keys in brackets)\n> ");
    }
    return std::nullopt;
}

std::optional<std::string> ask(const UiScreen &screen) {
    for (;;) {
        if (std::optional<std::string> close = takeInterruptAsClose(screen))
            return close;
        int fd;
        {
            Terminal &terminal = terminalState();
            std::lock_guard<std::mutex> guard(terminal.lock);
            fd = terminalFd(terminal);
        }
        if (fd < 0)
            return std::nullopt;
        if (std::optional<std::string> action = poll(screen))
            return action;
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, 100); // wakes up early for Ctrl-C
    }
}

void showProgress(const std::string &line) {
    if (!requested())
        return;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    const int fd = terminalFd(terminal);
    if (terminal.ended || line == terminal.lastProgress)
        return;
    terminal.lastProgress = line;
    if (fd >= 0 && isatty(fd)) {
        // A screen waiting for the person's answer keeps the terminal; progress resumes after it.
        if (!terminal.shown.empty() && lookIsFresh(terminal))
            return;
        terminal.shown.clear();
        terminal.lastChange = Clock::now();
        drawProgress(terminal, line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void say(const std::string &line) {
    if (!available())
        return;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.ended || terminal.fd < 0)
        return;
    closeProgress(terminal);
    writeAll(terminal.fd, "\n  (" + line + ")\n");
    terminal.lastChange = Clock::now();
}

} // namespace wpx::terminal
