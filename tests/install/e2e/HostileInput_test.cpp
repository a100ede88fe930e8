// Silent runs against broken machines, hostile servers and bad switches: each case ends with its
// exit code, installs the runtime only when it should, and says in the log why it stopped.
#include "InstallerRun.h"

#include "Windows.h"

#include <chrono>
#include <functional>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using wpxtest::HttpStep;

const char *const kTemp = "C:\\Users\\user\\AppData\\Local\\Temp\\";
const char *const kRuntimeProduct = "CurrentVersion\\Uninstall\\{D83F6C15-72AE-4B09-A3E1-5B83218093F0}]";

struct HostileCase {
    const char *name;
    // Changes the machine or the server after the release is served.
    std::function<void(wpxtest::TestMachine &, wpxtest::TestHttpServer &)> prepare;
    std::vector<std::string> arguments; // besides "/s"
    int exitCode;
    bool installs;                           // the runtime is registered afterwards
    std::string logHas;                      // a line the log must hold (empty: none)
    std::string logLacks;                    // a text the log must not hold (empty: none)
    std::string msiexecHas;                  // a text msiexec's call log must hold (empty: none)
    bool configRefusedWhileArriving = false; // the worker refused the document: no copy stays in Temp
};

std::ostream &operator<<(std::ostream &out, const HostileCase &c) {
    return out << c.name;
}

std::string configWithBody(const std::string &information) {
    return "<?xml version=\"1.0\"?>\n<orvik-update>\n" + information + "</orvik-update>\n";
}

void serveConfig(wpxtest::TestHttpServer &server, HttpStep step) {
    server.script(kConfigPath, {std::move(step)});
}

const HostileCase kCases[] = {
    // Killed inside msiexec: the version key holds OrvikHome but no BuildNumber, and nothing is
    // registered. The rerun repairs the installation instead of taking it for a newer build.
    {"InterruptedInstall",
     [](wpxtest::TestMachine &, wpxtest::TestHttpServer &) {
         std::string error;
         ASSERT_TRUE(
             wpx::registryImport("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Runtime "
                                 "Environment\\1.8.0_93]\n\"OrvikHome\"=\"C:\\\\Program Files "
                                 "(x86)\\\\Orvik\\\\ovm1.8.0_93\"\n",
                                 error))
             << error;
     },
     {},
     0,
     true,
     "",
     "A newer OVM  build already exists",
     ""},
    // An auto-update launch: the method reaches msiexec only as a property.
    {"InstallMethodSwitch", nullptr, {"/installmethod=orvau"}, 0, true, "", "", "[METHOD=orvau]"},
    {"PublicFolderSwitch",
     nullptr,
     {"/INSTALLDIRPUBOVM=C:\\Orvik Public"},
     0,
     true,
     "",
     "",
     "[INSTALLDIRPUBOVM=C:\\Orvik Public]"},
    // A configuration document far larger than any real one is refused while it arrives.
    {"HugeConfiguration",
     [](wpxtest::TestMachine &, wpxtest::TestHttpServer &server) {
         serveConfig(server, HttpStep().withBody(configWithBody(std::string(2 << 20, ' '))));
     },
     {},
     -62,
     false,
     "failed: worker error 713, system error 223",
     "",
     "",
     true},
    // A server that sends a few bytes now and then, never quite silent, is a stalled transfer. The
    // five attempts take 7.5 machine minutes: a fast clock, the slices as often in machine time.
    {"TricklingConfiguration",
     [](wpxtest::TestMachine &machine, wpxtest::TestHttpServer &server) {
         machine.reprofile({{"TimeScale", "100"}});
         serveConfig(server, HttpStep().withBody(configXml()).inSlices(8, 80ms));
     },
     {},
     -62,
     false,
     ", system error 12002",
     "",
     "",
     true},
    // Refused documents say why.
    {"GarbageConfiguration",
     [](wpxtest::TestMachine &, wpxtest::TestHttpServer &server) {
         serveConfig(server, HttpStep().withBody("\x89PNG\r\n\x1a\n not a document at all"));
     },
     {},
     -62,
     false,
     "Configuration XML refused: it has no root element",
     "",
     ""},
    {"ForeignRootConfiguration",
     [](wpxtest::TestMachine &, wpxtest::TestHttpServer &server) {
         serveConfig(server,
                     HttpStep().withBody("<orvik-upgrade><information version=\"1.0\" xml:lang=\"en\">"
                                         "<msi-url>https://dl.orviksoft.com/orvik</msi-url>"
                                         "</information></orvik-upgrade>"));
     },
     {},
     -62,
     false,
     "Configuration XML refused: the root element is <orvik-upgrade>, not <orvik-update>",
     "",
     ""},
    {"DeeplyNestedConfiguration",
     [](wpxtest::TestMachine &, wpxtest::TestHttpServer &server) {
         std::string nested;
         for (int i = 0; i < 300; ++i)
             nested += "<information version=\"1.0\" xml:lang=\"en\">";
         serveConfig(server, HttpStep().withBody(configWithBody(nested)));
     },
     {},
     -62,
     false,
     "Configuration XML refused: the information block has no msi-url",
     "",
     ""},
    {"ConfigurationForAnotherLanguage",
     [](wpxtest::TestMachine &, wpxtest::TestHttpServer &server) {
         serveConfig(server, HttpStep().withBody(configWithBody(
                                 "<information version=\"1.0\" xml:lang=\"fr\"><msi-url>https://"
                                 "dl.orviksoft.com/orvik</msi-url></information>\n")));
     },
     {},
     -62,
     false,
     "Configuration XML refused: no information block of version 1.0 for the language 'en'",
     "",
     ""},
    // msiexec fails (a file stands where the runtime's folder must go): its exit code is logged with
    // the system error that made it fail.
    {"InstallationFailure",
     [](wpxtest::TestMachine &machine, wpxtest::TestHttpServer &) {
         wpxtest::writeHostFile(machine.host("C:\\Program Files (x86)\\Orvik"), "in the way");
     },
     {},
     1603,
     false,
     "Process execution  failed with system error 1603",
     "system error 0 ",
     ""},
    // A folder that is not valid text is a bad setting, not a garbled folder.
    {"InstallFolderNotText", nullptr, {"INSTALLDIR=C:\\Orvik\xff\xfe"}, -80, false, "", "", ""},
    // What does not fit into the msiexec options (2,047 characters) is refused, never cut. The options
    // are " ", MSI_CMDLINE, " ", CMDLINE, " ", then " METHOD=orvother " and the INSTALLDIR property.
    {"MsiexecOptionsTooLong",
     nullptr,
     {"MSI_CMDLINE=/qn P=" + std::string(2100, 'm')},
     -80,
     false,
     "MSI_CMDLINE does not fit into the msiexec options",
     "",
     ""},
    {"PropertyTextTooLong",
     nullptr,
     {"CMDLINE=P=" + std::string(2100, 'c')},
     -80,
     false,
     "CMDLINE does not fit into the msiexec options",
     "",
     ""},
    {"NoRoomForTheMethod",
     nullptr,
     {"MSI_CMDLINE=/qn P=" + std::string(2040 - 6, 'm')}, // options of 2,042 characters before METHOD
     -80,
     false,
     "METHOD does not fit into the msiexec options",
     "",
     ""},
    {"NoRoomForTheInstallFolder",
     nullptr,
     // CMDLINE is INSTALLDIR="C:\Orvik" (21 characters): 2,036 characters before the property (23)
     {"MSI_CMDLINE=/qn P=" + std::string(1995 - 6, 'm'), "INSTALLDIR=C:\\Orvik"},
     -80,
     false,
     "INSTALLDIR does not fit into the msiexec options",
     "",
     ""},
    {"InstallFolderJustFits",
     nullptr,
     {"MSI_CMDLINE=/qn P=" + std::string(1983 - 6, 'm'), "INSTALLDIR=C:\\Orvik"}, // 2,047 in all
     0,
     true,
     "",
     "",
     "[METHOD=orvother][INSTALLDIR=C:\\Orvik][/qn] => 0"},
    {"InstallMethodTooLong",
     nullptr,
     {"/installmethod=" + std::string(19, 'x')},
     -80,
     false,
     "/installmethod does not fit",
     "",
     ""},
    {"ConfigurationUrlTooLong",
     nullptr,
     {"/installurl=https://dl.orviksoft.com/" + std::string(1000, 'u') + ".xml"},
     -80,
     false,
     "/installurl does not fit",
     "",
     ""},
    // A package larger than the disk's free space: announced, it is refused before its body is read;
    // unannounced (a small HEAD answer, then a chunked body), the write that would fill the disk
    // fails. 714 is the worker's write failure, 112 ERROR_DISK_FULL.
    {"PackageAnnouncedLargerThanTheDisk",
     [](wpxtest::TestMachine &machine, wpxtest::TestHttpServer &server) {
         machine.reprofile({{"FreeDiskSpace", std::to_string(16 << 20)}});
         server.script(kPackagePath + "/ovm1.8.0_93full.msi",
                       {HttpStep().withBody("ovm").announcing(3000000000)});
     },
     {},
     -62,
     false,
     "Reason: the runtime package could not be downloaded (814, system error 112)",
     "",
     ""},
    {"PackageLargerThanTheDisk",
     [](wpxtest::TestMachine &machine, wpxtest::TestHttpServer &server) {
         // Each of the five attempts moves 16 MiB before the disk is full; at a slower clock than the
         // other cases, a loaded machine's pauses in that traffic are not taken for the server's silence.
         machine.reprofile({{"FreeDiskSpace", std::to_string(16 << 20)}, {"TimeScale", "5"}});
         server.script(
             kPackagePath + "/ovm1.8.0_93full.msi",
             {HttpStep().withBody("ovm"), HttpStep().withBody(std::string(20 << 20, 'p')).inChunks()});
     },
     {},
     -62,
     false,
     "Reason: the runtime package could not be downloaded (814, system error 112)",
     "",
     ""},
    // A package trickled at 30 KiB per machine minute (1 KiB every 2 machine seconds at the time scale
    // of 100) does not keep a silent run going: fewer than 60 KiB in 60 s is a stall, on every attempt.
    {"TricklingPackage",
     [](wpxtest::TestMachine &machine, wpxtest::TestHttpServer &server) {
         machine.reprofile({{"TimeScale", "100"}});
         server.script(kPackagePath + "/ovm1.8.0_93full.msi",
                       {HttpStep().withBody(builtPackage("ovm1.8.0_93full.msi")).inSlices(1024, 20ms)});
     },
     {},
     -62,
     false,
     ", system error 12002)",
     "",
     ""},
};

class HostileInputTest : public InstallerTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, EndsCleanlyWithItsCodeAndReason) {
    const HostileCase &c = GetParam();
    serveRelease();
    if (c.prepare)
        c.prepare(machine(), server());
    std::vector<std::string> arguments{"/s"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = runInstaller(arguments);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_EQ(registryText().find(kRuntimeProduct) != std::string::npos, c.installs) << run.log;
    if (!c.logHas.empty()) {
        EXPECT_NE(run.log.find(c.logHas), std::string::npos) << run.log;
    }
    if (!c.logLacks.empty()) {
        EXPECT_EQ(run.log.find(c.logLacks), std::string::npos) << run.log;
    }
    const std::string msiexecLog = wpxtest::readHostFile(machine().dir() + "/state/msiexec.log");
    if (!c.msiexecHas.empty()) {
        EXPECT_NE(msiexecLog.find(c.msiexecHas), std::string::npos) << msiexecLog;
    }
    // Only what msiexec accepts reaches it: a refused command line ends with 1639.
    EXPECT_EQ(msiexecLog.find("=> 1639"), std::string::npos) << msiexecLog;
    if (c.configRefusedWhileArriving) {
        EXPECT_FALSE(machineFileExists(std::string(kTemp) + "orvinstall.cfg"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.name; });

} // namespace
} // namespace e2e
