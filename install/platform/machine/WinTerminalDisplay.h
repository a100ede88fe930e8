// The terminal display: the machine's screen for a person, on the controlling terminal (/dev/tty).
// On when the environment variable WPX_DISPLAY says "terminal" (for one run), or else when the
// machine's profile key Display does; when neither names a display, on when standard input and
// standard output are both terminals. "none" (or any other value) turns it off; it is off when the
// process has no terminal.
// It is the display driver of the person (driver()), between the UI script and the unattended
// default in the machine's display (WinDisplay.h): it answers what the script leaves open.
// A screen (WinDisplayDriver.h) is printed with its caption, its texts and its keyed choices, fitted to
// the terminal's width; the person types one key or a short line and Return, and the choice's action
// goes back to the player, which plays it as the matching UI-script line. Ctrl-C becomes a request
// for the close command of the window shown when it was pressed instead of ending the program.
// Text from the program (captions, texts, labels, progress) is shown with its control characters and
// malformed bytes made visible, so that nothing it holds acts on the terminal.
#pragma once

#include "WinDisplayDriver.h"
#include "WinTerminalText.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wpx::terminal {

// Whether the display is asked for (environment, else profile, else both standard streams being
// terminals).
bool requested();
// Whether the display is on and the process has a terminal to show it on, in the foreground.
bool available();
// Turns Ctrl-C into close requests when the display is on, and starts the beat that shows the
// time going on while nothing else changes; programs call it once at their start.
void start();
// At the program's end: the line in place is ended and, when the display was started in this run,
// one line names the exit code, and for a code other than 0 `logs`, the host folder where the
// program's logs are, when given. The terminal's own modes are restored; nothing is written
// afterwards.
void end(int exitCode, const std::string &logs = "");

// The key a player shows its screens under, unique among the windows shown at once (uiWindowKey).
std::string playerKey(const std::string &target, uintptr_t instance);

// The terminal display as a driver: on a request that waits (a box, the folder browser) the screen
// is printed and the person's choice waited for; on the others, the close action after a Ctrl-C
// comes before the script's line, and the person's line is taken once typed (UiAsk::Person) while
// the window holds (no default is played for it). Without the display it passes.
DisplayDriver &driver();

// Notes that the window of this key runs by itself and looks only for a Ctrl-C: while nothing else
// is shown, the "Working..." line is its (with its caption, asked for once), and a Ctrl-C then goes
// to it.
void noteLooker(const std::string &key, const std::function<std::string()> &caption);
// Whether a Ctrl-C was pressed for the window of this key (its screen, or its progress line, was on
// the terminal when it was pressed).
bool interruptPendingFor(const std::string &key);
// The pending Ctrl-C for the window of this key: the screen's close action (the Ctrl-C is taken); a
// screen without one has it refused (and said so). Nothing when none is pending for the key.
std::optional<std::string> takeInterruptFor(const std::string &key, const UiScreen &screen);
// The key of the window whose progress line was on the terminal when Ctrl-C was pressed, while that
// Ctrl-C waits for the window layer to give it to the window; empty otherwise. The message waits
// wake up for it.
std::string interruptForWindow();
// The window of the key takes its Ctrl-C (its close command is played), or refuses it because its
// close command is not available now (the person is told).
void takeInterrupt(const std::string &key);
void refuseInterrupt(const std::string &key, const std::string &caption);

// Prints the screen of the player with this key unless it is the one printed last, and gives the
// action of the person's line once they have typed one that names a choice; nothing while they have
// not. While several players wait at once, only the one that came last is shown and answered.
std::optional<std::string> poll(const std::string &key, const UiScreen &screen);
// Prints the screen and waits for the person's choice, or for a Ctrl-C meant for it (the screen's
// close action, when it has one). Nothing when there is no terminal.
std::optional<std::string> ask(const std::string &key, const UiScreen &screen);

// The action a person's line stands for on the screen: an empty line is Return, else the first
// word is a choice's key (without regard to case) and the rest the text of a choice that takes one.
// Escape is the screen's escape action, at once; Ctrl-D names nothing.
std::optional<std::string> actionOfLine(const UiScreen &screen, const std::string &line);
// The screen as printed on a terminal of this many columns, with the display's words in the
// language of the texts.
std::string render(const UiScreen &screen, int columns, const DisplayTexts &texts);

// A window's progress: on the terminal its caption is printed once, then its line (the bar, its
// texts, the time elapsed once nothing changes for a while) is redrawn in place within the width;
// without a terminal it is written as a line of its own on the standard error stream when it
// changes. `owner` is the window's player key (a Ctrl-C while the line shows goes to the window).
using Progress = UiProgress;
void showProgress(const Progress &progress);
// The window of this key is gone: its line in place is ended and no longer redrawn.
void endProgress(const std::string &owner);
// The line in place as drawn for this many columns, with the elapsed-time text given.
std::string progressText(const Progress &progress, const std::string &elapsed, int columns);

// A line of its own for the person, such as what another program of the machine shows (the web
// browser's address), when the display is on: after a progress line in place, below it.
void say(const std::string &line);

} // namespace wpx::terminal
