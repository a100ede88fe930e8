// The terminal display: the machine's screen for a person, on the controlling terminal (/dev/tty).
// On when the environment variable WPX_DISPLAY says "terminal" (for one run), or else when the
// machine's profile key Display does; off by default, and off when the process has no terminal.
// A screen (WinUiScript.h) is printed with its caption, its texts and its keyed choices; the person
// types one key or a short line and Return, and the choice's action goes back to the player, which
// plays it as the matching UI-script line. Ctrl-C becomes a request for the shown window's close
// command instead of ending the program.
#pragma once

#include "WinUiScript.h"

#include <optional>
#include <string>

namespace wpx::terminal {

// Whether the display is asked for (environment, else profile).
bool requested();
// Whether the display is on and the process has a terminal to show it on.
bool available();
// Turns Ctrl-C into close requests when the display is on, and starts the beat that shows the
// time going on while nothing else changes; programs call it once at their start.
void start();

// Whether Ctrl-C was pressed and no window has taken it yet; takeInterrupt() takes it.
bool interrupted();
void takeInterrupt();
// Notes that a player looks for its next action now: a Ctrl-C is its to take.
void noteLook();
// Whether a Ctrl-C waits that no player has looked at lately (a modeless window's, or none's): the
// message waits wake up for it, and the window layer gives it to the window shown.
bool interruptUnclaimed();
// Leaves the pending Ctrl-C to the next window a player shows; the waits no longer wake up for it.
// With saySo (no window is up) the person is told.
void parkInterrupt(bool saySo);
// Takes the pending Ctrl-C for a window whose close command is not available now, and says so.
void refuseInterrupt(const std::string &caption);
// The screen's close action when Ctrl-C is pending (the Ctrl-C is taken); a screen without one
// refuses it. Nothing when no Ctrl-C is pending.
std::optional<std::string> takeInterruptAsClose(const UiScreen &screen);

// Prints the screen unless it is the one printed last, and gives the action of the person's line
// once they have typed one that names a choice; nothing while they have not.
std::optional<std::string> poll(const UiScreen &screen);
// Prints the screen and waits for the person's choice, or for Ctrl-C (the screen's close action,
// when it has one). Nothing when there is no terminal.
std::optional<std::string> ask(const UiScreen &screen);

// The action a person's line stands for on the screen: an empty line is Return, else the first
// word is a choice's key (without regard to case) and the rest the text of a choice that takes one.
std::optional<std::string> actionOfLine(const UiScreen &screen, const std::string &line);
// The screen as printed.
std::string render(const UiScreen &screen);

// A line of its own for the person, such as what another program of the machine shows (the web
// browser's address), when the display is on: after a progress line in place, below it.
void say(const std::string &line);

// A progress line (a bar, a status): on the terminal it replaces the last one in place (with the
// time elapsed once it stays unchanged for a while); without a terminal it is written as a line of
// its own on the standard error stream when it changes.
void showProgress(const std::string &line);

} // namespace wpx::terminal
