// The display-driver interface: how the players of the window layer (message boxes, dialogs, the
// folder browser, HTML pages) get their next user action and describe what they show. A player asks
// one chain of drivers; the first driver with an action for the window gives it. The machine's chain
// (WinDisplay.h) is the UI script, then the person at the terminal display, then the unattended
// default; the transcript observes it, recording what is shown and what is played.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wpx {

// One record of the UI transcript: a line of five tab-separated fields, kind, type (0x%08X),
// caption, text and answer (a name such as IDOK, or a number), with backslash, tab, CR and LF
// escaped in the texts.
struct UiRecord {
    std::string kind; // "MessageBox", "Dialog", "DialogEnd"...
    std::string caption;
    std::string text;
    UINT type = 0; // a box's type; a dialog's template id
    int answer = 0;
};

// One thing a person can do on a screen: the key (or number) they type, what it is, and the action
// it stands for, written as a UI-script line's action. A choice that takes text gets the rest of the
// person's line appended to its action ("text 1034" + " C:\Folder").
struct UiChoice {
    std::string key;
    std::string label;
    std::string action;
    bool takesText = false;
};

// What a player shows: its caption, its visible texts, the person's choices, the action of an empty
// line (Return) and of the window's close command (Ctrl-C), each empty when there is none.
struct UiScreen {
    std::string caption;
    std::string text;
    std::vector<UiChoice> choices;
    std::string returnAction;
    std::string closeAction;
    std::string returnLabel; // what Return and Ctrl-C do, in words (else their actions are shown)
    std::string closeLabel;
    std::string note; // a line shown under the texts, such as where the page's screenshot is
    // What the Escape key does, empty when nothing: a dialog's and a page's own Escape key, a box's
    // Cancel (OK on a box with that one button).
    std::string escapeAction;
};

// The words that the machine's display and its standard windows write around what a program shows,
// in one language. "%1", "%2"... stand for what fillText puts in.
struct DisplayTexts {
    std::string returnKey;       // the keys by their names on the keyboard
    std::string closeKey;        //   (Ctrl-C, the window's close command)
    std::string escapeKey;       //
    std::string keyAction;       // "%1: %2": a key and what it does
    std::string typeAKey;        // the answer to a line that names no choice
    std::string elapsed;         // %1: the time, as 1:05
    std::string working;         // the progress line while no window shows one of its own
    std::string nothingToClose;  // Ctrl-C while no window is shown
    std::string cannotClose;     // %1: the key, %2: the window's caption
    std::string ended;           // %1: the program, %2: its exit code
    std::string endedWithLogs;   // and %3: where its logs are
    std::string noTerminal;      // %1: why
    std::string closeWindow;     // what a window's close command does
    std::string link;            // %1: a link's text
    std::string click;           // %1: a clickable text
    std::string edit;            // %1: an edit field's text
    std::string typeFolder;      // %1: the OK button, in the folder browser
    std::string noSuchDrive;     // %1: the path, %2: the drive it names, %3: the drives there are
    std::string notAFullPath;    // %1: a path that is not <drive>:\ and folder names
    std::string forbiddenInName; // %1: a path whose folder names hold a character Windows forbids
    std::string dotName;         // %1: a path with a . or .. folder name
    std::string emptyName;       // %1: a path with an empty folder name
    std::string screenshot;      // %1: the picture's host path
    std::string webBrowser;      // %1: the address the machine's web browser opens
};

// The texts in the user's UI language (GetUserDefaultUILanguage), else in one of its neutral parent,
// else in US English. The table lives with the machine's other texts (ui/WinUserTexts.cpp).
const DisplayTexts &displayTexts();
const DisplayTexts &displayTexts(WORD language); // a LANGID
// The text with %1, %2... replaced by the values; a number without a value, and "%%", stay as written.
std::string fillText(const std::string &text, const std::vector<std::string> &values);

// Who acts when the script has no line for a player.
enum class UiAsk {
    Person,       // the player needs an action: the person is asked
    CloseOnly,    // the player ends by itself: only the person's Ctrl-C (its close command) reaches it
    WhileChoices, // Person while the screen offers choices, else CloseOnly (a page)
};

// A window's progress: its caption, its bar and its texts. `owner` is the window's key
// (uiWindowKey).
struct UiProgress {
    std::string owner;
    std::string caption;
    int percent = -1;               // the bar's position, -1 for none
    std::vector<std::string> texts; // the most telling first
};

// What a player asks the display for.
struct UiRequest {
    // The window's name in the script ("dialog 110", "page setup", "browse"); empty for a message box.
    std::string target;
    // Tells windows of the same target apart (a dialog's handle); 0: one per thread.
    uintptr_t instance = 0;
    // A target whose script line comes before anything else (a page's line for its current load).
    std::string firstTarget;
    UiAsk ask = UiAsk::Person;
    // The player waits for its action (a box, the folder browser) instead of looking again later.
    bool wait = false;
    // The screen, built only when a driver shows it.
    std::function<UiScreen()> screen;
    // The player's own action when no driver has one (a dialog's default button).
    std::optional<std::string> unattended;
    // The transcript's record of an action as it is played; none when empty.
    std::function<UiRecord(const std::string &action)> played;
};

// A driver's reply to a request.
struct UiReply {
    enum class Kind {
        Pass, // nothing from this driver: the next one is asked
        Hold, // the window is this driver's, with nothing to do yet: no later driver is asked
        Act,  // the action to play
    };
    Kind kind = Kind::Pass;
    std::string action;
    bool unattended = false; // the action is the player's unattended default

    static UiReply pass() { return {}; }
    static UiReply hold() { return {Kind::Hold, {}, false}; }
    static UiReply act(std::string action, bool unattended = false) {
        return {Kind::Act, std::move(action), unattended};
    }
};

// The action a player got from the chain.
struct UiAction {
    std::string action;
    bool unattended = false; // the player's unattended default (no driver acted for it)
};

// One source of actions and one place where windows are shown.
class DisplayDriver {
public:
    virtual ~DisplayDriver() = default;
    // An action that comes before any driver's next() (the close command after a Ctrl-C for the
    // window); nothing by default.
    virtual std::optional<std::string> urgent(const UiRequest &) { return std::nullopt; }
    // The driver's reply to the request.
    virtual UiReply next(const UiRequest &request) = 0;
    // Whether a person answers here what the drivers before leave open.
    virtual bool attended() { return false; }
    // Whether a child process needs a process group of its own, out of the terminal's foreground
    // (where a Ctrl-C meant for this driver would end it).
    virtual bool childNeedsOwnProcessGroup() { return false; }
    // Whether windows should describe their progress to it.
    virtual bool showsProgress() { return false; }
    virtual void showProgress(const UiProgress &) {}
    // The window of this key is gone.
    virtual void windowGone(const std::string &) {}
    // A line of its own for the person.
    virtual void say(const std::string &) {}
    // The key of the window that a close is offered to (a Ctrl-C pressed while its progress was
    // shown), empty when none; the window takes the offer or refuses it (with its caption).
    virtual std::string closeOffered() { return {}; }
    virtual void closeTaken(const std::string &) {}
    virtual void closeRefused(const std::string &, const std::string &) {}
};

// Sees every record of what the players showed and played.
class DisplayObserver {
public:
    virtual ~DisplayObserver() = default;
    virtual void recorded(const UiRecord &record) = 0;
};

// The drivers in priority order and the observers. The drivers' urgent actions are asked first, in
// order; then each driver's next() until one acts or holds.
class DisplayChain {
public:
    DisplayChain(std::vector<DisplayDriver *> drivers, std::vector<DisplayObserver *> observers);

    // The player's next action; nothing while there is none (the window waits). The request's
    // played record of the action goes to the observers before the action is given.
    std::optional<UiAction> next(const UiRequest &request);
    // A record of what a player shows or did, for the observers.
    void record(const UiRecord &record);

    bool attended();
    // Whether any driver needs the children started in a process group of their own.
    bool childNeedsOwnProcessGroup();
    bool showsProgress();
    void showProgress(const UiProgress &progress);
    void windowGone(const std::string &key);
    void say(const std::string &line);
    std::string closeOffered();
    void closeTaken(const std::string &key);
    void closeRefused(const std::string &key, const std::string &caption);

private:
    std::vector<DisplayDriver *> drivers_;
    std::vector<DisplayObserver *> observers_;
};

// The key a window is known under on the display, unique among the windows shown at once.
std::string uiWindowKey(const std::string &target, uintptr_t instance);

// The driver of a machine without a person: the player's unattended default, else nothing.
DisplayDriver &unattendedDriver();

} // namespace wpx
