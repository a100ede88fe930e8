#include "WinTerminalDisplay.h"
#include "WinHost.h"

#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinProcessEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Ctrl-C: the signal handler only notes the press and wakes the ticker, which decides at once, from
// what the terminal shows, which window it is for.
std::atomic<bool> interruptPressed{false};
int wakeRead = -1, wakeWrite = -1;

// The terminal's modes before the display changed them, for a signal that ends the program.
termios savedModes{};
volatile int savedModesFd = -1;

void onEndingSignal(int signal) {
    if (savedModesFd >= 0)
        tcsetattr(savedModesFd, TCSANOW, &savedModes);
    raise(signal); // the handler was reset: the signal ends the program as it would have
}

void onInterrupt(int) {
    const int saved = errno;
    interruptPressed.store(true);
    if (wakeWrite >= 0) {
        const char byte = 1;
        ssize_t ignored = wpx::host().write(wakeWrite, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// A player that looked for its next action this recently is still there: its screen is what the
// person is answering.
constexpr auto kLookFresh = std::chrono::milliseconds(500);
// A player gone this long is forgotten; one that comes back sooner keeps its place.
constexpr auto kPlayerForgotten = std::chrono::seconds(5);
// How long the display may stay unchanged before the elapsed time shows that work goes on.
constexpr auto kQuietBeforeTicking = std::chrono::seconds(1);
constexpr auto kTickPeriod = std::chrono::milliseconds(250);
// A Ctrl-C that its window has not taken by then (the window ended meanwhile) is dropped.
constexpr auto kInterruptKept = std::chrono::seconds(2);

// How long the rest of a key's sequence may come after its Escape byte: an Escape alone is the key.
constexpr int kEscapeSequenceMs = 30;

// The terminal the display talks to: opened once, shared by the threads of the process.
struct Player {
    Clock::time_point firstSeen{};
    Clock::time_point lastLook{};
    // The person answered its screen: it keeps its turn while it stays (its next screen follows), but
    // no screen of it waits until it shows one.
    bool answered = false;
};

struct Terminal {
    std::mutex lock;
    bool opened = false;
    int fd = -1;
    bool started = false;
    bool ended = false; // the program is ending: nothing more is written

    std::map<std::string, Player> players; // the screens waiting for the person, by player key
    // Windows that run by themselves and look only for a Ctrl-C (the download page before its bar
    // moves, a page at work), by player key: when one is the latest, the "Working..." line is its.
    std::map<std::string, std::pair<Clock::time_point, std::string>> lookers; // last look, caption
    std::string shownKey; // the player whose screen was printed last
    std::string shown;    // that screen as printed
    std::string shownCaption;
    bool shownClosable = false; // that screen has a close action
    bool promptOpen = false;    // the cursor stands after a prompt the person has not answered
    std::string typed;          // what the person typed after it (and saw echoed), up to a full line
    std::string unread;         // keys read from the terminal and not yet taken
    // The terminal's modes before the display took its keys one at a time; restored at the end.
    std::optional<termios> savedModes;

    bool progressOpen = false;   // the cursor stands at the end of a progress line in place
    std::string progressOwner;   // the window whose progress was drawn last since the last screen
    std::string progressCaption; // its caption, printed once
    std::optional<wpx::terminal::Progress> progress; // the progress drawn last since the last screen
    std::string lastTick;                            // the elapsed time written last after the progress line
    int drawnColumns = 0;                            // the width the line in place was fitted to
    std::string lastStderr;                          // without a terminal: the progress line written last

    Clock::time_point lastChange{}; // the last time a screen or a new progress line was written
    Clock::time_point actionAt{};   // the person's last action (or the program's start)

    std::string interruptFor; // the window a pending Ctrl-C is for
    bool interruptForProgress = false;
    Clock::time_point interruptSince{};
};

// Never destroyed: the ticker thread may still use it while the program ends.
Terminal &terminalState() {
    static auto *state = new Terminal;
    return *state;
}

// The terminal's descriptor (non-blocking), -1 when the process has none. Called under the lock.
int terminalFd(Terminal &terminal) {
    if (!terminal.opened) {
        terminal.opened = true;
        terminal.fd = wpx::host().open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
        if (terminal.fd < 0) {
            const std::string reason = std::strerror(errno);
            std::fprintf(stderr, "%s\n", wpx::fillText(wpx::displayTexts().noTerminal, {reason}).c_str());
        }
    }
    return terminal.fd;
}

// The terminal's own modes again (line editing and echo), once the display no longer reads its keys.
// Called under the lock.
void restoreModes(Terminal &terminal) {
    if (terminal.savedModes && terminal.fd >= 0)
        tcsetattr(terminal.fd, TCSANOW, &*terminal.savedModes);
    terminal.savedModes.reset();
    savedModesFd = -1;
}

int terminalColumns(const Terminal &terminal) {
    winsize size{};
    if (terminal.fd >= 0 && ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Lines are kept one column short of the width, so that no terminal wraps them by itself.
int usableColumns(const Terminal &terminal) {
    return std::max(terminalColumns(terminal) - 1, 20);
}

// Writes `text` whole to the terminal, waiting while it takes no more for now.
void put(int fd, const std::string &text) {
    wpx::writeAll(fd, text.data(), text.size(), true);
}

bool isFresh(const Player &player, Clock::time_point now) {
    return now - player.lastLook < kLookFresh;
}

// Whether a screen waits for the person now. Called under the lock.
bool screenWaiting(const Terminal &terminal, Clock::time_point now) {
    return std::any_of(terminal.players.begin(), terminal.players.end(), [&](const auto &entry) {
        return isFresh(entry.second, now) && !entry.second.answered;
    });
}

// Ends a progress line in place, or a prompt left open, so that what follows starts on a line of
// its own.
void endOpenLine(Terminal &terminal) {
    if ((terminal.progressOpen || terminal.promptOpen) && terminal.fd >= 0)
        put(terminal.fd, "\n");
    terminal.progressOpen = false;
    terminal.promptOpen = false;
    terminal.lastTick.clear();
}

// Writes a line of the display's own on a line of its own; the prompt of a screen still waiting is
// written again after it, with what the person has typed there so far. Called under the lock.
void sayLine(Terminal &terminal, const std::string &line, bool prompt) {
    if (terminal.fd < 0 || terminal.ended)
        return;
    endOpenLine(terminal);
    put(terminal.fd, "  " + line + "\n" + (prompt ? "> " + terminal.typed : ""));
    terminal.promptOpen = prompt;
    terminal.lastChange = Clock::now();
}

std::string elapsedText(const Terminal &terminal, Clock::time_point now, const wpx::DisplayTexts &texts) {
    if (now - terminal.lastChange < kQuietBeforeTicking)
        return "";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - terminal.actionAt).count();
    char time[32];
    std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return "   " + wpx::fillText(texts.elapsed, {time});
}

// Writes the progress line in place, followed by its elapsed time. Called under the lock.
void drawProgress(Terminal &terminal, const wpx::terminal::Progress &progress, Clock::time_point now,
                  const wpx::DisplayTexts &texts) {
    if ((terminal.progressOpen && progress.owner != terminal.progressOwner) || terminal.promptOpen)
        endOpenLine(terminal); // another window's line starts on a line of its own
    if (!progress.caption.empty() && progress.caption != terminal.progressCaption) {
        endOpenLine(terminal);
        std::string heading;
        for (const std::string &line :
             wpx::terminal::wrap("== " + progress.caption + " ==", usableColumns(terminal)))
            heading += line + "\n";
        put(terminal.fd, "\n" + heading);
    }
    terminal.progressCaption = progress.caption;
    terminal.progressOwner = progress.owner;
    terminal.progress = progress;
    terminal.promptOpen = false;
    terminal.progressOpen = true;
    terminal.lastTick = elapsedText(terminal, now, texts);
    terminal.drawnColumns = terminalColumns(terminal);
    std::string line(1, '\r');
    line += wpx::terminal::progressText(progress, terminal.lastTick, terminal.drawnColumns);
    put(terminal.fd, line + "\x1b[K");
}

// What a Ctrl-C pressed now is for: the screen on the terminal, else the window whose progress line
// is there; with neither (or a screen without a close command) it is answered at once and dropped.
// Called under the lock.
void claimInterrupt(Terminal &terminal, Clock::time_point now, const wpx::DisplayTexts &texts) {
    terminal.interruptFor.clear();
    terminal.interruptForProgress = false;
    const auto player = terminal.players.find(terminal.shownKey);
    if (!terminal.shownKey.empty() && player != terminal.players.end() && isFresh(player->second, now)) {
        if (!terminal.shownClosable) {
            sayLine(terminal,
                    wpx::fillText(texts.cannotClose,
                                  {texts.closeKey, wpx::terminal::visible(terminal.shownCaption)}),
                    true);
            return;
        }
        terminal.interruptFor = terminal.shownKey;
    } else if (terminal.progressOpen && !terminal.progressOwner.empty()) {
        terminal.interruptFor = terminal.progressOwner;
        terminal.interruptForProgress = true;
    } else {
        sayLine(terminal, texts.nothingToClose, false);
        return;
    }
    terminal.interruptSince = now;
}

// One beat of the ticker: while no screen waits for the person and nothing new was written for a
// while, the progress line (or a plain "Working..." line) shows the time going on, so that a long
// wait never looks like a hang. Called under the lock.
void tick(Terminal &terminal, Clock::time_point now, const wpx::DisplayTexts &texts) {
    if (terminal.fd < 0 || screenWaiting(terminal, now) || now - terminal.lastChange < kQuietBeforeTicking)
        return;
    // Without a line of a window's own, the time goes on in a "Working..." line, which belongs to the
    // window that runs by itself and looked last, if any.
    if (!terminal.progress || terminal.progress->texts == std::vector<std::string>{texts.working}) {
        std::erase_if(terminal.lookers,
                      [&](const auto &entry) { return now - entry.second.first > kPlayerForgotten; });
        wpx::terminal::Progress working{"", "", -1, {texts.working}};
        Clock::time_point latest{};
        for (const auto &[key, looker] : terminal.lookers)
            if (now - looker.first < kLookFresh && looker.first > latest) {
                latest = looker.first;
                working.owner = key;
                working.caption = looker.second;
            }
        if (!terminal.progress || terminal.progress->owner != working.owner) {
            if (!working.owner.empty() || terminal.progress)
                endOpenLine(terminal);
            terminal.progress = working;
            terminal.progressCaption.clear();
            terminal.lastTick.clear();
        }
    }
    if (terminal.progressOpen && elapsedText(terminal, now, texts) == terminal.lastTick &&
        terminalColumns(terminal) == terminal.drawnColumns)
        return;
    // A screen whose player no longer looks is not being answered; it is printed again if it is.
    terminal.shown.clear();
    terminal.shownKey.clear();
    drawProgress(terminal, *terminal.progress, now, texts);
}

void runTicker() {
    Terminal &terminal = terminalState();
    for (;;) {
        pollfd wake{wakeRead, POLLIN, 0};
        if (wpx::host().poll(&wake, 1, static_cast<int>(kTickPeriod.count())) > 0) {
            char drained[64];
            while (wpx::host().read(wakeRead, drained, sizeof drained) > 0) {
            }
        }
        const wpx::DisplayTexts &texts = wpx::displayTexts();
        std::lock_guard<std::mutex> guard(terminal.lock);
        if (terminal.ended)
            return;
        const Clock::time_point now = Clock::now();
        if (interruptPressed.exchange(false))
            claimInterrupt(terminal, now, texts);
        else if (!terminal.interruptFor.empty() && now - terminal.interruptSince > kInterruptKept) {
            terminal.interruptFor.clear(); // its window ended before it could take it
            sayLine(terminal, texts.nothingToClose, false);
        }
        tick(terminal, now, texts);
    }
}

// Whether the display took the terminal's modes, which exit gives back.
std::atomic<bool> endsAtExit{false};

// At exit without ExitProcess: the line in place is ended and nothing more is written.
void endDisplay() {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.ended)
        return;
    endOpenLine(terminal);
    restoreModes(terminal);
    terminal.ended = true;
}

// What the person did at a prompt.
struct Input {
    enum class Kind {
        Line,    // typed a line and Return
        Escape,  // pressed Escape
        Nothing, // pressed a key that names nothing at a prompt (Ctrl-D)
    };
    Kind kind = Kind::Line;
    std::string line;
};

void readKeys(Terminal &terminal) {
    char buffer[256];
    ssize_t count;
    while ((count = wpx::host().read(terminal.fd, buffer, sizeof buffer)) > 0 ||
           (count < 0 && errno == EINTR))
        if (count > 0)
            terminal.unread.append(buffer, static_cast<size_t>(count));
}

// Takes the keys the person pressed so far, echoing what they type and its corrections; the next
// line, Escape or key that answers nothing once there is one. The terminal hands over its keys one
// at a time, so that Escape acts when pressed; the sequences of other keys (arrows...) are dropped.
// Called under the lock.
std::optional<Input> takeInput(Terminal &terminal) {
    readKeys(terminal);
    std::string echo;
    std::optional<Input> input;
    while (!input && !terminal.unread.empty()) {
        const auto key = static_cast<unsigned char>(terminal.unread[0]);
        size_t used = 1;
        if (key == '\r' || key == '\n') {
            input = Input{Input::Kind::Line, terminal.typed};
            terminal.typed.clear();
            echo += "\n";
            terminal.promptOpen = false;
        } else if (key == 0x1B) {
            if (terminal.unread.size() == 1) {
                // The rest of a key's sequence comes with it or at once after it.
                pollfd ready{terminal.fd, POLLIN, 0};
                if (wpx::host().poll(&ready, 1, kEscapeSequenceMs) > 0)
                    readKeys(terminal);
            }
            const char next = terminal.unread.size() > 1 ? terminal.unread[1] : '\0';
            if (next == '[') {
                used = 2;
                while (used < terminal.unread.size() &&
                       !(terminal.unread[used] >= 0x40 && terminal.unread[used] <= 0x7E))
                    ++used;
                used = std::min(used + 1, terminal.unread.size());
            } else if (next == 'O') {
                used = std::min<size_t>(3, terminal.unread.size());
            } else {
                input = Input{Input::Kind::Escape, ""};
                terminal.typed.clear();
            }
        } else if (key == 0x7F || key == 0x08 || key == 0x15) {
            // Backspace takes the last character back, Ctrl-U the whole line.
            do {
                if (terminal.typed.empty())
                    break;
                size_t last = terminal.typed.size() - 1;
                while (last > 0 && (static_cast<unsigned char>(terminal.typed[last]) & 0xC0) == 0x80)
                    --last;
                const int columns =
                    wpx::terminal::widthOf(wpx::terminal::visible(terminal.typed.substr(last)));
                for (int i = 0; i < columns; ++i)
                    echo += "\b \b";
                terminal.typed.erase(last);
            } while (key == 0x15);
        } else if (key == 0x04) {
            input = Input{Input::Kind::Nothing, ""};
            terminal.typed.clear();
            echo += "\n";
            terminal.promptOpen = false;
        } else if (key == '\t') {
            terminal.typed += ' ';
            echo += ' ';
        } else if (key >= 0x20) {
            terminal.typed += static_cast<char>(key);
            echo += static_cast<char>(key);
        }
        terminal.unread.erase(0, used);
    }
    if (!echo.empty())
        put(terminal.fd, echo);
    return input;
}

// The program's name as the person started it.
std::string programName() {
    char path[4096];
    const ssize_t length = wpx::host().readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "program";
    const std::string full(path, static_cast<size_t>(length));
    return full.substr(full.rfind('/') + 1);
}

} // namespace

namespace wpx::terminal {

bool requested() {
    if (const char *value = std::getenv("WPX_DISPLAY"); value != nullptr && *value != '\0')
        return wpx::asciiLower(value) == "terminal";
    const std::string chosen = profileValue("Display");
    if (!chosen.empty())
        return wpx::asciiLower(chosen) == "terminal";
    return isatty(0) == 1 && isatty(1) == 1;
}

bool available() {
    if (!requested())
        return false;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    // A program in the background of its terminal (a child in a process group of its own) leaves it
    // to the one in the foreground.
    return terminalFd(terminal) >= 0 && (!isatty(terminal.fd) || tcgetpgrp(terminal.fd) == getpgrp());
}

namespace {

// The host folder where the programs keep their logs (the user's temporary folder, as GetTempPathA
// gives it), for the end line after a failure; empty when it has none.
std::string logsFolder() {
    std::string folder = tempFolder();
    if (folder.size() + 1 > MAX_PATH)
        return "";
    if (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    std::string logs;
    if (folder.empty() || !toHostPath(folder, logs, PathUse::Read))
        return "";
    return logs;
}

// The display's part of the process's end: through ExitProcess the end line (and after a failure
// where the logs are), through exit only the line in place ended.
void endOfProcess(std::optional<uint32_t> exitCode) {
    if (!exitCode) {
        if (endsAtExit)
            endDisplay();
        return;
    }
    end(static_cast<int>(*exitCode), *exitCode != 0 && available() ? logsFolder() : "");
}

} // namespace

void start() {
    if (!available())
        return;
    // Registered before any engine of a page is started, so that the end line comes after the
    // engines are gone.
    static const bool hooked = [] {
        atProcessEnd(endOfProcess);
        return true;
    }();
    (void)hooked;
    Terminal &terminal = terminalState();
    {
        std::lock_guard<std::mutex> guard(terminal.lock);
        if (terminal.started)
            return;
        terminal.started = true;
        terminal.lastChange = terminal.actionAt = Clock::now();
        if (!isatty(terminal.fd))
            return;
        // The display takes the person's keys as they are pressed and echoes them itself: Escape acts
        // at once, and Ctrl-C leaves no echo in the display's lines.
        termios modes{};
        if (tcgetattr(terminal.fd, &modes) == 0) {
            terminal.savedModes = modes;
            savedModes = modes;
            savedModesFd = terminal.fd;
            modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            modes.c_cc[VMIN] = 1;
            modes.c_cc[VTIME] = 0;
            tcsetattr(terminal.fd, TCSANOW, &modes);
        }
    }
    int pipeEnds[2];
    if (wpx::host().pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = pipeEnds[0];
        wakeWrite = pipeEnds[1];
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    struct sigaction ending {};
    ending.sa_handler = onEndingSignal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESETHAND;
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &ending, nullptr);
    endsAtExit = true;
    // Detached: it uses only the display's own state, which outlives the program's end.
    std::thread(runTicker).detach();
}

void end(int exitCode, const std::string &logs) {
    const DisplayTexts &texts = displayTexts();
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.ended)
        return;
    if (terminal.started && terminal.fd >= 0) {
        endOpenLine(terminal);
        const std::vector<std::string> values{programName(), std::to_string(exitCode), visible(logs)};
        // One line, however wide: the folder's path stays whole, for the person to copy.
        put(terminal.fd,
            fillText(exitCode == 0 || logs.empty() ? texts.ended : texts.endedWithLogs, values) + "\n");
    }
    restoreModes(terminal);
    terminal.ended = true;
}

std::string playerKey(const std::string &target, uintptr_t instance) {
    return uiWindowKey(target, instance);
}

void noteLooker(const std::string &key, const std::function<std::string()> &caption) {
    Terminal &terminal = terminalState();
    std::unique_lock<std::mutex> guard(terminal.lock);
    const Clock::time_point now = Clock::now();
    auto found = terminal.lookers.find(key);
    if (found != terminal.lookers.end()) {
        found->second.first = now;
        return;
    }
    guard.unlock();
    std::string name = caption();
    guard.lock();
    terminal.lookers[key] = {now, std::move(name)};
}

bool interruptPendingFor(const std::string &key) {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    return !terminal.interruptFor.empty() && terminal.interruptFor == key;
}

std::optional<std::string> takeInterruptFor(const std::string &key, const UiScreen &screen) {
    const DisplayTexts &texts = displayTexts();
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.interruptFor.empty() || terminal.interruptFor != key)
        return std::nullopt;
    terminal.interruptFor.clear();
    if (screen.closeAction.empty()) {
        sayLine(terminal, fillText(texts.cannotClose, {texts.closeKey, visible(screen.caption)}), false);
        return std::nullopt;
    }
    // The person acted: the time shown from now on counts from here.
    terminal.actionAt = terminal.lastChange = Clock::now();
    if (auto found = terminal.players.find(key); found != terminal.players.end())
        found->second.answered = true;
    terminal.shown.clear();
    terminal.shownKey.clear();
    return screen.closeAction;
}

std::string interruptForWindow() {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    return terminal.interruptForProgress ? terminal.interruptFor : std::string();
}

void takeInterrupt(const std::string &key) {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.interruptFor != key)
        return;
    terminal.interruptFor.clear();
    terminal.actionAt = terminal.lastChange = Clock::now();
}

void refuseInterrupt(const std::string &key, const std::string &caption) {
    const DisplayTexts &texts = displayTexts();
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (terminal.interruptFor != key)
        return;
    terminal.interruptFor.clear();
    sayLine(terminal, fillText(texts.cannotClose, {texts.closeKey, visible(caption)}), false);
}

std::string render(const UiScreen &screen, int columns, const DisplayTexts &texts) {
    const int width = std::max(columns, 21) - 1;
    std::string out = "\n";
    for (const std::string &line : wrap("== " + screen.caption + " ==", width))
        out += line + "\n";
    // Lines of text under a prefix: the continuation lines are indented as far as the first's text.
    const auto block = [&](const std::string &prefix, const std::string &text) {
        const int indent = widthOf(prefix);
        const std::string hang(static_cast<size_t>(indent), ' ');
        bool first = true;
        for (const std::string &line : wrap(text, width - indent)) {
            out += (first ? prefix : hang) + line + "\n";
            first = false;
        }
    };
    if (!screen.text.empty()) {
        size_t start = 0;
        while (start <= screen.text.size()) {
            size_t end = screen.text.find('\n', start);
            if (end == std::string::npos)
                end = screen.text.size();
            block("   ", screen.text.substr(start, end - start));
            start = end + 1;
        }
    }
    if (!screen.note.empty())
        block("   ", "(" + screen.note + ")");
    for (const UiChoice &choice : screen.choices)
        block("  [" + visible(choice.key.empty() ? std::string("...") : choice.key) + "] ", choice.label);
    std::string keys;
    if (!screen.returnAction.empty())
        keys += fillText(texts.keyAction, {texts.returnKey, screen.returnLabel.empty() ? screen.returnAction
                                                                                       : screen.returnLabel});
    if (!screen.closeAction.empty())
        keys += std::string(keys.empty() ? "" : "   ") +
                fillText(texts.keyAction, {texts.closeKey, screen.closeLabel.empty() ? screen.closeAction
                                                                                     : screen.closeLabel});
    if (!keys.empty())
        block("  ", keys);
    return out + "> ";
}

std::optional<std::string> actionOfLine(const UiScreen &screen, const std::string &line) {
    const std::string text = wpx::trimmed(line);
    if (text.empty())
        return screen.returnAction.empty() ? std::nullopt : std::optional<std::string>(screen.returnAction);
    const size_t gap = text.find_first_of(" \t");
    const std::string word = wpx::asciiLower(text.substr(0, gap));
    const std::string rest = gap == std::string::npos ? "" : wpx::trimmed(text.substr(gap));
    for (const UiChoice &choice : screen.choices) {
        if (choice.key.empty() || wpx::asciiLower(choice.key) != word)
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

std::optional<std::string> poll(const std::string &key, const UiScreen &screen) {
    const DisplayTexts &texts = displayTexts();
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    const int fd = terminalFd(terminal);
    if (fd < 0 || terminal.ended)
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    std::erase_if(terminal.players, [&](const auto &entry) {
        return entry.first != key && now - entry.second.lastLook > kPlayerForgotten;
    });
    Player &player = terminal.players[key];
    if (player.firstSeen == Clock::time_point{} || now - player.lastLook > kPlayerForgotten)
        player.firstSeen = now;
    player.lastLook = now;
    player.answered = false;
    // Of the screens waiting at once, the one that came last has the terminal until it is answered.
    for (const auto &[other, waiting] : terminal.players)
        if (other != key && isFresh(waiting, now) && waiting.firstSeen > player.firstSeen)
            return std::nullopt;
    const std::string printed = render(screen, terminalColumns(terminal), texts);
    if (key != terminal.shownKey || printed != terminal.shown) {
        endOpenLine(terminal);
        put(fd, printed);
        terminal.shown = printed;
        terminal.shownKey = key;
        terminal.shownCaption = screen.caption;
        terminal.shownClosable = !screen.closeAction.empty();
        terminal.promptOpen = true;
        terminal.lastChange = now;
        // The progress after this screen is its own: its caption and line start anew.
        terminal.progress.reset();
        terminal.progressOwner.clear();
        terminal.progressCaption.clear();
    }
    while (std::optional<Input> input = takeInput(terminal)) {
        std::optional<std::string> action;
        if (input->kind == Input::Kind::Line)
            action = actionOfLine(screen, input->line);
        else if (input->kind == Input::Kind::Escape && !screen.escapeAction.empty())
            action = screen.escapeAction;
        if (action) {
            // Answered: a Ctrl-C from now on is not for this screen, and the player's next screen is
            // printed even when it looks the same.
            player.answered = true;
            terminal.shown.clear();
            terminal.shownKey.clear();
            terminal.actionAt = terminal.lastChange = Clock::now();
            return action;
        }
        if (input->kind == Input::Kind::Escape)
            sayLine(terminal, fillText(texts.cannotClose, {texts.escapeKey, visible(screen.caption)}), true);
        else
            sayLine(terminal, texts.typeAKey, true);
    }
    return std::nullopt;
}

std::optional<std::string> ask(const std::string &key, const UiScreen &screen) {
    // The window is answered when this returns: the screens waiting behind it come at once.
    struct Forget {
        const std::string &key;
        ~Forget() {
            Terminal &terminal = terminalState();
            std::lock_guard<std::mutex> guard(terminal.lock);
            terminal.players.erase(key);
        }
    } forget{key};
    for (;;) {
        if (interruptPendingFor(key))
            if (std::optional<std::string> close = takeInterruptFor(key, screen))
                return close;
        int fd;
        {
            Terminal &terminal = terminalState();
            std::lock_guard<std::mutex> guard(terminal.lock);
            fd = terminalFd(terminal);
            if (terminal.ended)
                return std::nullopt;
        }
        if (fd < 0)
            return std::nullopt;
        if (std::optional<std::string> action = poll(key, screen))
            return action;
        pollfd ready{fd, POLLIN, 0};
        wpx::host().poll(&ready, 1, 100);
    }
}

std::string progressText(const Progress &progress, const std::string &elapsed, int columns) {
    const int width = std::max(columns, 21) - 1;
    std::string line;
    if (progress.percent >= 0) {
        const int percent = std::clamp(progress.percent, 0, 100);
        line.assign(1, '[');
        line.append(static_cast<size_t>(percent / 5), '#');
        line.append(static_cast<size_t>(20 - percent / 5), ' ');
        line += "] " + std::to_string(percent) + "%";
    }
    for (const std::string &text : progress.texts) {
        const std::string shown = visible(text);
        if (!shown.empty())
            line += (line.empty() ? "" : "  ") + shown;
    }
    const int room = std::max(width - widthOf(elapsed), 0);
    return fit(line, room) + fit(elapsed, width);
}

void endProgress(const std::string &owner) {
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    if (!terminal.progress || terminal.progress->owner != owner || terminal.ended)
        return;
    endOpenLine(terminal);
    terminal.progress.reset();
    terminal.progressOwner.clear();
    terminal.progressCaption.clear();
}

void showProgress(const Progress &progress) {
    if (!requested())
        return;
    const DisplayTexts &texts = displayTexts();
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    const int fd = terminalFd(terminal);
    if (terminal.ended)
        return;
    if (fd >= 0 && isatty(fd)) {
        const Clock::time_point now = Clock::now();
        // A screen waiting for the person's answer keeps the terminal; the progress is drawn after it.
        if (screenWaiting(terminal, now)) {
            terminal.progress = progress;
            return;
        }
        if (terminal.progressOpen && terminal.progress && terminal.progress->owner == progress.owner &&
            terminal.progress->caption == progress.caption &&
            terminal.progress->percent == progress.percent && terminal.progress->texts == progress.texts)
            return;
        terminal.shown.clear();
        terminal.shownKey.clear();
        terminal.lastChange = now;
        drawProgress(terminal, progress, now, texts);
    } else {
        const std::string line = progress.caption + " " + progressText(progress, "", 1 << 20);
        if (line != terminal.lastStderr)
            std::fprintf(stderr, "%s\n", line.c_str());
        terminal.lastStderr = line;
    }
}

void say(const std::string &line) {
    // Also for a program other than the one in the terminal's foreground (the stand-in browser that
    // the installer starts): one line written whole does not disturb the display.
    if (!requested())
        return;
    Terminal &terminal = terminalState();
    std::lock_guard<std::mutex> guard(terminal.lock);
    const int fd = terminalFd(terminal);
    if (terminal.ended || fd < 0)
        return;
    endOpenLine(terminal);
    std::string text = "\n";
    for (const std::string &shown : wrap("(" + line + ")", usableColumns(terminal) - 2))
        text += "  " + shown + "\n";
    put(fd, text);
    terminal.lastChange = Clock::now();
}

namespace {

class TerminalDriver final : public DisplayDriver {
public:
    std::optional<std::string> urgent(const UiRequest &request) override {
        if (request.wait || !available())
            return std::nullopt;
        const std::string key = playerKey(request.target, request.instance);
        if (!interruptPendingFor(key))
            return std::nullopt;
        return takeInterruptFor(key, request.screen());
    }

    UiReply next(const UiRequest &request) override {
        if (!available())
            return UiReply::pass();
        if (request.wait) {
            // Each box is a window of its own, even two of the same thread one after the other.
            static std::atomic<uintptr_t> boxes{0};
            const std::string key = request.target.empty() ? playerKey("box", ++boxes)
                                                           : playerKey(request.target, request.instance);
            std::optional<std::string> action = ask(key, request.screen());
            return action ? UiReply::act(std::move(*action)) : UiReply::pass();
        }
        const std::string key = playerKey(request.target, request.instance);
        std::optional<UiScreen> screen;
        UiAsk wanted = request.ask;
        if (wanted == UiAsk::WhileChoices) {
            screen = request.screen();
            wanted = screen->choices.empty() ? UiAsk::CloseOnly : UiAsk::Person;
        }
        if (wanted != UiAsk::Person) {
            noteLooker(key, [&] { return screen ? screen->caption : request.screen().caption; });
            return UiReply::hold();
        }
        std::optional<std::string> action = poll(key, screen ? *screen : request.screen());
        return action ? UiReply::act(std::move(*action)) : UiReply::hold();
    }

    bool attended() override { return available(); }
    // Ctrl-C is the shown window's close command: it must not reach (and end) the children.
    bool childNeedsOwnProcessGroup() override { return available(); }
    bool showsProgress() override { return requested(); }
    void showProgress(const UiProgress &progress) override { terminal::showProgress(progress); }
    void windowGone(const std::string &key) override { endProgress(key); }
    void say(const std::string &line) override { terminal::say(line); }
    std::string closeOffered() override { return interruptForWindow(); }
    void closeTaken(const std::string &key) override { takeInterrupt(key); }
    void closeRefused(const std::string &key, const std::string &caption) override {
        refuseInterrupt(key, caption);
    }
};

} // namespace

DisplayDriver &driver() {
    static TerminalDriver terminalDriver;
    return terminalDriver;
}

} // namespace wpx::terminal
