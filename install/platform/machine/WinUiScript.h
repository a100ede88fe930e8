// The UI script and transcript of the machine, and the one place where every player of the window
// layer (message boxes, dialogs, the folder browser, HTML pages) gets its next user action: a line
// of the script when there is one for it, else the person at the terminal display when it is on,
// else nothing (the player's unattended default).
//
// The script (<machine>/state/ui-script.txt) holds two kinds of lines, each taken (and removed) by
// its own reader in order:
// - an answer for the next message box: a line without a colon, such as IDOK or IDNO (or a number);
// - a line for one dialog or page, "<target>: <action>" (the target is, for example, "dialog 110");
//   the players take the lines of their targets and leave the others where they are.
// The transcript (<machine>/state/ui-transcript.txt) records what was shown and what was done.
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

// Appends a record to the transcript of the current machine (any process of the machine may).
void appendUiRecord(const UiRecord &record);
// Takes the first line of the UI script meant for the target (compared without regard to case and
// surrounding blanks, such as "dialog 110") and gives its action (the text after the colon, without
// surrounding blanks); the line is removed, the other lines stay. Nothing when there is none.
std::optional<std::string> takeUiScriptLine(const std::string &target);
// Takes the next message-box answer of the UI script (a line without a colon). Nothing when there is
// none.
std::optional<std::string> takeUiScriptAnswer();
// Appends lines to the end of the UI script.
void appendUiScript(const std::vector<std::string> &lines);

// The records of the current machine so far, oldest first (from every process of the machine).
std::vector<UiRecord> readUiTranscript();
// Replaces the UI script of the current machine with these lines (box answers such as IDYES, or
// numbers; "<target>: <action>" lines).
void setUiScript(const std::vector<std::string> &answers);

// Box answers by name: IDOK... for the known ids, else the number.
std::string uiAnswerName(int answer);
int uiAnswerOf(const std::string &text);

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
};

// Who acts when the script has no line for a player.
enum class UiAsk {
    Person,    // the player needs an action: the person is asked on the terminal display
    CloseOnly, // the player ends by itself: only the person's Ctrl-C (its close command) reaches it
};

// The next action for the target without waiting: its script line; else, on the terminal display,
// the close action after a Ctrl-C, or (UiAsk::Person) what the person typed on the screen once they
// have (the screen is built only when it is needed and shown again when it changes); else nothing.
// `instance` tells apart windows of the same target (a dialog's handle); 0: one per thread.
std::optional<std::string> nextUiAction(const std::string &target, UiAsk ask,
                                        const std::function<UiScreen()> &screen, uintptr_t instance = 0);
// The next message-box answer: the script's; else, on the terminal display, the person's, waited for;
// else nothing.
std::optional<std::string> nextUiAnswer(const std::function<UiScreen()> &screen);
// The next action for a player that waits for it (the folder browser): the target's script line;
// else, on the terminal display, the person's, waited for; else nothing.
std::optional<std::string> waitUiAction(const std::string &target, const std::function<UiScreen()> &screen);
// Whether a person answers at the terminal display what the script leaves open.
bool personAtTerminal();

} // namespace wpx
