// The command line: every switch and setting form, refused arguments and their message, silent
// runs, and the typed accessors with the order of their sources.
#include "ConfigTest.h"

#include "common/tstrings.h"
#include "settings/SettingsException.h"

#include <filesystem>
#include <functional>

namespace {

struct AcceptedCase {
    std::vector<std::string> arguments;
    std::function<void(InstallConfigData &)> check;
    std::string msiexecArguments; // MSI_CMDLINE afterwards (blanks around a value are dropped)
};

TEST_F(ConfigTest, EverySwitchAndSettingFormIsAccepted) {
    const std::vector<AcceptedCase> cases = {
        {{"/s"}, [](InstallConfigData &c) { EXPECT_TRUE(c.IsCommandFlagSet(CMD_S)); }, "<unset>"},
        // Typed in another case, a switch is stored under its own name.
        {{"/S"}, [](InstallConfigData &c) { EXPECT_TRUE(c.IsCommandFlagSet(CMD_S)); }, "<unset>"},
        {{"/H", "-Download", "-NO_OVERRIDE"},
         [](InstallConfigData &c) {
             EXPECT_TRUE(c.IsCommandFlagSet(CMD_H));
             EXPECT_TRUE(c.IsCommandFlagSet(CMD_DOWNLOAD));
             EXPECT_TRUE(c.IsCommandFlagSet(CMD_NO_OVERRIDE));
             EXPECT_FALSE(c.IsCommandFlagSet(CMD_S));
         },
         "<unset>"},
        {{"/qb-"}, [](InstallConfigData &c) { EXPECT_TRUE(c.IsCommandFlagSet(CMD_Q)); }, "/qb-"},
        {{"/QN"}, [](InstallConfigData &c) { EXPECT_TRUE(c.IsCommandFlagSet(CMD_Q)); }, "/QN"},
        {{"/l*v", "C:\\logs\\msi.log", "/qn"},
         [](InstallConfigData &c) {
             EXPECT_FALSE(c.IsCommandFlagSet(CMD_L));
             EXPECT_TRUE(c.IsCommandFlagSet(CMD_Q));
         },
         "/l*v C:\\logs\\msi.log /qn"},
        {{"install_silent=Enable"},
         [](InstallConfigData &c) {
             EXPECT_TRUE(c.IsBoolConfigTrue(INSTALL_SILENT));
             EXPECT_TRUE(c.IsSilent());
         },
         "<unset>"},
        {{"AUTO_UPDATE:Disable", "Sponsors=0"},
         [](InstallConfigData &c) {
             EXPECT_FALSE(c.GetBoolConfigValue(AUTO_UPDATE));
             EXPECT_FALSE(c.IsBoolConfigTrue(SPONSORS));
             EXPECT_EQ(c.working().utf8Value("AUTO_UPDATE"), "Disable");
         },
         "<unset>"},
        {{"web_orvik_security_level=VH", "/LANG:1031"},
         [](InstallConfigData &c) {
             EXPECT_EQ(c.GetEnumConfigValue(WEB_ORVIK_SECURITY_LEVEL), 4);
             EXPECT_EQ(c.GetEnumConfigValue(LANG), 1031);
         },
         "<unset>"},
        {{"installdir=C:\\Program Files\\Orvik", "/installmethod=web"},
         [](InstallConfigData &c) {
             EXPECT_EQ(c.GetStringConfigValue(INSTALLDIR), "C:\\Program Files\\Orvik");
             EXPECT_EQ(c.GetStringConfigValue(INSTALLMETHOD), "web");
         },
         "<unset>"},
        {{"ADDLOCAL=FeatureA", "REBOOT=ReallySuppress"},
         [](InstallConfigData &c) { EXPECT_EQ(c.GetStringConfigValue(ADDLOCAL), "FeatureA"); },
         "ADDLOCAL=FeatureA REBOOT=ReallySuppress"},
        // The keys that reach msiexec and the configuration URL are the command line's to give.
        {{"/installurl=https://config.example.invalid/orvik", "MSI_CMDLINE=/norestart"},
         [](InstallConfigData &c) {
             EXPECT_EQ(c.GetStringConfigValue(INSTALLURL), "https://config.example.invalid/orvik");
         },
         "/norestart"},
        {{"", "/s"}, [](InstallConfigData &c) { EXPECT_TRUE(c.IsCommandFlagSet(CMD_S)); }, "<unset>"},
    };
    for (const AcceptedCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        config = std::make_unique<InstallConfigData>();
        EXPECT_EQ(load(c.arguments), 0);
        EXPECT_EQ(stderrText, "");
        c.check(*config);
        EXPECT_EQ(valueOf("MSI_CMDLINE"), c.msiexecArguments);
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(ConfigTest, RefusedArgumentsAreListedInOneBox) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"FOO=1"}, "\"FOO=1\";"},
        {{"/s=1"}, "\"/s=1\";"},                                   // a switch takes no value
        {{"INSTALL_SILENT=enable"}, "\"INSTALL_SILENT=enable\";"}, // the values are compared exactly
        {{"/qn", "/l"}, "\"/l\";"},                                // /l needs its file
        {{"INSTALLDIR=relative\\dir"}, "\"INSTALLDIR=relative\\dir\";"},
        {{"/x", "AUTO_UPDATE=Enable", "BAR"}, "\"/x\";\"BAR\";"},
    };
    for (const auto &[arguments, list] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        config = std::make_unique<InstallConfigData>();
        EXPECT_EQ(load(arguments), 313);
        EXPECT_EQ(onlyBoxText(), switchErrorsText(list));
    }
}

// An argument is one setting: one holding a line break is refused, never split into settings lines;
// so is a value the flow could not take where it uses it (a path the ANSI code page cannot hold, bytes
// that were not text, bytes its conversion refuses). Each is listed in the box of refused switches,
// and nothing after the break is set.
TEST_F(ConfigTest, ArgumentsTheFlowCannotTakeAsGivenAreRefusedAndListed) {
    machine().reprofile({{"AnsiCodePage", "1252"}});
    // The box shows the argument in the ANSI code page: what it cannot hold, and bytes that are not
    // text, as question marks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INSTALLDIR=C:\\a\nFOO", "INSTALLDIR=C:\\a\nFOO"},
        {"COUNTRYOVERRIDE=US\n/h", "COUNTRYOVERRIDE=US\n/h"},
        {"INSTALLDIR=C:\\a\r", "INSTALLDIR=C:\\a\r"},
        {"SPONSORPREF=x\r\nSTATIC=1", "SPONSORPREF=x\r\nSTATIC=1"},
        {"INSTALLDIR=C:\\\xce\xa9", "INSTALLDIR=C:\\?"}, // an omega: not in code page 1252
        {"/INSTALLDIRPUBOVM=C:\\\xce\xa9", "/INSTALLDIRPUBOVM=C:\\?"},
        {"INSTALLCFG=C:\\\xce\xa9\\install.cfg", "INSTALLCFG=C:\\?\\install.cfg"},
        {"INSTALLDIR=C:\\\xef\xbf\xbd", "INSTALLDIR=C:\\?"},     // the mark of bytes that were not text
        {"SPONSORPREF=\xc0\x80", "SPONSORPREF=??"},              // an overlong form
        {"COUNTRYOVERRIDE=\xed\xa0\x80", "COUNTRYOVERRIDE=???"}, // a surrogate
    };
    for (const auto &[argument, shown] : cases) {
        SCOPED_TRACE(testing::PrintToString(argument));
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        config = std::make_unique<InstallConfigData>();
        EXPECT_NE(load({argument}), 0);
        EXPECT_EQ(onlyBoxText(), switchErrorsText("\"" + shown + "\";"));
        EXPECT_EQ(valueOf("FOO"), "<unset>");
        EXPECT_EQ(valueOf("STATIC"), "Disable");
        EXPECT_FALSE(config->IsCommandFlagSet(CMD_H));
    }
    // The log file of "/l" is an argument of its own.
    std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
    config = std::make_unique<InstallConfigData>();
    EXPECT_NE(load({"/l", "C:\\a.log\nFOO=1"}), 0);
    EXPECT_EQ(onlyBoxText(), switchErrorsText("\"C:\\a.log\nFOO=1\";"));
    EXPECT_EQ(valueOf("FOO"), "<unset>");
}

TEST_F(ConfigTest, SilentRunsShowNoBox) {
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"/s", "FOO=1"}, {"FOO=1", "-download"}, {"INSTALL_SILENT=1", "FOO=1"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        config = std::make_unique<InstallConfigData>();
        EXPECT_EQ(load(arguments), 313);
        EXPECT_TRUE(config->IsSilent());
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ConfigTest, EnterpriseParametersAreRefusedAfterImport) {
    writeHostFile("C:/usage.cfg", "x");
    EXPECT_EQ(load({"USAGETRACKER_CFG=C:\\usage.cfg"}), 3090);
    EXPECT_EQ(onlyBoxText(), switchErrorsText("\"USAGETRACKER_CFG\";"));
}

TEST_F(ConfigTest, WholeCommandLineIsSplitByTheWindowsRules) {
    EXPECT_EQ(config->LoadConfigSettings(nullptr, u"\"C:\\setup.exe\" \"INSTALLDIR=C:\\My Dir\" /qn "
                                                  u"COUNTRYOVERRIDE=\u00e9t\u00e9 /l \"C:\\a b.log\""),
              0);
    EXPECT_EQ(valueOf("INSTALLDIR"), "C:\\My Dir");
    EXPECT_EQ(valueOf("COUNTRYOVERRIDE"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(valueOf("MSI_CMDLINE"), "/qn /l C:\\a b.log");
    EXPECT_EQ(config->LoadConfigSettings(nullptr, u""), 0);
}

// Settings written as switches reach msiexec in property form: msiexec refuses switches it does not
// know (1639).
TEST_F(ConfigTest, PropertiesForWindowsInstallerAreQuotedWithQuotesDoubled) {
    ASSERT_EQ(load({"/installmethod=a\"b", "AUTO_UPDATE=Disable", "INSTALLDIR=C:\\Orvik",
                    "/INSTALLDIRPUBOVM=C:\\Public", "COUNTRYOVERRIDE=DE"}),
              0);
    EXPECT_EQ(valueOf("CMDLINE"), "AUTO_UPDATE=\"Disable\" INSTALLDIR=\"C:\\Orvik\" "
                                  "INSTALLDIRPUBOVM=\"C:\\Public\" METHOD=\"a\"\"b\"");
}

// A value outside ASCII reaches Windows Installer in the ANSI code page, like every other text the
// flow reads, and is not lost on the way.
TEST_F(ConfigTest, PropertiesOutsideAsciiReachWindowsInstallerInTheAnsiCodePage) {
    machine().reprofile({{"AnsiCodePage", "1252"}});
    const std::string folder = "C:\\Gr\u00f6\u00dfe";                   // UTF-8, as the arguments arrive
    const std::string ansiFolder = std::string("C:\\Gr\xf6\xdf") + "e"; // the same in code page 1252
    ASSERT_EQ(load({"INSTALLDIR=" + folder, "AUTO_UPDATE=Disable"}), 0);
    EXPECT_TRUE(config->IsStringConfigSet(CMDLINE));
    EXPECT_EQ(config->GetStringConfigValue(CMDLINE),
              "AUTO_UPDATE=\"Disable\" INSTALLDIR=\"" + ansiFolder + "\"");
    EXPECT_EQ(config->GetStringConfigValue(INSTALLDIR), ansiFolder);
}

TEST_F(ConfigTest, AccessorsWithoutAnySourceReadTheDefaults) {
    ASSERT_EQ(load({}), 0);
    EXPECT_FALSE(config->IsBoolConfigTrue(STATIC));
    EXPECT_FALSE(config->GetBoolConfigValue(STATIC));
    EXPECT_TRUE(config->GetBoolConfigValue(AUTO_UPDATE));
    EXPECT_FALSE(config->IsBoolConfigSet(WEB_ORVIK));
    EXPECT_FALSE(config->IsBoolConfigTrue(WEB_ORVIK));
    EXPECT_THROW(config->GetBoolConfigValue(WEB_ORVIK), settings::Exception);
    EXPECT_THROW(config->GetStringConfigValue(INSTALLDIR), settings::Exception);
    EXPECT_THROW(config->GetEnumConfigValue(LANG), settings::Exception);
    EXPECT_FALSE(config->IsSilent());
}

// Command line over the install configuration file over the runtime settings file over the defaults.
TEST_F(ConfigTest, AccessorsAnswerFromTheFirstSourceThatSetsAKey) {
    struct Case {
        bool runtime, install, commandLine;
        bool sponsors;
        std::string country;
        int level;
    };
    const Case cases[] = {
        {false, false, false, true, "<unset>", 0}, {true, false, false, false, "DE", 1},
        {true, true, false, true, "FR", 2},        {true, true, true, false, "IT", 3},
        {false, true, false, true, "FR", 2},       {true, false, true, false, "IT", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.runtime << c.install << c.commandLine);
        std::filesystem::remove(hostPath(kRuntimeFile));
        if (c.runtime)
            writeHostFile(kRuntimeFile, "SPONSORS=Disable\nCOUNTRYOVERRIDE=DE\nWEB_ORVIK_SECURITY_LEVEL=L\n");
        writeHostFile("C:/cfg/install.cfg",
                      "SPONSORS=1\r\nCOUNTRYOVERRIDE=FR\r\nWEB_ORVIK_SECURITY_LEVEL=M\r\n");
        std::vector<std::string> arguments;
        if (c.install)
            arguments.push_back("INSTALLCFG=C:\\cfg\\install.cfg");
        if (c.commandLine)
            arguments.insert(arguments.end(),
                             {"SPONSORS=0", "COUNTRYOVERRIDE=IT", "WEB_ORVIK_SECURITY_LEVEL=H"});
        config = std::make_unique<InstallConfigData>();
        ASSERT_EQ(load(arguments), 0);
        EXPECT_EQ(config->IsBoolConfigTrue(SPONSORS), c.sponsors);
        EXPECT_EQ(config->GetBoolConfigValue(SPONSORS), c.sponsors);
        EXPECT_EQ(config->IsStringConfigSet(COUNTRYOVERRIDE), c.country != "<unset>");
        if (c.country != "<unset>") {
            EXPECT_EQ(config->GetStringConfigValue(COUNTRYOVERRIDE), c.country);
        }
        EXPECT_EQ(config->IsEnumConfigSet(WEB_ORVIK_SECURITY_LEVEL), c.level != 0);
        if (c.level != 0) {
            EXPECT_EQ(config->GetEnumConfigValue(WEB_ORVIK_SECURITY_LEVEL), c.level);
        }
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ConfigTest, ArgumentsFindTheirParameter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/qb-", "/q"},         {"/l*v", "/l"},     {"/LANG=1", "/lang"},         {"/lang", "/l"},
        {"Static:1", "STATIC"}, {"/s=1", "<none>"}, {"INSTALL_SILENT", "<none>"}, {"/sx", "<none>"},
    };
    for (const auto &[argument, name] : cases) {
        const ParamDescriptor *param = config->FindParam(argument);
        EXPECT_EQ(param != nullptr ? param->name : "<none>", name) << argument;
    }
}

TEST_F(ConfigTest, GlobalInstanceServesTheFreeAccessors) {
    EXPECT_EQ(&GetInstallConfig(), &installConfigData().working());
    EXPECT_FALSE(IsBoolConfigTrue(STATIC));
    EXPECT_TRUE(GetBoolConfigValue(AUTO_UPDATE));
    EXPECT_FALSE(IsCommandFlagSet(CMD_S));
    EXPECT_FALSE(IsSilentInstall());
}

} // namespace
