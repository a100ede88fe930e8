// The UI script and transcript of the machine. The script is the first driver of the machine's
// display (WinDisplay.h): a player's next action is a line of the script when there is one for it;
// the transcript observes the display.
//
// The script (<machine>/state/ui-script.txt) holds two kinds of lines, each taken (and removed) by
// its own reader in order:
// - an answer for the next message box: a line without a colon, such as IDOK or IDNO (or a number);
// - a line for one dialog or page, "<target>: <action>" (the target is, for example, "dialog 110");
//   the players take the lines of their targets and leave the others where they are.
// The transcript (<machine>/state/ui-transcript.txt) records what was shown and what was done.
#pragma once

#include "WinDisplayDriver.h"

#include <optional>
#include <string>
#include <vector>

namespace wpx {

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

// The script as a display driver: the line for the window's target (a box's answer for a box),
// taken when it is there; else it passes.
DisplayDriver &scriptDriver();
// The transcript as an observer of the display: every record is appended.
DisplayObserver &transcriptObserver();

} // namespace wpx
