// One stored setting value: its type, its typed value and the text it was given as.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace settings_impl {

enum ConfigEntryType : int32_t {
    kUntypedText = 100, // read anew as the requested type on every request
    kUtf8Text = 101,
    kInteger = 102,
    kBoolean = 103,
    kDouble = 104,
};

class ConfigEntry {
public:
    // Checks the text (UTF-8, else 302) and, for the typed kinds, reads the value from it (302
    // when it does not read); a type outside 100..104 is a program error (std::runtime_error).
    ConfigEntry(const std::string &text, int32_t type);
    // A typed value; the given text (UTF-8, else 302) is kept unchanged, or the text is the
    // value's default rendering.
    explicit ConfigEntry(int32_t value, const std::string *text = nullptr);
    explicit ConfigEntry(bool value, const std::string *text = nullptr);
    explicit ConfigEntry(double value, const std::string *text = nullptr);

    int32_t getType() const { return type_; }
    const std::string &getText() const { return text_; }
    // Readings allowed by the type; any other raises 301, a failed reading of an untyped text 302.
    int32_t getInteger() const;
    bool getBoolean() const;
    double getDouble() const;

private:
    int32_t type_;
    std::variant<std::monostate, int32_t, bool, double> value_;
    std::string text_;
};

// The library's readings of a text; a text that does not read raises 302.
int32_t readInteger(const std::string &text);
bool readBoolean(const std::string &text);
double readDouble(const std::string &text);

} // namespace settings_impl
