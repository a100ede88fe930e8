// The settings library's own error: a result code and no message. The library reports every
// failure through such a code; it never raises the installer's error types.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace settings {

class Exception : public std::runtime_error {
public:
    explicit Exception(int32_t code) : std::runtime_error(""), code_(code) {}
    int32_t code() const noexcept { return code_; }

private:
    int32_t code_;
};

} // namespace settings

namespace settings_impl {

// An exception whose code is fixed by its type, so a catch site can pick out one code.
template <int32_t N> class ExceptionCode : public settings::Exception {
public:
    ExceptionCode() : settings::Exception(N) {}
};

// Result codes of the library.
enum ResultCode : int32_t {
    kSuccess = 0,
    kInternalError = 200,
    kNullArgument = 300,
    kWrongType = 301,
    kUnreadableValue = 302,
    kNoSuchKey = 303,
    kCannotOpenFile = 304,
    kWriteFailed = 306,
    kReadFailed = 307,
    kNameTooLong = 310,
    kInvalidName = 311,
    kNameNotUtf8 = 312,
    kFaultyLines = 313,
    kTextNotUtf8 = 314,
    kFileTooLong = 315,
};

} // namespace settings_impl
