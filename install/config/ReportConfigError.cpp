#include "config/InstallConfigData.h"

#include "WinUser.h"
#include "common/Logger.h"
#include "common/tstrings.h"
#include "res/resource.h"

#include <cstdio>

namespace {

enum class Action { Box, LogOnly };

struct ErrorMessage {
    int32_t code;
    Action action;
    UINT string;
    bool withText; // the text argument fills the message's first %s
};

const ErrorMessage kErrorMessages[] = {
    {200, Action::Box, IDS_CONFIG_INTERNAL_ERROR, false},
    {300, Action::LogOnly, IDS_ERROR_INVALID_PARAMETER, false},
    {304, Action::Box, IDS_CONFIG_CANNOT_OPEN, true},
    {305, Action::Box, IDS_CONFIG_NO_PERMISSION, true},
    {306, Action::Box, IDS_CONFIG_WRITE_FAILED, false},
    {307, Action::Box, IDS_CONFIG_READ_FAILED, true},
    {308, Action::LogOnly, IDS_ERROR_RENAME_MESSAGE, false},
    {309, Action::LogOnly, IDS_ERROR_REMOVE_MESSAGE, false},
    {310, Action::Box, IDS_CONFIG_PATH_TOO_LONG, false},
    {311, Action::Box, IDS_CONFIG_PATH_INVALID, false},
    {312, Action::Box, IDS_CONFIG_PATH_NOT_PLAIN_TEXT, false},
    {313, Action::Box, IDS_CONFIG_MALFORMED, true},
    {314, Action::Box, IDS_CONFIG_NOT_PLAIN_TEXT, true},
    {315, Action::Box, IDS_CONFIG_FILE_TOO_LONG, true},
    {kSwitchErrors, Action::Box, IDS_CONFIG_SWITCH_ERRORS, true},
};

std::string loadString(HINSTANCE instance, UINT id, int size) {
    std::string buffer(static_cast<size_t>(size), '\0');
    const int length = LoadStringA(instance, id, buffer.data(), size);
    buffer.resize(static_cast<size_t>(length > 0 ? length : 0));
    return buffer;
}

// The 1-based number of the first faulty line of the handle's last import, or a placeholder.
std::string faultyLineText(const settings::ConfigHandle &handle) {
    const std::vector<int32_t> errors = handle.lastImportErrors();
    return errors.empty() ? "<line number>" : std::to_string(int64_t{errors.front()} + 1);
}

// The text in the ANSI code page for the box; a text that is not UTF-8 (a refused value quoted in the
// list) shows each byte outside ASCII as a question mark instead of ending the run.
std::string ansiArgument(const std::string &text) {
    try {
        return tstrings::utf8ToAnsi(text);
    } catch (const std::exception &) {
        std::string shown = text;
        for (char &c : shown)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
        return shown;
    }
}

} // namespace

bool ReportConfigError(HINSTANCE instance, settings::ConfigHandle &handle, int32_t code,
                       const std::string &text, bool silent) {
    const char *const function = "ReportConfigError";
    if (code == 0)
        return true;
    const ErrorMessage *message = nullptr;
    for (const ErrorMessage &candidate : kErrorMessages)
        if (candidate.code == code)
            message = &candidate;
    if (message == nullptr) {
        WPX_LOG(Logger::ERROR_LEVEL, function, tstrings::format("Unknown Error code %d", code));
        return false;
    }

    const std::string format = loadString(instance, message->string, 1024);
    const std::string argument = message->withText ? ansiArgument(text) : std::string();
    const std::string line = code == 313 ? faultyLineText(handle) : std::string();
    // The format comes from the program's own string table; the texts are only its arguments.
    char body[1024];
    std::snprintf(body, sizeof body, format.c_str(), argument.c_str(), line.c_str());
    WPX_LOG(Logger::ERROR_LEVEL, function, body);
    if (message->action == Action::Box && !silent) {
        const std::string caption = loadString(instance, IDS_CONFIG_ERROR_CAPTION, 256);
        MessageBoxA(nullptr, body, caption.c_str(), MB_ICONERROR);
    }
    return false;
}
