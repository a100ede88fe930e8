// Matching the report of a failed library assertion, in death tests and in the output of programs.
#pragma once

#include <cstring>
#include <string>

// A regular expression for "Assertion failed: <expression>, file code/<unit>.cpp, line <n>", with
// the expression text matched literally.
inline std::string AssertionPattern(const std::string &expression, const std::string &unit) {
    const std::string literal = "Assertion failed: " + expression + ", file code/" + unit + ".cpp, line ";
    std::string pattern;
    for (char c : literal) {
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "[0-9]+";
}
