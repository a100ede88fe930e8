// The ipc error family. Both kinds are thrown wrapped in WpxError with the place of the throw, so a
// caught ipc error reads "<file>(<line>) at <function>(): ipc error".
#pragma once

#include "common/WpxError.h"

#include <exception>

namespace ipc {

class Error : public std::exception {
public:
    const char *what() const noexcept override { return "ipc error"; }
};

// A Windows call failed (no system error code is kept).
class PlatformError : public Error {};

// A wait ran out of time.
class TimeoutExpiredError : public Error {};

} // namespace ipc

#define IPC_THROW(ErrorType, function) throw WpxError<ErrorType>(ErrorType(), WPX_SOURCE_LOCATION(function))
