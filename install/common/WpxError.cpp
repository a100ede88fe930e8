/*
 * Builds the installer's error texts and writes errors to the log. The makeWpxError variants all
 * end in the one that takes a string, which attaches the source location. System and COM codes are
 * turned into readable text by formatSystemMessage, which falls back to a fixed phrase when no
 * description can be had. The logging helpers meet in logErrorAt, which swallows exceptions so
 * that they can be used inside catch blocks.
 */
#include "common/WpxError.h"
#include "common/Logger.h"
#include "common/tstrings.h"

#include "Windows.h"

namespace {

const char *const whiteSpace = " \t\n\v\f\r";

} // namespace

std::string getSourceFileName(const SourceLocation &where) {
    std::string file = where.file ? where.file : "";
    size_t cut = file.find_last_of("\\/");
    return cut == std::string::npos ? file : file.substr(cut + 1);
}

std::string formatErrorWithLocation(const std::exception &inner, const SourceLocation &where) {
    return getSourceFileName(where) + "(" + std::to_string(where.line) + ") at " +
           (where.function ? where.function : "") + "(): " + inner.what();
}

WpxError<std::runtime_error> makeWpxError(const std::string &text, const SourceLocation &where) {
    return WpxError<std::runtime_error>(std::runtime_error(text), where);
}

WpxError<std::runtime_error> makeWpxErrorFromChars(const char *text, const SourceLocation &where) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    return makeWpxError(std::string(text ? text : ""), where);
}

WpxError<std::runtime_error> makeWpxError(const std::ostringstream &text, const SourceLocation &where) {
    return makeWpxError(text.str(), where);
}

std::string joinMessages(const std::string &first, const std::string &second) {
    size_t end = first.find_last_not_of(whiteSpace);
    std::string head = end == std::string::npos ? std::string() : first.substr(0, end + 1);
    std::string tail = tstrings::trim(second, whiteSpace);
    if (tail.empty())
        return head;
    if (head.empty())
        return tail;
    // head is not empty here, so back() is valid. "Cannot open" and "System error [5]" join as
    // "Cannot open. System error [5]", while "Failed:" gets only a space.
    const bool punctuated = std::string(";.,:!?").find(head.back()) != std::string::npos;
    return head + (punctuated ? " " : ". ") + tail;
}

SysError::SysError(const std::string &text, const char *, DWORD code)
    : std::runtime_error(joinMessages(text, "System error [" + std::to_string(code) + "]")) {}

SysError::SysError(const std::ostringstream &text, const char *failingFunction, DWORD code)
    : SysError(text.str(), failingFunction, code) {}

std::string formatSystemMessage(DWORD code, HMODULE module) {
    // Inserts are ignored because no arguments are passed; a message containing %1 would otherwise
    // look for them.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    // With both sources set, the module's message table is searched first and the system's after
    // it.
    if (module != nullptr)
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    LPWSTR buffer = nullptr;
    // With the allocate flag the function stores a new buffer's address through this argument,
    // hence the cast of a pointer to a pointer. The caller must release it with LocalFree.
    DWORD length = FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        LocalFree(buffer);
        return "No description available";
    }
    std::u16string text(buffer, length);
    LocalFree(buffer);
    for (char16_t &c : text)
        if (c < 32)
            c = u' ';
    // System messages usually end in a full stop and a line break, which would look odd inside the
    // brackets callers add: "Access is denied." becomes "Access is denied". At least one character
    // is kept.
    while (text.size() > 1 && (text.back() < 33 || text.back() == u'.'))
        text.pop_back();
    try {
        return tstrings::wideToUtf8(text);
    } catch (const std::exception &) {
        return "No description available";
    }
}

std::string formatSystemError(DWORD code, HMODULE module) {
    return "system error " + std::to_string(code) + " (" + formatSystemMessage(code, module) + ")";
}

std::string formatComError(HRESULT hr) {
    // An HRESULT that wraps a Win32 error is looked up by its low 16 bits: 0x80070005 becomes 5.
    // Others are looked up whole, and the text shows the full value either way.
    DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
    return tstrings::format("COM error 0x%08X (%s)", static_cast<unsigned>(hr),
                            formatSystemMessage(code).c_str());
}

void logErrorAt(const SourceLocation &where, const std::string &text) {
    try {
        Logger::getInstance()->write(Logger::ERROR_LEVEL, where.file, where.line, where.function, text);
    } catch (...) {
        // A report that cannot be written is lost; the reporter never throws.
    }
}

void logException(const SourceLocation &where, const std::exception &e) {
    logErrorAt(where, std::string("Exception with message '") + e.what() + "' caught");
}

void logUnknownException(const SourceLocation &where) {
    logErrorAt(where, "Unknown exception caught");
}
