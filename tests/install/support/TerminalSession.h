// A program run on a pseudo-terminal of its own (its controlling terminal), as a person runs it in a
// terminal window: the test reads what the program shows and types on its keyboard. Every wait has a
// time-out, so a program that never shows what is awaited fails the test instead of hanging it.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class TerminalSession {
public:
    // Starts the program with the variables added to (or replacing those of) the environment, on a
    // terminal of this many columns.
    TerminalSession(const std::string &program, const std::vector<std::string> &arguments,
                    const std::map<std::string, std::string> &variables, int columns = 120);
    // Ends a program that still runs.
    ~TerminalSession();
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    bool started() const { return pid > 0; }
    // Reads the program's output until the part after what the last wait found holds `text`; false
    // when the time-out passes or the program ends first.
    bool waitFor(const std::string &text, int timeoutSeconds = 120);
    // Waits for the screen with this caption ("== <caption> ==") and its prompt; false on time-out.
    bool awaitScreen(const std::string &caption);
    // The key of the choice with this label on the screen shown last ("[3] [ ] Change destination
    // folder" gives "3"); empty when it has none.
    std::string keyFor(const std::string &label) const;
    // Types the key of the choice with this label; false when the screen has none.
    bool choose(const std::string &label);
    // Types a line and Return.
    void type(const std::string &line);
    // Presses Ctrl-C.
    void pressCtrlC();
    // Presses keys as the terminal sends them ("\x1b" for Escape, "\x04" for Ctrl-D), without Return.
    void press(const std::string &keys);
    // Makes the terminal this many columns wide, as a person resizing its window.
    void resize(int columns);
    // Waits for the program's end: its exit status, or -1 when it did not end in time (it is killed).
    int finish(int timeoutSeconds = 180);
    // Everything the program showed so far.
    const std::string &output() const { return shown; }

private:
    // Reads what is there within the time-out; false at the end of the output.
    bool readSome(int timeoutMs);

    pid_t pid = -1;
    int master = -1;
    bool ended = false;
    std::string shown;
    size_t consumed = 0;
};

// Waits for the screen with this caption and types the key of the choice with this label; a test
// failure (with what the terminal showed) when either is missing.
void choose(TerminalSession &session, const std::string &caption, const std::string &label);

} // namespace e2e
