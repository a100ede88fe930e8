// The installer's exit codes for the ways a run ends before anything is installed: usage, a bad
// command line, another installer holding the lock, an unreachable configuration, too little disk
// space, and the test switch that shows a configuration error.
#include "InstallerRun.h"

#include "Windows.h"

#include <filesystem>
#include <map>

namespace e2e {
namespace {

// Adds a count of package downloads to the common set-up. Most endings tested here must come
// before the first package is fetched, and that count has to stay 0 for them.
class ExitCodeTest : public InstallerTest {
protected:
    // rfind with position 0 can match at the start of the target only, so it works as a prefix
    // test. Requests for the configuration, which has a path of its own, do not count. The cast is
    // there because this method is const and goes through the fixture's server().
    size_t downloadRequests() const {
        size_t count = 0;
        for (const wpxtest::RecordedRequest &request : const_cast<ExitCodeTest *>(this)->server().requests())
            count += request.target.rfind(kPackagePath, 0) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(ExitCodeTest, UsageEndsWithMinus2) {
    struct Case {
        std::vector<std::string> arguments;
        size_t boxes;
    };
    // A value of /installurl that is no URL ends like a request for help. With /s the usage is not
    // shown in a box, which is why the same /h gives 0 boxes in one case and 1 in the other.
    const std::vector<Case> cases = {
        {{"/installurl=notaurl", "/s"}, 0},
        {{"/h", "/s"}, 0},
        {{"/h"}, 1},
    };
    serveRelease();
    for (const Case &c : cases) {
        wpx::setUiScript({});
        // boxes() keeps the boxes of earlier runs, so a case is judged by the difference and not
        // by the total.
        const size_t before = boxes().size();
        const RunResult run = runInstaller(c.arguments);
        EXPECT_EQ(run.exitCode, -2) << c.arguments[0];
        const std::vector<wpx::UiRecord> shown = boxes();
        // Must stop the test when it fails, because shown.back() below needs at least one box.
        ASSERT_EQ(shown.size() - before, c.boxes) << c.arguments[0];
        if (c.boxes == 1) {
            EXPECT_EQ(shown.back().caption, "Error - Orvik Installer");
            EXPECT_EQ(shown.back().text.rfind("Usage: ", 0), 0u) << shown.back().text;
        }
    }
    EXPECT_EQ(downloadRequests(), 0u) << "usage comes before any download";
}

// An unknown switch is an error of the settings and not a call for help, so it gives -80 and not
// the -2 of the usage text.
TEST_F(ExitCodeTest, ARefusedArgumentEndsWithMinus80) {
    const RunResult run = runInstaller({"/s", "-bogus"});
    EXPECT_EQ(run.exitCode, -80);
    EXPECT_NE(run.log.find("Error occurred while loading configuration settings. Exiting installer."),
              std::string::npos)
        << run.log;
}

// A setting the flow could not take where it uses it is refused while the configuration loads, with
// the box another invalid value from the same place shows, never by an abort: a runtime settings file
// holding one refuses every run until it is mended, and an argument holding a line break is refused
// as a whole.
TEST_F(ExitCodeTest, SettingsTheFlowCannotTakeEndWithMinus80AndABoxSayingWhy) {
    // Used both as the place to write the file and as the start of the expected box text, which
    // names the file by its full path.
    const char *const runtimeFile = "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg";
    const std::string notPlainText = " is not in plain text.\nCheck formatting and try again.";
    const std::string switchErrors = "There are errors in the following switches:\n";
    struct Case {
        const char *name;
        std::string runtimeFileText; // written when not empty
        std::string installFileText; // written to C:\cfg\install.cfg and named when not empty
        std::vector<std::string> arguments;
        std::string boxHas;
    };
    // The bytes c0 80 spell U+0000 in two bytes where UTF-8 allows one, and ed a0 80 spells the
    // surrogate U+D800, so neither file is valid UTF-8. ce a9 is a valid Greek capital omega, but
    // code page 1252 has no such letter, and the box shows "?" in its place. In the last case the
    // box quotes the argument with its line break, so FOO is not taken as a setting of its own.
    const std::vector<Case> cases = {
        {"runtime file, overlong form", "SPONSORPREF=\xc0\x80\r\n", "", {}, runtimeFile + notPlainText},
        {"install file, surrogate",
         "",
         "COUNTRYOVERRIDE=\xed\xa0\x80\n",
         {},
         "C:\\cfg\\install.cfg" + notPlainText},
        {"folder outside the code page",
         "",
         "",
         {"INSTALLDIR=C:\\\xce\xa9"},
         switchErrors + "\"INSTALLDIR=C:\\?\";"},
        {"line break", "", "", {"INSTALLDIR=C:\\a\nFOO"}, switchErrors + "\"INSTALLDIR=C:\\a\nFOO\";"},
    };
    serveRelease();
    // The omega case depends on this: the letter must have no place in the machine's code page.
    machine().reprofile({{"AnsiCodePage", "1252"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This file is read without being named on the command line, so one left by an earlier
        // case would refuse the later ones for the wrong reason.
        std::filesystem::remove(machine().host(runtimeFile));
        if (!c.runtimeFileText.empty())
            wpxtest::writeHostFile(machine().host(runtimeFile), c.runtimeFileText);
        std::vector<std::string> arguments = c.arguments;
        // The install file takes effect through the INSTALLCFG argument. A leftover from an
        // earlier case therefore does no harm, as the later cases do not name it.
        if (!c.installFileText.empty()) {
            wpxtest::writeHostFile(machine().host("C:\\cfg\\install.cfg"), c.installFileText);
            arguments.push_back("INSTALLCFG=C:\\cfg\\install.cfg");
        }
        // Twice: nothing of the first run changes the second.
        for (int run = 0; run < 2; ++run) {
            const size_t before = boxes().size();
            const RunResult result = runInstaller(arguments);
            EXPECT_EQ(result.exitCode, -80) << result.log;
            EXPECT_NE(
                result.log.find("Error occurred while loading configuration settings. Exiting installer."),
                std::string::npos)
                << result.log;
            const std::vector<wpx::UiRecord> shown = boxes();
            // Exactly one box per run, and it must exist before shown.back() is read.
            ASSERT_EQ(shown.size(), before + 1);
            EXPECT_EQ(shown.back().caption, "Orvik Installation Not Completed");
            EXPECT_NE(shown.back().text.find(c.boxHas), std::string::npos) << shown.back().text;
        }
    }
    // Checked once for all eight runs, four cases run twice: none of them reached msiexec or a
    // package download.
    EXPECT_EQ(msiexecLog(), "");
    EXPECT_EQ(downloadRequests(), 0u);
    // FOO stood after the line break. Were the argument split there, it could have ended up as an
    // entry of its own.
    EXPECT_EQ(registryText().find("FOO"), std::string::npos);
}

// The switch shows the message with its placeholder unfilled, since no real file is at fault, and
// the run counts as a success.
TEST_F(ExitCodeTest, TheConfigurationErrorTestSwitchShowsTheMalformedFileMessageAndEndsWith0) {
    const RunResult run = runInstaller({"TEST_CONFIG_FILE_ERRORS=313"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    const std::vector<wpx::UiRecord> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("Configuration file <path_to_config_file> is malformed"), std::string::npos)
        << shown[0].text;
    EXPECT_NE(run.log.find("Show error 313"), std::string::npos);
    // serveRelease is not called here, and it need not be: the run ends before it contacts the
    // server.
    EXPECT_EQ(server().requests().size(), 0u);
}

// The test plays the other installer by holding the lock file itself. Both modes must give up with
// -1, and only the interactive one says so in a box.
TEST_F(ExitCodeTest, AnotherInstallerHoldingTheLockEndsWithMinus1BeforeAnyProbe) {
    serveRelease();
    const std::string flag = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ORVIK_INSTALL_FLAG";
    // CreateDirectoryA makes one level at a time, so the parent comes first. The results are not
    // checked, as a folder that exists already is just as good; the handle is what gets checked.
    CreateDirectoryA("C:\\Users\\user\\AppData\\LocalLow\\Meridane", nullptr);
    CreateDirectoryA("C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik", nullptr);
    // A share mode of 0 makes any other open of the file fail while the handle is held. CREATE_NEW
    // makes sure that the test owns the lock and has not joined an existing one, and the delete
    // flag removes the file at CloseHandle.
    HANDLE held = CreateFileA(flag.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    RunResult run = runInstaller({"/s"});
    EXPECT_EQ(run.exitCode, -1);
    // Checked before the second run, because the box of the interactive run is added to the same
    // list.
    EXPECT_TRUE(boxes().empty());
    run = runInstaller({});
    EXPECT_EQ(run.exitCode, -1);
    const std::vector<wpx::UiRecord> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Orvik Install in Progress");
    EXPECT_EQ(server().requests().size(), 0u) << "no probe while another installer runs";
    CloseHandle(held);
}

// Nothing is served in this test, so both addresses fail. The kind of address picks the code: one
// that ends in .msi is taken for a package and gives -7, anything else for a configuration and
// gives -1. The capital letters of "Ovm.MSI" show that case does not matter.
TEST_F(ExitCodeTest, AnUnreachableConfigurationEndsWithMinus7ForAPackageAndMinus1Otherwise) {
    const std::string msiUrl = "https://dl.orviksoft.com/orvik/missing/Ovm.MSI";
    RunResult run = runInstaller({"/installurl=" + msiUrl, "/s"});
    EXPECT_EQ(run.exitCode, -7) << run.log;
    run = runInstaller({"/installurl=" + kConfigUrl});
    EXPECT_EQ(run.exitCode, -1) << run.log;
    const std::vector<wpx::UiRecord> shown = boxes();
    // The first run was silent, so the single box comes from the second.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Unable to download " + kConfigUrl + " for installation.");
    EXPECT_EQ(downloadRequests(), 0u);
}

TEST_F(ExitCodeTest, TooLittleFreeSpaceEndsWithMinus3) {
    serveRelease();
    // Stays in force for both runs. A download-only run needs the space as well and ends with the
    // same -3.
    machine().reprofile({{"FreeDiskSpace", "1048576"}});
    RunResult run = runInstaller({"/s"});
    EXPECT_EQ(run.exitCode, -3);
    EXPECT_TRUE(boxes().empty());
    run = runInstaller({"-download"});
    EXPECT_EQ(run.exitCode, -3);
    EXPECT_NE(run.log.find("This machine does not have enough disk space to install this product."),
              std::string::npos);
    // The release is served, so a count of 0 means that the space is checked before a package is
    // requested.
    EXPECT_EQ(downloadRequests(), 0u);
}

// A silent run has no box to explain itself, so the log must carry the reason. All cases pass /s,
// and the final check confirms that no box appeared in any of them.
TEST_F(ExitCodeTest, EveryEndingOfASilentRunLogsItsReason) {
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> profile; // for this run only
        std::string configuration;                  // served in place of the release's, when set
        int exitCode;
        std::string logged;
    };
    // Well-formed XML that lacks the address of a package. It downloads without trouble and is
    // refused afterwards, so the code is -62 and not the -1 of a configuration that cannot be
    // fetched.
    const std::string noPackageAddress = "<?xml version=\"1.0\"?>\n<orvik-update>\n"
                                         "  <information version=\"1.0\" xml:lang=\"en\">\n"
                                         "    <post-status>0</post-status>\n  </information>\n"
                                         "</orvik-update>\n";
    const std::string missingConfig = "https://dl.orviksoft.com/update/missing.xml";
    const std::vector<Case> cases = {
        {"usage", {"/h", "/s"}, {}, "", -2, "Usage: "},
        {"configuration not found",
         {"/s", "/installurl=" + missingConfig},
         {},
         "",
         -1,
         "Unable to download " + missingConfig + " for installation."},
        {"package not found",
         {"/s", "/installurl=https://dl.orviksoft.com/orvik/missing.msi"},
         {},
         "",
         -7,
         "This installer cannot continue because the files necessary for installation are unavailable."},
        {"too little disk space",
         {"/s"},
         {{"FreeDiskSpace", "1048576"}},
         "",
         -3,
         "This machine does not have enough disk space to install this product."},
        {"configuration without a package address",
         {"/s"},
         {},
         noPackageAddress,
         -62,
         "the configuration document was not accepted (880)"},
    };
    for (const Case &c : cases) {
        // Repeated for each case so that the release's own configuration is in place again after a
        // case that served another. The special document has to be scripted after this call to
        // take its place.
        serveRelease();
        if (!c.configuration.empty())
            server().script(kConfigPath, {wpxtest::HttpStep().withBody(c.configuration)});
        machine().reprofile(c.profile);
        // Without this, a message logged by an earlier case could satisfy the search for this one.
        std::filesystem::remove(machine().host("C:\\Users\\user\\AppData\\Local\\Temp\\orvsched.log"));
        const RunResult run = runInstaller(c.arguments);
        machine().reprofile({{"FreeDiskSpace", ""}});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.log;
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.name << "\n" << run.log;
    }
    EXPECT_TRUE(boxes().empty());
}

} // namespace
} // namespace e2e
