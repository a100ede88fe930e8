// The installer's one configuration: the switches and settings of the built-in defaults, the runtime
// settings file, the install configuration file and the command line, in three settings contexts.
// One global instance answers every question of the flow; the free accessors below read it.
#pragma once

#include "WinTypes.h"
#include "config/ConfigHandle.h"

#include <string>
#include <vector>

// Switches given without a value, by their texts "/s", "/h", "-download", "-no_override", "/q", "/l".
enum CommandFlag { CMD_S, CMD_H, CMD_DOWNLOAD, CMD_NO_OVERRIDE, CMD_Q, CMD_L, COMMAND_FLAG_COUNT };

enum BoolConfigKey {
    INSTALL_SILENT,
    STATIC,
    AUTO_UPDATE,
    SPONSORS,
    WEB_ORVIK,
    WEB_ANALYTICS,
    EULA,
    OEMUPDATE,
    DYNAMICBASELINEOFF,
    NO_VERIFY,
    REPAIRMODE,
    LAUNCHEDFROMOVS,
    FAMILYUPGRADE,
    RUNONCE,
    PIP,
    REINSTALL_NO_PROMPT,
    NOSTARTMENU,
    TEST_FINAL_DIALOG,
    TEST_PROGRESS_DIALOG,
    TEST_WELCOME_DIALOG,
    TEST_CHANGE_DIALOG,
    TEST_SETUPERROR_DIALOG,
    TEST_ERRORHELP_DIALOG,
    TEST_RETRYSPLASH_DIALOG,
    BOOL_CONFIG_KEY_COUNT
};

// The texts of the keys starting with "/" are "/INSTALLDIRPUBOVM", "/installurl" and "/installmethod".
enum StringConfigKey {
    INSTALLDIR,
    INSTALLCFG,
    INSTALLDIRPUBOVM,
    COUNTRYOVERRIDE,
    INSTALLURL,
    INSTALLMETHOD,
    SPONSORPREF,
    ADDLOCAL,
    REBOOT,
    USAGETRACKER_CFG,
    DEPLOYMENT_RULE_SET,
    MSI_CMDLINE,
    CMDLINE,
    STRING_CONFIG_KEY_COUNT
};

// "/lang" is LANG.
enum EnumConfigKey { WEB_ORVIK_SECURITY_LEVEL, LANG, TEST_CONFIG_FILE_ERRORS, ENUM_CONFIG_KEY_COUNT };

const char *commandFlagText(CommandFlag flag);
const char *boolConfigKeyText(BoolConfigKey key);
const char *stringConfigKeyText(StringConfigKey key);
const char *enumConfigKeyText(EnumConfigKey key);

// Configuration error of refused switches and parameters; shown with the list of what was refused.
const int32_t kSwitchErrors = 3090;

// The built-in settings, loaded into the working context before anything else.
extern const char *const DefaultConfigText;

// One known parameter.
struct ParamDescriptor {
    std::string name;
    bool runtime = false;        // kept in the runtime settings file
    bool msiProperty = false;    // passed to Windows Installer as a property in CMDLINE
    bool msiexecArg = false;     // the raw argument goes into MSI_CMDLINE
    bool prefixMatch = false;    // an argument beginning with the name matches; the name is stored
    bool fileParam = false;      // the value names a file that must be readable
    bool textFileParam = false;  // the value names a file that should be plain text
    bool enterpriseOnly = false; // accepted only by an enterprise installer
    bool pathParam = false;      // a folder or file the flow uses in the ANSI code page
    // Reaches the msiexec command line or the configuration URL: taken from the command line and the
    // install configuration file that it names, refused in the runtime settings file.
    bool notInRuntimeFile = false;
};

class InstallConfigData {
public:
    // Builds the parameter table, the shared validator and key mapper and the three contexts;
    // throws settings::Exception when the library fails.
    InstallConfigData();
    InstallConfigData(const InstallConfigData &) = delete;
    InstallConfigData &operator=(const InstallConfigData &) = delete;

    // Accessors over the working context; each loads the defaults first.
    settings::ConfigHandle &GetInstallConfig();
    // The key holds a text value, or reads as a boolean (a key without value counts as set).
    bool IsSet(const std::string &key);
    bool IsCommandFlagSet(CommandFlag flag);
    bool IsBoolConfigSet(BoolConfigKey key);
    bool IsStringConfigSet(StringConfigKey key);
    bool IsEnumConfigSet(EnumConfigKey key);
    // Throw settings::Exception for a key that is not set.
    bool GetBoolConfigValue(BoolConfigKey key);
    int32_t GetEnumConfigValue(EnumConfigKey key);
    // The text in the ANSI code page.
    std::string GetStringConfigValue(StringConfigKey key);
    // Set and not zero; never throws for a missing key.
    bool IsBoolConfigTrue(BoolConfigKey key);
    // "/s" or "-download" given, or INSTALL_SILENT true.
    bool IsSilent();
    // Loads DefaultConfigText into the working context once.
    void InitConfig();
    bool _IsInstallerEnterprise() const;

    // The descriptor an argument names, or null (matching rules in the .cpp).
    const ParamDescriptor *FindParam(const std::string &argument) const;
    static bool IsCommandFlag(const std::string &name);
    const std::vector<ParamDescriptor> &params() const { return params_; }

    // Loading (InstallConfigLoad.cpp). The whole command line as wide text: 0 or a settings code.
    int32_t LoadConfigSettings(HINSTANCE instance, const std::u16string &commandLine);
    // UTF-8 arguments, the program first.
    int32_t _LoadConfigSettings(HINSTANCE instance, const std::vector<std::string> &arguments);
    int32_t ImportArgsConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                     const std::vector<std::string> &arguments, bool silent);
    int32_t ImportInstallConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                        const std::string &path, bool silent);
    int32_t ImportRuntimeConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle, bool silent);
    int32_t ImportAllConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle,
                                    const std::string &path, const std::vector<std::string> &arguments,
                                    bool silent);
    int32_t CheckParams(HINSTANCE instance, settings::ConfigHandle &handle, bool silent);
    int32_t CheckParam(const ParamDescriptor &param, const std::string &value);
    std::string BuildCmdline(const settings::ConfigHandle &handle) const;
    void NormalizeExport(settings::ConfigHandle &handle);
    int32_t ExportConfigSettings(HINSTANCE instance, settings::ConfigHandle &handle, bool silent);
    int32_t ExportRuntimeConfig(HINSTANCE instance);
    int32_t RestoreRuntimeConfig(HINSTANCE instance);

    // "|------<title>--------|", the set keys in parameter order, and a closing rule; logged at INFO.
    std::string DumpConfig(const settings::ConfigHandle &handle, const std::string &title) const;

    settings::ConfigHandle &working() { return working_; }
    settings::ConfigHandle &exported() { return export_; }
    settings::ConfigHandle &backup() { return backup_; }

private:
    void AddParam(const std::string &name, bool runtime, bool msiProperty, bool msiexecArg);
    void BuildRules();
    bool IsSetIn(const settings::ConfigHandle &handle, const std::string &key);
    // The first parameter whose value in the handle the flow could not take (a text its conversion to
    // the ANSI code page refuses, a path that code page cannot hold), or null.
    const ParamDescriptor *FindUntakenValue(const settings::ConfigHandle &handle) const;
    // Imports a settings file through a scratch context, refusing with 3090 the keys that the runtime
    // settings file may not give when it is that file, and with 314 a file holding a value the flow
    // could not take; every failure but quietCode is reported.
    int32_t ImportSettingsFile(HINSTANCE instance, settings::ConfigHandle &handle, const std::string &path,
                               bool silent, int32_t quietCode, bool isRuntimeFile);

    std::vector<ParamDescriptor> params_;
    settings::ValidatorHandle validator_;
    settings::KeyMapperHandle keyMapper_;
    settings::ConfigHandle working_;
    settings::ConfigHandle export_;
    settings::ConfigHandle backup_;
    bool defaultsLoaded_ = false;
    bool enterprise_ = false;
};

// Shows the message of a settings error code (string table of `instance`) unless silent, and logs
// it; true only for code 0.
bool ReportConfigError(HINSTANCE instance, settings::ConfigHandle &handle, int32_t code,
                       const std::string &text, bool silent);

// The global instance and the accessors the flow calls.
InstallConfigData &installConfigData();
settings::ConfigHandle &GetInstallConfig();
bool IsCommandFlagSet(CommandFlag flag);
bool IsBoolConfigSet(BoolConfigKey key);
bool IsStringConfigSet(StringConfigKey key);
bool IsEnumConfigSet(EnumConfigKey key);
bool GetBoolConfigValue(BoolConfigKey key);
bool IsBoolConfigTrue(BoolConfigKey key);
int32_t GetEnumConfigValue(EnumConfigKey key);
std::string GetStringConfigValue(StringConfigKey key);
bool IsSilentInstall();
int32_t ExportInstallConfig(HINSTANCE instance);
int32_t RestoreInstallConfig(HINSTANCE instance);
