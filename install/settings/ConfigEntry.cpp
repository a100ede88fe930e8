/*
 * Converts setting texts to typed values and keeps both together. An entry made from text is
 * checked and parsed once, in its constructor; one made from a value keeps the given text or
 * renders its own. The getters return the stored value when the type matches, parse untyped text
 * on each call with the same read functions, and refuse other combinations.
 */
#include "settings/ConfigEntry.h"

#include "settings/SettingsException.h"
#include "settings/TextEncoding.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace settings_impl {

namespace {

using UnreadableValue = ExceptionCode<kUnreadableValue>;
using WrongType = ExceptionCode<kWrongType>;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be.
std::string lowerCase(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Step shared by the integer and double readings: leading space, tab, line feed and vertical tab
// removed (exactly these), letters lower-cased.
std::string numberText(const std::string &text) {
    const size_t start = text.find_first_not_of(" \t\n\v");
    // A blank text becomes empty, and the extraction then fails as unreadable.
    return lowerCase(start == std::string::npos ? std::string() : text.substr(start));
}

bool startsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

template <typename T> T extract(const std::string &text, std::ios_base &(*base)(std::ios_base &)) {
    std::istringstream stream(text);
    // Overflow sets failbit too, so 2147483648 is unreadable as an int32_t. Reaching the end of
    // the text is not in the mask and raises nothing.
    stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    T value{};
    try {
        stream >> base >> value;
    } catch (const std::ios_base::failure &) {
        throw UnreadableValue();
    }
    return value;
}

void requireUtf8(const std::string &text) {
    if (!isValidUtf8(text))
        throw UnreadableValue();
}

template <typename T> std::string streamText(T value) {
    std::ostringstream stream;
    // Default stream precision is six significant digits: 0.1234567 renders as "0.123457", while
    // the entry's value stays exact.
    stream << value;
    return stream.str();
}

} // namespace

int32_t readInteger(const std::string &text) {
    const std::string number = numberText(text);
    // The hexadecimal prefix must be tested before the plain zero, which it also matches. "0x1f"
    // gives 31, "-0x10" gives -16 and "010" gives 8.
    if (startsWith(number, "0x") || startsWith(number, "-0x"))
        return extract<int32_t>(number, std::hex);
    if (startsWith(number, "0") || startsWith(number, "-0"))
        return extract<int32_t>(number, std::oct);
    return extract<int32_t>(number, std::dec);
}

double readDouble(const std::string &text) {
    return extract<double>(numberText(text), std::dec);
}

bool readBoolean(const std::string &text) {
    const std::string lower = lowerCase(text);
    if (lower == "yes" || lower == "true")
        return true;
    if (lower == "no" || lower == "false")
        return false;
    // Other texts count as numbers: "2" is true, "0x0" is false.
    return readInteger(text) != 0;
}

ConfigEntry::ConfigEntry(const std::string &text, int32_t type) : type_(type), text_(text) {
    if (type < kUntypedText || type > kDouble)
        throw std::runtime_error("unexpected");
    requireUtf8(text);
    if (type == kInteger)
        value_ = readInteger(text);
    else if (type == kBoolean)
        value_ = readBoolean(text);
    else if (type == kDouble)
        value_ = readDouble(text);
}

ConfigEntry::ConfigEntry(int32_t value, const std::string *text)
    : type_(kInteger), value_(value), text_(text ? *text : streamText(value)) {
    requireUtf8(text_);
}

ConfigEntry::ConfigEntry(bool value, const std::string *text)
    : type_(kBoolean), value_(value), text_(text ? *text : (value ? "true" : "false")) {
    requireUtf8(text_);
}

ConfigEntry::ConfigEntry(double value, const std::string *text)
    : type_(kDouble), value_(value), text_(text ? *text : streamText(value)) {
    requireUtf8(text_);
}

int32_t ConfigEntry::getInteger() const {
    if (type_ == kUntypedText)
        return readInteger(text_);
    if (type_ != kInteger)
        throw WrongType();
    // Each constructor that sets kInteger also stores an int32_t, so this get cannot throw.
    return std::get<int32_t>(value_);
}

bool ConfigEntry::getBoolean() const {
    if (type_ == kUntypedText)
        return readBoolean(text_);
    if (type_ != kBoolean)
        throw WrongType();
    return std::get<bool>(value_);
}

double ConfigEntry::getDouble() const {
    if (type_ == kUntypedText)
        return readDouble(text_);
    // There is no widening: an integer entry raises the type error here.
    if (type_ != kDouble)
        throw WrongType();
    return std::get<double>(value_);
}

} // namespace settings_impl
