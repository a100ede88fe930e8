// Version records: a fixed number of int components parsed from a text such as "1.8.0_93-b27" by a
// parser policy, ordered lexicographically over the components (the text takes no part).
#pragma once

#include "common/WpxError.h"
#include "common/tstrings.h"

#include <stdexcept>
#include <string>

namespace VersionDetails {

// One component: a whole decimal number that starts with a digit (leading zeros allowed); throws
// WpxError<std::runtime_error> "Failed to recognize version component in [<piece>]".
int parseComponent(const std::string &piece);

// The generic dotted parser: on entry *count is the room in out, on return the number of
// components stored; the result is the number of characters of text left unparsed. Throws
// WpxError<std::length_error> "Destination buffer can't be empty" for no room.
struct Parser {
    unsigned operator()(const std::string &text, int *out, unsigned *count) const;
};

// "Failed to parse [%s] version string completely. Number of unrecognised characters is %d"
[[noreturn]] void throwIncompleteParse(const std::string &text, unsigned left);

template <unsigned N, class ParserPolicy> class Base {
public:
    explicit Base(const std::string &text) { init(text); }

    // Parses text into the components (those the text does not give are 0); throws when
    // characters are left unparsed, with text then left empty.
    void init(const std::string &text) {
        for (int &component : components)
            component = 0;
        this->text.clear();
        unsigned count = N;
        unsigned left = ParserPolicy()(text, components, &count);
        if (left != 0)
            throwIncompleteParse(text, left);
        this->text = text;
    }

    bool lessThan(const Base &other) const {
        for (unsigned i = 0; i < N; ++i) {
            if (components[i] != other.components[i])
                return components[i] < other.components[i];
        }
        return false;
    }
    bool equals(const Base &other) const {
        for (unsigned i = 0; i < N; ++i) {
            if (components[i] != other.components[i])
                return false;
        }
        return true;
    }

    int component(unsigned i) const { return components[i]; }
    const std::string &getText() const { return text; }

protected:
    int components[N];
    std::string text;
};

} // namespace VersionDetails

// parseComponent with every std::exception caught; false leaves *value unchanged.
bool tryParseComponent(const std::string &piece, int *value);
