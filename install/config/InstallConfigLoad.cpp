// Loading of the three contexts, the parameter checks, export and restore of the runtime settings
// file.
#include "config/InstallConfigData.h"

#include "WinCmdLine.h"
#include "WinError.h"
#include "common/FileUtils.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

// Log records carry the line of their call.
#define logInfo(function, text) WPX_LOG(Logger::INFO_LEVEL, function, text)
#define logError(function, text) WPX_LOG(Logger::ERROR_LEVEL, function, text)

namespace {

// "\"<text>\";", one entry of the list shown by the switch-errors message.
std::string errorListEntry(const std::string &text) {
    std::string entry(1, '"');
    entry += text;
    entry += "\";";
    return entry;
}

// Allows keys without value on a handle while one import runs.
class KeysWithoutValueAllowed {
public:
    explicit KeysWithoutValueAllowed(settings::ConfigHandle &handle)
        : handle_(handle), previous_(handle.allowKeysWithoutValue) {
        handle_.allowKeysWithoutValue = true;
    }
    ~KeysWithoutValueAllowed() { handle_.allowKeysWithoutValue = previous_; }
    KeysWithoutValueAllowed(const KeysWithoutValueAllowed &) = delete;
    KeysWithoutValueAllowed &operator=(const KeysWithoutValueAllowed &) = delete;

private:
    settings::ConfigHandle &handle_;
    bool previous_;
};

// A property value inside double quotes on an msiexec command line: a quote is written twice.
std::string quotedPropertyValue(const std::string &value) {
    std::string quoted(1, '"');
    quoted += tstrings::replaceAll(value, "\"", "\"\"");
    quoted += '"';
    return quoted;
}

// The name a setting has as an msiexec property. msiexec refuses switches it does not know, so a
// setting written as one ("/INSTALLDIRPUBOVM") goes as the property without its slash, and the install
// method as METHOD, the property the flow gives it too.
std::string msiPropertyName(const std::string &settingName) {
    if (settingName == stringConfigKeyText(INSTALLMETHOD))
        return "METHOD";
    return settingName[0] == '/' ? settingName.substr(1) : settingName;
}

// A path the flow can use as given: no replacement character (the mark of bytes that were not text when
// the command line was read) and nothing the ANSI code page cannot hold, which would reach the file
// functions as another, garbled name.
bool isFaithfulPathText(const std::string &value) {
    static const std::string replacementCharacter = "\xEF\xBF\xBD";
    if (value.find(replacementCharacter) != std::string::npos)
        return false;
    try {
        return tstrings::wideToUtf8(tstrings::ansiToWide(tstrings::utf8ToAnsi(value))) == value;
    } catch (const std::exception &) {
        return false;
    }
}

// Whether the flow can take the value where it uses it. Every text goes through the conversion to the
// ANSI code page, which refuses byte sequences that the settings library lets pass (overlong forms,
// surrogates, sequences of five or six bytes); a path must also come back from that code page unchanged.
bool isTakenValue(const ParamDescriptor &param, const std::string &value) {
    if (param.pathParam)
        return isFaithfulPathText(value);
    try {
        tstrings::utf8ToAnsi(value);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

const ParamDescriptor *InstallConfigData::FindUntakenValue(const settings::ConfigHandle &handle) const {
    for (const ParamDescriptor &param : params_) {
        std::string value;
        if (handle.tryUtf8Value(param.name, value) && !isTakenValue(param, value))
            return &param;
    }
    return nullptr;
}

int32_t InstallConfigData::LoadConfigSettings(HINSTANCE instance, const std::u16string &commandLine) {
    std::vector<std::string> arguments;
    if (!commandLine.empty()) {
        int count = 0;
        LPWSTR *words = CommandLineToArgvW(commandLine.c_str(), &count);
        if (words == nullptr) {
            logError("InstallConfigData::LoadConfigSettings",
                     tstrings::format("%s failed with %s", "CommandLineToArgvW",
                                      formatSystemError(GetLastError()).c_str()));
            return settings_impl::kInternalError;
        }
        try {
            for (int i = 0; i < count; ++i)
                arguments.push_back(tstrings::wideToUtf8(words[i]));
        } catch (...) {
            LocalFree(words);
            throw;
        }
        LocalFree(words);
    }
    return _LoadConfigSettings(instance, arguments);
}

int32_t InstallConfigData::_LoadConfigSettings(HINSTANCE instance,
                                               const std::vector<std::string> &arguments) {
    const char *const function = "InstallConfigData::_LoadConfigSettings";
    logInfo(function, "-->Loading Important args...");
    InitConfig();
    int32_t code = ImportArgsConfigSettings(instance, working_, arguments, false);
    if (code != 0) {
        logError(function, "Error occurred while importing important args. Exiting installer.");
        return code;
    }
    logInfo(function, DumpConfig(working_, "Important args config (TMP)"));

    std::string installConfigPath;
    if (IsSetIn(working_, stringConfigKeyText(INSTALLCFG))) {
        installConfigPath = working_.utf8Value(stringConfigKeyText(INSTALLCFG));
        logInfo(function, "Path to the install configuration file is set to " + installConfigPath);
    }

    logInfo(function, "-->Loading Config...");
    code = ImportAllConfigSettings(instance, working_, installConfigPath, arguments, IsSilent());
    if (code != 0) {
        logError(function, "Error occurred while importing configuration settings. Exiting installer.");
        return code;
    }

    logInfo(function, "-->Saving backup...");
    code = ImportRuntimeConfigSettings(instance, backup_, true);
    if (code != 0) {
        logError(function, "Error occurred while importing runtime file for backup.Exiting installer.");
        return code;
    }
    logInfo(function, DumpConfig(backup_, "Config to backup"));

    logInfo(function, "-->Loading export config...");
    code = ImportAllConfigSettings(instance, export_, installConfigPath, arguments, true);
    if (code != 0) {
        logError(function,
                 "Error occurred while importing configuration files without defaults. Exiting installer.");
        return code;
    }

    logInfo(function, "-->Adding CMDLINE to config...");
    // The properties join a CMDLINE given by the command line or the install configuration file
    // instead of replacing it: the property text begins with its own blank, so one blank parts them.
    const std::string properties = BuildCmdline(export_);
    if (!properties.empty()) {
        std::string given;
        working_.tryUtf8Value(stringConfigKeyText(CMDLINE), given);
        working_.importFromString(std::string(stringConfigKeyText(CMDLINE)) + "=" + given + properties);
    }

    logInfo(function, "-->Normalizing Export...");
    NormalizeExport(export_);
    logInfo(function, DumpConfig(export_, "Config to export"));
    logInfo(function, DumpConfig(working_, "!!!!Working config!!!!"));
    return 0;
}

int32_t InstallConfigData::ImportAllConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                                   const std::string &path,
                                                   const std::vector<std::string> &arguments, bool silent) {
    int32_t code = ImportRuntimeConfigSettings(instance, handle, silent);
    if (code == 0 && !path.empty())
        code = ImportInstallConfigSettings(instance, handle, path, silent);
    if (code == 0)
        code = ImportArgsConfigSettings(instance, handle, arguments, silent);
    if (code == 0)
        code = CheckParams(instance, handle, silent);
    return code;
}

int32_t InstallConfigData::ImportArgsConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                                    const std::vector<std::string> &arguments, bool silent) {
    const char *const function = "InstallConfigData::ImportArgsConfigSettings";
    logInfo(function, "...Importing command line arguments");
    // Switches are keys without value; files imported later must not gain that allowance.
    KeysWithoutValueAllowed allowance(handle);

    int32_t result = 0;
    std::string errorList;
    std::string msiexecArguments;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument.empty())
            continue;
        // A line break would make the one argument several settings lines.
        if (argument.find_first_of("\r\n") != std::string::npos) {
            logError(function, tstrings::format("arg %s holds a line break", argument.c_str()));
            result = kSwitchErrors;
            errorList += errorListEntry(argument);
            continue;
        }
        const ParamDescriptor *param = FindParam(argument);
        if (param == nullptr) {
            logError(function, tstrings::format("arg %s is not supported", argument.c_str()));
            result = settings_impl::kFaultyLines;
            errorList += errorListEntry(argument);
            continue;
        }
        if (param->msiexecArg) {
            msiexecArguments += " " + argument;
            if (param->name == commandFlagText(CMD_L)) {
                if (i + 1 < arguments.size() && arguments[i + 1].find_first_of("\r\n") != std::string::npos) {
                    logError(function,
                             tstrings::format("arg %s holds a line break", arguments[i + 1].c_str()));
                    result = kSwitchErrors;
                    errorList += errorListEntry(arguments[++i]);
                } else if (i + 1 < arguments.size()) {
                    msiexecArguments += " " + arguments[++i];
                } else {
                    logError(function, tstrings::format("arg %s is incorrect", argument.c_str()));
                    result = settings_impl::kFaultyLines;
                    errorList += errorListEntry(argument);
                }
                continue;
            }
        }
        // Stored under the parameter's own name, whatever case it was typed in.
        const size_t separator = argument.find_first_of("=:");
        const std::string line = param->prefixMatch || separator == std::string::npos
                                     ? param->name
                                     : param->name + argument.substr(separator);
        int32_t code = handle.importFromString(line);
        if (code == 0 && !IsSetIn(handle, param->name))
            code = settings_impl::kFaultyLines;
        std::string value;
        if (code == 0 && handle.tryUtf8Value(param->name, value) && !isTakenValue(*param, value)) {
            logError(function, tstrings::format("The value of %s cannot be taken", param->name.c_str()));
            handle.eraseKey(param->name);
            code = kSwitchErrors;
        }
        if (code != 0) {
            logError(function, tstrings::format("Loading arg %s failed with %d", argument.c_str(), code));
            result = code;
            errorList += errorListEntry(argument);
        }
    }

    if (!msiexecArguments.empty()) {
        logInfo(function, "...adding MSICMDLINE to settingsConfig");
        handle.importFromString(std::string(stringConfigKeyText(MSI_CMDLINE)) + "=" + msiexecArguments);
    }
    if (result != 0)
        ReportConfigError(instance, handle, kSwitchErrors, errorList, silent || IsSilent());
    return result;
}

int32_t InstallConfigData::ImportSettingsFile(HINSTANCE instance, settings::ConfigHandle &handle,
                                              const std::string &path, bool silent, int32_t quietCode,
                                              bool isRuntimeFile) {
    // Read into a scratch context first, so keys that the runtime settings file may not give are
    // caught before anything reaches the handle. The install configuration file may give them: it is
    // named on the command line by whoever could type them there.
    settings::ConfigHandle scratch;
    scratch.validator = handle.validator;
    scratch.keyMapper = handle.keyMapper;
    scratch.strict = handle.strict;
    scratch.allowKeysWithoutValue = handle.allowKeysWithoutValue;
    const int32_t code = scratch.importFromFile(path);
    if (code == quietCode)
        return code;
    if (code != 0) {
        ReportConfigError(instance, scratch, code, path, silent);
        return code;
    }

    std::string refused;
    for (const ParamDescriptor &param : params_)
        if (isRuntimeFile && param.notInRuntimeFile && IsSetIn(scratch, param.name))
            refused += errorListEntry(param.name);
    if (!refused.empty()) {
        logError("InstallConfigData::ImportSettingsFile",
                 "Settings that the runtime settings file may not give were found in " + path + ": " +
                     refused);
        ReportConfigError(instance, scratch, kSwitchErrors, refused, silent);
        return kSwitchErrors;
    }
    if (const ParamDescriptor *param = FindUntakenValue(scratch)) {
        logError("InstallConfigData::ImportSettingsFile",
                 "The value of " + param->name + " in " + path + " cannot be taken");
        ReportConfigError(instance, scratch, settings_impl::kTextNotUtf8, path, silent);
        return settings_impl::kTextNotUtf8;
    }
    return handle.importFromContext(scratch);
}

int32_t InstallConfigData::ImportInstallConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                                       const std::string &path, bool silent) {
    const char *const function = "InstallConfigData::ImportInstallConfigSettings";
    logInfo(function, "...Importing Install Configuration file");
    const int32_t code =
        ImportSettingsFile(instance, handle, path, silent, settings_impl::kNullArgument, false);
    if (code == settings_impl::kNullArgument) {
        WPX_LOG(Logger::WARNING_LEVEL, function,
                "Install Configuration file path is empty. Ignore it and continue installation.");
        return 0;
    }
    if (code != 0)
        logError(function, tstrings::format("Install Configuration file import failed with %d", code));
    return code;
}

int32_t InstallConfigData::ImportRuntimeConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                                       bool silent) {
    const char *const function = "InstallConfigData::ImportRuntimeConfigSettings";
    logInfo(function, "...Importing runtime configuration file...");
    const std::string path = handle.systemConfigFilePath();
    logInfo(function, tstrings::format("Runtime config file path is %s", path.c_str()));
    const int32_t code =
        ImportSettingsFile(instance, handle, path, silent, settings_impl::kCannotOpenFile, true);
    if (code == settings_impl::kCannotOpenFile) {
        logInfo(function,
                "Runtime configuration file doesn't exist. It will be created later by settings_api.");
        return 0;
    }
    if (code != 0)
        logError(function, tstrings::format("Runtime configuration file import failed with %d", code));
    return code;
}

int32_t InstallConfigData::CheckParams(HINSTANCE instance, settings::ConfigHandle &handle, bool silent) {
    for (const ParamDescriptor &param : params_) {
        std::string value;
        if (!handle.tryUtf8Value(param.name, value))
            continue;
        const int32_t code = CheckParam(param, value);
        ReportConfigError(instance, handle, code, errorListEntry(param.name), silent);
        if (code != 0) {
            logError("InstallConfigData::CheckParams",
                     tstrings::format("CheckParams(%s) failed with %d", param.name.c_str(), code));
            return code;
        }
    }
    return 0;
}

int32_t InstallConfigData::CheckParam(const ParamDescriptor &param, const std::string &value) {
    const char *const function = "InstallConfigData::CheckParam";
    if (param.enterpriseOnly && !_IsInstallerEnterprise()) {
        logError(function, "The param is not supported.");
        return kSwitchErrors;
    }
    if (param.pathParam && !isFaithfulPathText(value)) {
        logError(function, tstrings::format("The value of %s is not valid text for a path: %s",
                                            param.name.c_str(), value.c_str()));
        return kSwitchErrors;
    }
    if (!param.fileParam)
        return 0;
    WPX_LOG(Logger::TRACE_LEVEL, function, "Checking if file is accessible for read...");
    if (!canOpenFile(tstrings::utf8ToAnsi(value)))
        return settings_impl::kReadFailed;
    if (param.textFileParam)
        WPX_LOG(Logger::TRACE_LEVEL, function, "Checking if file is a plain text...");
    return 0;
}

// The text stays UTF-8: it is stored as the value of CMDLINE, which only takes UTF-8, and reaches
// the flow in the ANSI code page through GetStringConfigValue. Converting it here already would make
// the store refuse any value outside ASCII on a non-UTF-8 machine, and every property would be lost.
std::string InstallConfigData::BuildCmdline(const settings::ConfigHandle &handle) const {
    std::string properties;
    for (const ParamDescriptor &param : params_) {
        std::string value;
        if (!param.msiProperty || !handle.tryUtf8Value(param.name, value))
            continue;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about " " + std::string here.
        properties += ' ';
        properties += msiPropertyName(param.name);
        properties += '=';
        properties += quotedPropertyValue(value);
    }
    return properties;
}

void InstallConfigData::NormalizeExport(settings::ConfigHandle &handle) {
    struct Keys {
        std::vector<std::string> names;
    } keys;
    handle.api().context_iterate_keys(
        handle.context(),
        [](settings_context_t, int, int, const char *key, void *data) {
            static_cast<Keys *>(data)->names.emplace_back(key);
        },
        &keys);
    for (const std::string &key : keys.names) {
        bool keep = false;
        for (const ParamDescriptor &param : params_)
            if (param.name == key && param.runtime)
                keep = true;
        if (!keep)
            handle.eraseKey(key);
    }
}

int32_t InstallConfigData::ExportConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                                bool silent) {
    const char *const function = "InstallConfigData::ExportConfigSettings";
    logInfo(function, "...Exporting config settings");
    if (handle.isEmpty()) {
        logInfo(function, "Config is empty: don't do export");
        return 0;
    }
    logInfo(function, "Writing to the runtime config file.");
    const std::string path = handle.systemConfigFilePath();
    const int32_t code = handle.exportToFile(path);
    if (!ReportConfigError(instance, handle, code, path, silent))
        logError(function, "Fails on writing to the runtime config file.");
    return code;
}

int32_t InstallConfigData::ExportRuntimeConfig(HINSTANCE instance) {
    const char *const function = "InstallConfigData::ExportRuntimeConfig";
    logInfo(function, "...Exporting config settings");
    if (backup_.isEqual(export_)) {
        logInfo(function, "Nothing new to export to runtime.");
        return 0;
    }
    if (export_.isEmpty()) {
        logInfo(function, "Removing runtime config file IF EXIST.");
        FileUtils::tryDeleteFile(tstrings::utf8ToAnsi(export_.systemConfigFilePath()));
        return 0;
    }
    return ExportConfigSettings(instance, export_, IsSilent());
}

int32_t InstallConfigData::RestoreRuntimeConfig(HINSTANCE instance) {
    const char *const function = "InstallConfigData::RestoreRuntimeConfig";
    logInfo(function, "...Restoring config settings");
    if (backup_.isEqual(export_))
        return 0;
    if (backup_.isEmpty()) {
        logInfo(function, "Removing runtime config file IF EXIST.");
        FileUtils::tryDeleteFile(tstrings::utf8ToAnsi(backup_.systemConfigFilePath()));
        return 0;
    }
    return ExportConfigSettings(instance, backup_, true);
}

std::string InstallConfigData::DumpConfig(const settings::ConfigHandle &handle,
                                          const std::string &title) const {
    std::string text = "|------" + title + "--------|\n\n";
    for (const ParamDescriptor &param : params_) {
        std::string value;
        bool flag = false;
        if (handle.tryUtf8Value(param.name, value))
            text += param.name + " = " + value + "\n";
        else if (handle.tryBooleanValue(param.name, flag))
            text += param.name + " = " + (flag ? "1" : "0") + "\n";
    }
    return text + "|-------------------------------------|\n";
}

int32_t ExportInstallConfig(HINSTANCE instance) {
    return installConfigData().ExportRuntimeConfig(instance);
}

int32_t RestoreInstallConfig(HINSTANCE instance) {
    return installConfigData().RestoreRuntimeConfig(instance);
}
