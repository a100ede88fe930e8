/*
 * String helpers: printf-style formatting, trimming, replacing, splitting, comparing, and
 * conversion between UTF-16, UTF-8 and the system's ANSI code page. They share no state. The UTF-8
 * conversions are strict and throw std::range_error on malformed input, whereas the direct ANSI
 * ones return an empty string when the system call fails; utf8ToAnsi chains one of each, going
 * through UTF-16.
 */
#include "common/tstrings.h"
#include "common/WpxError.h"

#include "Windows.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace {

[[noreturn]] void badConversion() {
    throw std::range_error("bad conversion");
}

} // namespace

namespace tstrings {

std::string format(const char *format, ...) {
    if (format == nullptr)
        throw WpxError<std::invalid_argument>(std::invalid_argument("Destination buffer can't be NULL"),
                                              WPX_SOURCE_LOCATION("tstrings::format"));
    // Texts of up to 255 characters fit at once. One of 256 leaves no room for the terminator, so
    // the buffer grows to 257 and the loop runs a second time.
    std::vector<char> buffer(256);
    va_list args;
    va_start(args, format);
    for (;;) {
        // Each attempt renders from its own copy: a va_list that vsnprintf consumed cannot be reused.
        va_list attempt;
        va_copy(attempt, args);
        int length = std::vsnprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        // A negative length is a formatting error, answered with an empty string rather than an
        // exception.
        if (length < 0) {
            va_end(args);
            return std::string();
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            va_end(args);
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        // vsnprintf reports the full length, so one more attempt at that size is enough (growing
        // by 256 characters per attempt would make long texts quadratic).
        buffer.resize(static_cast<size_t>(length) + 1);
    }
}

std::string trim(const std::string &text, const std::string &characters) {
    // The second argument is a set of characters, not a substring: trimming "-" from "--a-b-"
    // finds 2 and 4 and returns the three characters "a-b". A text made up only of such characters
    // gives an empty string.
    size_t begin = text.find_first_not_of(characters);
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(characters);
    return text.substr(begin, end - begin + 1);
}

std::string toLower(const std::string &text) {
    std::string out = text;
    // tolower is undefined for negative values, hence the cast to unsigned char. It works byte by
    // byte, so the length never changes; browsers::isLaunchableUrl relies on that.
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string replaceAll(const std::string &text, const std::string &pattern, const std::string &replacement) {
    // An empty pattern would match at every position and the loop would not end.
    if (pattern.empty())
        return text;
    std::string out = text;
    size_t pos = 0;
    while ((pos = out.find(pattern, pos)) != std::string::npos) {
        out.replace(pos, pattern.size(), replacement);
        // Continues after the inserted text, so a replacement that contains the pattern is not
        // replaced again: "aa" to "a" turns "aaa" into "aa".
        pos += replacement.size();
    }
    return out;
}

bool equals(const std::string &a, const std::string &b, int ignoreCase) {
    // Only the value 1 ignores case; any other number compares exactly.
    return ignoreCase == 1 ? toLower(a) == toLower(b) : a == b;
}

std::string intToString(int value) {
    return std::to_string(value);
}

std::string uintToString(unsigned int value) {
    return std::to_string(value);
}

std::string wideToUtf8(const std::u16string &text) {
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return std::string();
    const int length = static_cast<int>(text.size());
    // The first call measures and the second fills. Passing the length keeps embedded zeros and
    // leaves the terminator out of the size. With WC_ERR_INVALID_CHARS an unpaired surrogate makes
    // the size 0, which throws.
    int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        badConversion();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::u16string utf8ToWide(const std::string &text) {
    if (text.empty())
        return std::u16string();
    const int length = static_cast<int>(text.size());
    // The same two steps as in wideToUtf8; MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead
    // of being replaced.
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0)
        badConversion();
    std::u16string out(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size);
    return out;
}

std::string wideToAnsi(const std::u16string &text) {
    if (text.empty())
        return std::string();
    // Without the strict flag, a character that the code page lacks is replaced by a substitute,
    // so the result may not convert back to the same text.
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    if (size <= 0)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                               nullptr, nullptr);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return out;
}

std::u16string ansiToWide(const std::string &text) {
    if (text.empty())
        return std::u16string();
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string utf8ToAnsi(const std::string &text) {
    // Malformed UTF-8 throws from the first step; characters outside the code page are substituted
    // in the second.
    return wideToAnsi(utf8ToWide(text));
}

void split(std::vector<std::string> &out, const std::string &text, const std::string &delimiter) {
    // Results are appended and out is not cleared. Empty text adds nothing, not even an empty
    // piece.
    if (text.empty() || delimiter.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(delimiter, start);
        if (pos == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        // Empty pieces are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "".
        out.push_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
}

} // namespace tstrings
