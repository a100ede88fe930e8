// Errors of the task-parallel runtime. They are raised on the calling task and end the process at
// the runtime's entry with "<location>: error: <message>" on standard error and exit code 1.
#pragma once

#include <stdexcept>
#include <string>

class RuntimeError : public std::runtime_error {
public:
    // An empty location prints the message after "error: " alone.
    RuntimeError(std::string location, const std::string &message)
        : std::runtime_error(message), location_(std::move(location)) {}

    const std::string &location() const { return location_; }

private:
    std::string location_;
};

// The text the runtime writes to standard error for ERROR (without the trailing newline), with
// every byte that came from an option file or the command line shown visibly (visibleText).
std::string errorReport(const RuntimeError &error);

// TEXT as a terminal can show it without acting on it: control characters as ^X (DEL as ^?), bytes
// that are not UTF-8 and the bytes of C1 controls as \xNN; other UTF-8 text as it is.
std::string visibleText(const std::string &text);
