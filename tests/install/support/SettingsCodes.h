// The result code of the settings library's exception, for tests of calls that raise it. Needs
// wpx_settings.
#pragma once

#include "settings/SettingsException.h"

#include <cstdint>
#include <functional>

namespace wpxtest {

// The result code a call raises, or 0 when it raises nothing.
inline int32_t codeOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const settings::Exception &error) {
        return error.code();
    }
    return 0;
}

} // namespace wpxtest
