// Exceptions that carry the place of their throw, the system-error exception, error texts for
// Windows and COM codes, and the two reporters that every catch site calls.
#pragma once

#include "WinTypes.h"

#include <sstream>
#include <stdexcept>
#include <string>

// Where a throw or a catch happens: the unit's path as the compiler names it, the qualified function
// name the system shows, and the line. Points at static texts.
struct SourceLocation {
    const char *file;
    const char *function;
    int line;
};

#define WPX_SOURCE_LOCATION(function) (::SourceLocation{__FILE__, function, __LINE__})

// The text of where.file after its last backslash or slash.
std::string getSourceFileName(const SourceLocation &where);

// "<file base name>(<line>) at <function>(): <inner.what()>"
std::string formatErrorWithLocation(const std::exception &inner, const SourceLocation &where);

// Any exception type decorated with the place of its throw; a handler for E or std::exception
// catches it, and what() gives the decorated text while the E part keeps its own.
template <class E> class WpxError : public E {
public:
    WpxError(const E &inner, const SourceLocation &where)
        : E(inner), message(formatErrorWithLocation(inner, where)) {}
    ~WpxError() noexcept override = default;
    const char *what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

WpxError<std::runtime_error> makeWpxError(const std::string &text, const SourceLocation &where);
WpxError<std::runtime_error> makeWpxErrorFromChars(const char *text, const SourceLocation &where);
WpxError<std::runtime_error> makeWpxError(const std::ostringstream &text, const SourceLocation &where);

// The two texts joined: trailing white space of the first and outer white space of the second cut,
// then ". " between them, only " " after one of ";.,:!?", nothing when either is empty.
std::string joinMessages(const std::string &first, const std::string &second);

// A failed Windows call: "<text>. System error [<code>]" (joined as joinMessages does).
class SysError : public std::runtime_error {
public:
    SysError(const std::string &text, const char *failingFunction, DWORD code);
    SysError(const std::ostringstream &text, const char *failingFunction, DWORD code);
};

// The system's text for a code, as one line without its final full stop, in UTF-8;
// "No description available" when the system has none.
std::string formatSystemMessage(DWORD code, HMODULE module = nullptr);
// "system error <code> (<message>)"
std::string formatSystemError(DWORD code, HMODULE module = nullptr);
// "COM error 0x<HRESULT> (<message>)"; a FACILITY_WIN32 HRESULT shows the text of its Windows code.
std::string formatComError(HRESULT hr);

// Write at ERROR through the log sink with the place given, without asking whether ERROR is enabled.
void logErrorAt(const SourceLocation &where, const std::string &text);
void logException(const SourceLocation &where, const std::exception &e);
void logUnknownException(const SourceLocation &where);
