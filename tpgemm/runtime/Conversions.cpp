/*
 * Parses option text strictly: spaces, other bases and trailing characters are refused. Both
 * integer conversions deal with the sign themselves, then hand the digits to readDigits with the
 * largest magnitude they accept. Failures travel back as message text, and int64FromSetting turns
 * such a message into an exception.
 */
#include "Conversions.h"

#include "RuntimeError.h"

#include <limits>

namespace {

std::string unexpectedCharacter(const char *type, char c) {
    return std::string("Unexpected character when converting from string to ") + type + ": '" + c + "'";
}

std::string emptyString(const char *type) {
    return std::string("Empty string when converting from string to ") + type;
}

// Accumulates the decimal digits of TEXT from FIRST into MAGNITUDE, refusing more than LIMIT.
std::optional<std::string> readDigits(const std::string &text, size_t first, uint64_t limit, const char *type,
                                      uint64_t &magnitude) {
    // The callers reject empty text first, so first is 1 here and text[first - 1] is the sign.
    if (first == text.size()) // a sign with no digits after it
        return unexpectedCharacter(type, text[first - 1]);
    magnitude = 0;
    for (size_t pos = first; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return unexpectedCharacter(type, c);
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so magnitude cannot wrap. With the limit 9223372036854775807
        // and magnitude 922337203685477580, a digit 7 passes, since (limit - 7) / 10 equals the
        // magnitude; a digit 8 lowers the quotient by one and is refused.
        if (magnitude > (limit - digit) / 10)
            return std::string("Overflow when converting from string to ") + type + ": '" + text + "'";
        magnitude = magnitude * 10 + digit;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> convertToInt64(const std::string &text, int64_t &value) {
    const char *type = "int(64)";
    if (text.empty())
        return emptyString(type);
    const bool negative = text[0] == '-';
    const size_t first = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // The negative side reaches one further: "-9223372036854775808" converts, while the same
    // digits without the sign overflow.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    if (auto error = readDigits(text, first, limit, type, magnitude))
        return error;
    // Two's complement negation in unsigned arithmetic also covers the most negative value.
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return std::nullopt;
}

std::optional<std::string> convertToUint64(const std::string &text, uint64_t &value) {
    const char *type = "uint(64)";
    if (text.empty())
        return emptyString(type);
    const size_t first = text[0] == '+' ? 1 : 0;
    // A "-" is not skipped, so readDigits reports it as unexpected. Digits accumulate directly in
    // value: "12x" fails but leaves 12 there, whereas convertToInt64 leaves its output untouched
    // on failure.
    return readDigits(text, first, std::numeric_limits<uint64_t>::max(), type, value);
}

std::optional<std::string> convertToBool(const std::string &text, bool &value) {
    if (text.empty())
        return emptyString("bool");
    // The match is exact, so "True" and "1" are errors and leave value unchanged.
    if (text == "true" || text == "false") {
        value = text == "true";
        return std::nullopt;
    }
    return "Unexpected string when converting from string to bool: '" + text + "'";
}

std::string commandLineSettingLocation(const std::string &name) {
    return "<command line setting of '" + name + "'>";
}

int64_t int64FromSetting(const std::string &name, const std::string &text) {
    int64_t value = 0;
    if (auto error = convertToInt64(text, value))
        throw RuntimeError(commandLineSettingLocation(name), *error);
    return value;
}
