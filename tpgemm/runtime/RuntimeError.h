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

// The text the runtime writes to standard error for ERROR (without the trailing newline).
std::string errorReport(const RuntimeError &error);
