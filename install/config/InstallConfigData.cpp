/*
 * Holds the parameter table, the validation rules and the three settings contexts, and answers
 * lookups from the working one. The constructor fills the table and gives the contexts one shared
 * validator and key mapper; the defaults wait for the first accessor, which loads them into the
 * working context alone. Accessors turn an enum key into its text through the tables below and
 * look that text up. FindParam maps a command line argument to its table entry, whose flags tell
 * the loading code what to store, check, export or pass to msiexec. The free functions at the end
 * forward to the single instance.
 */
#include "config/InstallConfigData.h"

#include "common/Logger.h"
#include "common/tstrings.h"

#include <cstring>

namespace {

// Indexed by CommandFlag, so the order must follow the enum: CMD_DOWNLOAD is 2 and finds
// "-download". A text left out would still compile and leave a null pointer at the end.
const char *const kCommandFlagTexts[COMMAND_FLAG_COUNT] = {"/s",           "/h", "-download",
                                                           "-no_override", "/q", "/l"};

const char *const kBoolConfigKeyTexts[BOOL_CONFIG_KEY_COUNT] = {
    "INSTALL_SILENT",
    "STATIC",
    "AUTO_UPDATE",
    "SPONSORS",
    "WEB_ORVIK",
    "WEB_ANALYTICS",
    "EULA",
    "OEMUPDATE",
    "DYNAMICBASELINEOFF",
    "NO_VERIFY",
    "REPAIRMODE",
    "LAUNCHEDFROMOVS",
    "FAMILYUPGRADE",
    "RUNONCE",
    "PIP",
    "REINSTALL_NO_PROMPT",
    "NOSTARTMENU",
    "TEST_FINAL_DIALOG",
    "TEST_PROGRESS_DIALOG",
    "TEST_WELCOME_DIALOG",
    "TEST_CHANGE_DIALOG",
    "TEST_SETUPERROR_DIALOG",
    "TEST_ERRORHELP_DIALOG",
    "TEST_RETRYSPLASH_DIALOG",
};

// Follows the order of StringConfigKey, not that of the AddParam calls. Three texts begin with a
// slash that their enum names lack: INSTALLDIRPUBOVM is 2 and finds "/INSTALLDIRPUBOVM".
const char *const kStringConfigKeyTexts[STRING_CONFIG_KEY_COUNT] = {
    "INSTALLDIR",          "INSTALLCFG",  "/INSTALLDIRPUBOVM", "COUNTRYOVERRIDE", "/installurl",
    "/installmethod",      "SPONSORPREF", "ADDLOCAL",          "REBOOT",          "USAGETRACKER_CFG",
    "DEPLOYMENT_RULE_SET", "MSI_CMDLINE", "CMDLINE",
};

const char *const kEnumConfigKeyTexts[ENUM_CONFIG_KEY_COUNT] = {"WEB_ORVIK_SECURITY_LEVEL", "/lang",
                                                                "TEST_CONFIG_FILE_ERRORS"};

// Keys whose values must be valid absolute paths.
const StringConfigKey kPathKeys[] = {INSTALLDIR, INSTALLCFG, INSTALLDIRPUBOVM, USAGETRACKER_CFG,
                                     DEPLOYMENT_RULE_SET};

const settings_fixed_value kBooleanValues[] = {{"Enable", 1, 1}, {"Disable", 0, 1}, {"1", 1, 1}, {"0", 0, 1}};

// Each level has two spellings with the same number: "3" and "H" both carry 3.
const settings_fixed_value kSecurityLevels[] = {{"1", 1, 1}, {"2", 2, 1}, {"3", 3, 1}, {"4", 4, 1},
                                                {"L", 1, 1}, {"M", 2, 1}, {"H", 3, 1}, {"VH", 4, 1}};

void check(int32_t code) {
    if (code != 0)
        throw settings::Exception(code);
}

// Frees a builder on every way out.
template <typename Handle, void (*settings_api::*Free)(Handle)> class BuilderGuard {
public:
    // Only a reference to the table is kept, so the table must outlive the guard. A null handle
    // throws here, and since the destructor then does not run, null is never passed to the free
    // function.
    BuilderGuard(const settings_api &api, Handle handle) : api_(api), handle_(handle) {
        if (handle_ == nullptr)
            throw settings::Exception(settings_impl::kInternalError);
    }
    // Free names a function pointer member of the table; api_.*Free reads that pointer from this
    // table, and the call releases the builder.
    ~BuilderGuard() { (api_.*Free)(handle_); }
    BuilderGuard(const BuilderGuard &) = delete;
    BuilderGuard &operator=(const BuilderGuard &) = delete;
    Handle get() const { return handle_; }

private:
    const settings_api &api_;
    Handle handle_;
};

} // namespace

// One key=value pair per line. A key listed here counts as set even when disabled: with the
// defaults alone, IsBoolConfigSet(EULA) is true and IsBoolConfigTrue(EULA) is false.
const char *const DefaultConfigText =
    "INSTALL_SILENT=Disable\nSTATIC=Disable\nAUTO_UPDATE=Enable\nWEB_ANALYTICS="
    "Enable\nEULA=Disable\nSPONSORS=Enable\nOEMUPDATE=Disable\n";

// There is no range check here or in the three lookups below: the key must be less than its enum's
// COUNT value.
const char *commandFlagText(CommandFlag flag) {
    return kCommandFlagTexts[flag];
}
const char *boolConfigKeyText(BoolConfigKey key) {
    return kBoolConfigKeyTexts[key];
}
const char *stringConfigKeyText(StringConfigKey key) {
    return kStringConfigKeyTexts[key];
}
const char *enumConfigKeyText(EnumConfigKey key) {
    return kEnumConfigKeyTexts[key];
}

// The order matters: FindParam returns the first match, and BuildCmdline and DumpConfig walk the
// table as it stands. The three booleans are runtime, msiProperty and msiexecArg, so
// INSTALL_SILENT stays in the export and becomes a property, while STATIC becomes a property but
// is erased from the export.
InstallConfigData::InstallConfigData() {
    AddParam("INSTALL_SILENT", true, true, false);
    AddParam("STATIC", false, true, false);
    AddParam("AUTO_UPDATE", true, true, false);
    AddParam("SPONSORS", true, true, false);
    AddParam("WEB_ORVIK", false, true, false);
    AddParam("WEB_ANALYTICS", true, true, false);
    AddParam("EULA", true, true, false);
    AddParam("OEMUPDATE", false, true, false);
    AddParam("DYNAMICBASELINEOFF", false, false, false);
    AddParam("NO_VERIFY", false, false, false);
    AddParam("REPAIRMODE", false, true, false);
    AddParam("LAUNCHEDFROMOVS", false, false, false);
    AddParam("FAMILYUPGRADE", false, false, false);
    AddParam("RUNONCE", false, false, false);
    AddParam("PIP", false, true, false);
    AddParam("REINSTALL_NO_PROMPT", false, true, false);
    for (const char *name :
         {"TEST_FINAL_DIALOG", "TEST_PROGRESS_DIALOG", "TEST_WELCOME_DIALOG", "TEST_CHANGE_DIALOG",
          "TEST_SETUPERROR_DIALOG", "TEST_ERRORHELP_DIALOG", "TEST_RETRYSPLASH_DIALOG"})
        AddParam(name, false, false, false);
    AddParam("NOSTARTMENU", false, true, false);
    AddParam("INSTALLDIR", false, true, false);
    AddParam("/INSTALLDIRPUBOVM", false, true, false);
    AddParam("INSTALLCFG", false, true, false);
    AddParam("COUNTRYOVERRIDE", false, false, false);
    AddParam("/installurl", false, false, false);
    // back() is the entry just added, so this line must stay directly below its AddParam call. The
    // same holds for the other back() lines.
    params_.back().notInRuntimeFile = true;
    AddParam("/installmethod", false, true, false);
    AddParam("SPONSORPREF", false, false, false);
    // ADDLOCAL and REBOOT typed as arguments reach msiexec through MSI_CMDLINE, so msiProperty
    // stays false and BuildCmdline does not add them a second time.
    AddParam("ADDLOCAL", false, false, true);
    AddParam("REBOOT", false, false, true);
    AddParam("USAGETRACKER_CFG", false, true, false);
    params_.back().fileParam = params_.back().textFileParam = params_.back().enterpriseOnly = true;
    AddParam("DEPLOYMENT_RULE_SET", false, true, false);
    params_.back().fileParam = params_.back().enterpriseOnly = true;
    AddParam("MSI_CMDLINE", false, false, false);
    params_.back().notInRuntimeFile = true;
    AddParam("CMDLINE", false, false, false);
    params_.back().notInRuntimeFile = true;
    AddParam("WEB_ORVIK_SECURITY_LEVEL", false, true, false);
    AddParam("/lang", false, false, false);
    AddParam("TEST_CONFIG_FILE_ERRORS", false, false, false);
    for (const char *name : {"/s", "/h", "-download", "-no_override"})
        AddParam(name, false, false, false);
    AddParam("/q", false, false, true);
    // Lets "/qn" match "/q". The loader puts the typed "/qn" into MSI_CMDLINE but stores only the
    // key "/q".
    params_.back().prefixMatch = true;
    AddParam("/l", false, false, true);
    // For this entry the loader also takes the next argument, so "/l*v" followed by "log.txt" goes
    // into MSI_CMDLINE as a pair.
    params_.back().prefixMatch = true;
    // kPathKeys drives both this flag and the folder validator in BuildRules, so the two cannot
    // drift apart.
    for (ParamDescriptor &param : params_)
        for (StringConfigKey key : kPathKeys)
            param.pathParam = param.pathParam || param.name == stringConfigKeyText(key);

    BuildRules();
}

void InstallConfigData::AddParam(const std::string &name, bool runtime, bool msiProperty, bool msiexecArg) {
    ParamDescriptor param;
    param.name = name;
    param.runtime = runtime;
    param.msiProperty = msiProperty;
    param.msiexecArg = msiexecArg;
    params_.push_back(param);
}

// The api table comes before the two guards because they refer to it and are destroyed first. Any
// failing step throws, the guards free the builders, and the constructor that called this fails
// too.
void InstallConfigData::BuildRules() {
    settings_api api{};
    settings_get_api(&api);
    BuilderGuard<settings_validator_builder_t, &settings_api::validator_builder_free> validators(
        api, api.validator_builder_create());
    BuilderGuard<settings_key_mapper_builder_t, &settings_api::key_mapper_builder_free> mappings(
        api, api.key_mapper_builder_create());

    auto fixedValues = [&](const char *key, const settings_fixed_value *values, int count) {
        check(api.validator_builder_set_fixed_value_validator(validators.get(), key, values, count));
    };
    auto mapToItself = [&](const char *key) {
        check(api.key_mapper_builder_map(mappings.get(), key, key, 0));
    };

    // The three loops give each text of the bool, enum and string tables a rule and a mapping onto
    // itself, so a key added to a table is registered without further code. The command flags get
    // neither.
    for (const char *key : kBoolConfigKeyTexts) {
        fixedValues(key, kBooleanValues, static_cast<int>(std::size(kBooleanValues)));
        mapToItself(key);
    }
    for (const char *key : kEnumConfigKeyTexts) {
        check(api.validator_builder_set_integer_validator(validators.get(), key));
        mapToItself(key);
    }
    // Comes after the loop, so this table is the last rule set for the key; "/lang" and
    // TEST_CONFIG_FILE_ERRORS get just the integer rule.
    fixedValues(enumConfigKeyText(WEB_ORVIK_SECURITY_LEVEL), kSecurityLevels,
                static_cast<int>(std::size(kSecurityLevels)));
    for (const char *key : kStringConfigKeyTexts) {
        check(api.validator_builder_set_utf8_validator(validators.get(), key));
        mapToItself(key);
    }
    for (StringConfigKey key : kPathKeys)
        check(api.validator_builder_set_dirname_validator(validators.get(), stringConfigKeyText(key), 0));
    check(api.validator_builder_allow_unknown_keys(validators.get(), 0));

    settings_validator_t validator = nullptr;
    check(api.validator_builder_create_validator(validators.get(), &validator));
    // Reached only with code 0. From here validator_ owns the result and frees it.
    validator_.reset(validator);
    settings_key_mapper_t keyMapper = nullptr;
    check(api.key_mapper_builder_create_key_mapper(mappings.get(), &keyMapper));
    keyMapper_.reset(keyMapper);

    // The contexts borrow these two members. validator_ and keyMapper_ are declared before the
    // contexts and so destroyed after them, which keeps the pointers valid. The loader raises
    // allowKeysWithoutValue only while it imports arguments and then puts it back.
    for (settings::ConfigHandle *handle : {&working_, &export_, &backup_}) {
        handle->strict = true;
        handle->allowKeysWithoutValue = false;
        handle->validator = &validator_;
        handle->keyMapper = &keyMapper_;
    }
}

// Has to come before the other sources: run again later, the import would put the defaults over
// values from a file or the command line.
void InstallConfigData::InitConfig() {
    if (defaultsLoaded_)
        return;
    check(working_.importFromString(DefaultConfigText));
    // Set only after the import succeeded, so a failure throws and the next accessor tries again.
    defaultsLoaded_ = true;
    WPX_LOG(Logger::INFO_LEVEL, "InstallConfigData::InitConfig",
            tstrings::format("Default config settings are: \n%s", DefaultConfigText));
}

bool InstallConfigData::_IsInstallerEnterprise() const {
    WPX_LOG(Logger::INFO_LEVEL, "InstallConfigData::_IsInstallerEnterprise",
            tstrings::format("IsInstallerEnterprise is %d", enterprise_ ? 1 : 0));
    return enterprise_;
}

// Hands out the live context, so a change made through the reference shows in later answers of the
// accessors.
settings::ConfigHandle &InstallConfigData::GetInstallConfig() {
    InitConfig();
    return working_;
}

bool InstallConfigData::IsSetIn(const settings::ConfigHandle &handle, const std::string &key) {
    std::string text;
    bool flag = false;
    return handle.tryUtf8Value(key, text) || handle.tryBooleanValue(key, flag);
}

bool InstallConfigData::IsSet(const std::string &key) {
    InitConfig();
    return IsSetIn(working_, key);
}

bool InstallConfigData::IsCommandFlagSet(CommandFlag flag) {
    return IsSet(commandFlagText(flag));
}
bool InstallConfigData::IsBoolConfigSet(BoolConfigKey key) {
    return IsSet(boolConfigKeyText(key));
}
bool InstallConfigData::IsStringConfigSet(StringConfigKey key) {
    return IsSet(stringConfigKeyText(key));
}
bool InstallConfigData::IsEnumConfigSet(EnumConfigKey key) {
    return IsSet(enumConfigKeyText(key));
}

// With the defaults alone AUTO_UPDATE gives true and EULA false, while WEB_ORVIK, which has no
// default, throws.
bool InstallConfigData::GetBoolConfigValue(BoolConfigKey key) {
    InitConfig();
    return working_.integerValue(boolConfigKeyText(key)) != 0;
}

bool InstallConfigData::IsBoolConfigTrue(BoolConfigKey key) {
    if (!IsBoolConfigSet(key))
        return false;
    InitConfig();
    int32_t value = 0;
    // Calls the table directly because integerValue would throw. A value that is set but cannot be
    // read as a number gives false.
    return working_.api().context_get_integer_value(working_.context(), boolConfigKeyText(key), &value) ==
               0 &&
           value != 0;
}

int32_t InstallConfigData::GetEnumConfigValue(EnumConfigKey key) {
    InitConfig();
    return working_.integerValue(enumConfigKeyText(key));
}

// No string key has a default, so this throws until loading has stored the key. Contexts hold
// UTF-8, and the conversion happens only on the way out.
std::string InstallConfigData::GetStringConfigValue(StringConfigKey key) {
    InitConfig();
    return tstrings::utf8ToAnsi(working_.utf8Value(stringConfigKeyText(key)));
}

// Reads the working context as it stands, so the answer can change during loading. The loader asks
// after the first pass over the arguments, so a typed "/s" already silences errors in the files
// read next.
bool InstallConfigData::IsSilent() {
    return IsCommandFlagSet(CMD_S) || IsCommandFlagSet(CMD_DOWNLOAD) || IsBoolConfigTrue(INSTALL_SILENT);
}

bool InstallConfigData::IsCommandFlag(const std::string &name) {
    // The comparison is exact, case included. FindParam passes the table's own names here, not the
    // typed argument.
    for (const char *flag : kCommandFlagTexts)
        if (name == flag)
            return true;
    return false;
}

// The key is the argument up to its first "=" or ":", lower-cased. A command flag matches only an
// argument without a separator, every other parameter only one with a separator; the lower-cased
// name must equal the key, or begin it for a prefix match. The first match in list order wins.
const ParamDescriptor *InstallConfigData::FindParam(const std::string &argument) const {
    const size_t separator = argument.find_first_of("=:");
    const bool hasSeparator = separator != std::string::npos;
    // Without a separator, npos makes substr take the whole argument. "INSTALLDIR=C:\x" is cut at
    // the "=", so the key is "installdir" and the later colon belongs to the value.
    const std::string key = tstrings::toLower(argument.substr(0, separator));
    for (const ParamDescriptor &param : params_) {
        // Keeps "/lang" and "/l" apart. "/lang=1033" has a separator, so "/l" is skipped and
        // "/lang" matches. A bare "/lang" skips the "/lang" entry and falls to "/l" as a prefix
        // match.
        if (IsCommandFlag(param.name) == hasSeparator)
            continue;
        const std::string name = tstrings::toLower(param.name);
        if (param.prefixMatch ? key.compare(0, name.size(), name) == 0 : key == name)
            return &param;
    }
    // The pointers returned above lead into params_, which grows only during construction, so they
    // stay valid as long as the object.
    return nullptr;
}

// Built on the first call, so another global may ask before the reference below is initialised. If
// construction throws during that early initialisation, nothing can catch it and the program ends.
InstallConfigData &installConfigData() {
    static InstallConfigData instance;
    return instance;
}

namespace {

// Constructed before WinMain, as the installer's other globals are.
[[maybe_unused]] InstallConfigData &g_installConfigData = installConfigData();

} // namespace

settings::ConfigHandle &GetInstallConfig() {
    return installConfigData().GetInstallConfig();
}
bool IsCommandFlagSet(CommandFlag flag) {
    return installConfigData().IsCommandFlagSet(flag);
}
bool IsBoolConfigSet(BoolConfigKey key) {
    return installConfigData().IsBoolConfigSet(key);
}
bool IsStringConfigSet(StringConfigKey key) {
    return installConfigData().IsStringConfigSet(key);
}
bool IsEnumConfigSet(EnumConfigKey key) {
    return installConfigData().IsEnumConfigSet(key);
}
bool GetBoolConfigValue(BoolConfigKey key) {
    return installConfigData().GetBoolConfigValue(key);
}
bool IsBoolConfigTrue(BoolConfigKey key) {
    return installConfigData().IsBoolConfigTrue(key);
}
// No enum key has a default, so callers should ask IsEnumConfigSet first or be ready for the
// exception.
int32_t GetEnumConfigValue(EnumConfigKey key) {
    return installConfigData().GetEnumConfigValue(key);
}
std::string GetStringConfigValue(StringConfigKey key) {
    return installConfigData().GetStringConfigValue(key);
}
bool IsSilentInstall() {
    return installConfigData().IsSilent();
}
