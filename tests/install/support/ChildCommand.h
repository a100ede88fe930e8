// The argument and environment vectors of a host program the tests start: the test's own
// environment with the given variables added or replaced.
#pragma once

#include <map>
#include <string>
#include <unistd.h> // environ
#include <vector>

namespace e2e {

// Builds the null-terminated argument and environment arrays that an exec-style call takes, and
// owns the strings they point into. The object must therefore outlive any use of argv or envp, and
// copying is deleted because copied pointers would still aim at the source's strings.
class ChildCommand {
public:
    ChildCommand(const std::string &program, const std::vector<std::string> &arguments,
                 const std::map<std::string, std::string> &variables)
        : words{program} {
        words.insert(words.end(), arguments.begin(), arguments.end());
        for (char **entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            // Inherited entries whose name is in variables are left out, so each replaced name
            // appears once, with its new value.
            if (variables.count(text.substr(0, text.find('='))) == 0)
                environment.push_back(text);
        }
        for (const auto &[name, value] : variables)
            environment.push_back(name + "=" + value);
        // Pointers are taken only once both string vectors are complete, since further growth
        // could move the strings.
        for (std::string &word : words)
            argvPointers.push_back(word.data());
        argvPointers.push_back(nullptr);
        for (std::string &entry : environment)
            envpPointers.push_back(entry.data());
        envpPointers.push_back(nullptr);
    }
    ChildCommand(const ChildCommand &) = delete;
    ChildCommand &operator=(const ChildCommand &) = delete;

    const char *path() const { return words.front().c_str(); }
    char *const *argv() { return argvPointers.data(); }
    char *const *envp() { return envpPointers.data(); }

private:
    std::vector<std::string> words, environment;
    std::vector<char *> argvPointers, envpPointers;
};

} // namespace e2e
