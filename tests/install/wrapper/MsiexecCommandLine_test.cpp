// The runtime package installed through CreateProcessA with the msiexec command line the install flow
// builds: the options, the INSTALLDIR property of AppendInstallDirOption and the closing " /qn ".
// Windows Installer reads that line by its own rules, where a backslash before a quote is a plain
// backslash, so a folder ending in one ("C:\dir\") must neither swallow what follows nor move the
// installation elsewhere.
#include "WrapperTest.h"
#include "wrapper/WrapperUtils.h"

#include "MachinePrograms.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *const kPackageFolder = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93";
const char *const kRuntimeCode = "{D83F6C15-72AE-4B09-A3E1-5B83218093F0}";
const char *const kRuntimeKey = "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\1.8.0_93";

class MsiexecCommandLineTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        wpxtest::installMsiexec(machine());
        const std::string folder = kPackageFolder;
        packagePath = folder + "\\ovm1.8.0_93full.msi";
        std::filesystem::create_directories(machine().host(folder));
        std::filesystem::copy_file(std::string(WPX_PACKAGE_DIR) + "/ovm1.8.0_93full.msi",
                                   machine().host(packagePath));
        ASSERT_EQ(ExtraUnCompression(GetModuleHandleA(nullptr), folder.c_str(), packagePath.c_str()), 1);
        ASSERT_EQ(GetWIPath(msiexec, sizeof msiexec), 1);
    }

    // Runs msiexec on the runtime package as the install flow does, with the options it collected
    // before the folder (which begin with a blank), and gives the exit code.
    DWORD installInto(const std::string &options, const char *folder) {
        char collected[2048];
        std::snprintf(collected, sizeof collected, "%s", options.c_str());
        AppendInstallDirOption(collected, sizeof collected, folder);
        std::string line = std::string(msiexec) + " /i \"" + packagePath + "\" " + collected + " /qn ";
        return run(line);
    }
    DWORD run(const std::string &line) { return wpxtest::exitCodeOf(msiexec, line); }
    std::string runtimeHome() {
        std::string bytes;
        if (!rawValue(HKEY_LOCAL_MACHINE, kRuntimeKey, "OrvikHome", bytes))
            return "<missing>";
        return std::string(bytes.c_str());
    }

    char msiexec[MAX_PATH] = "";
    std::string packagePath;
};

TEST_F(MsiexecCommandLineTest, AFolderEndingInABackslashIsInstalledIntoQuietly) {
    struct Case {
        const char *options;     // what the flow collected before the folder
        const char *folder;      // the installation folder
        const char *landsIn;     // the folder the runtime lands in
        const char *wordsLogged; // how msiexec read the properties and options after the package
    } cases[] = {
        // The destination page's default: no options of the run's own, so only the closing /qn
        // keeps the installation quiet.
        {" ", "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\", "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93",
         "[INSTALLDIR=C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\][/qn] => 0"},
        // A property of the user's own command line that ends in a backslash too.
        {" DATADIR=\"C:\\Orvik Data\\\" METHOD=orvother ", "C:\\Apps\\Orvik\\", "C:\\Apps\\Orvik",
         "[DATADIR=C:\\Orvik Data\\][METHOD=orvother][INSTALLDIR=C:\\Apps\\Orvik\\][/qn] => 0"},
        // A folder given in quotes is passed as it is.
        {" /qn ", "\"C:\\Apps\\Orvik Runtime\\\"", "C:\\Apps\\Orvik Runtime",
         "[/qn][INSTALLDIR=C:\\Apps\\Orvik Runtime\\][/qn] => 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(installInto(c.options, c.folder), 0u);
        EXPECT_TRUE(hostExists(std::string(c.landsIn) + "\\bin\\orvik.exe"));
        EXPECT_EQ(runtimeHome(), c.landsIn);
        EXPECT_TRUE(wpx::readUiTranscript().empty()) << "Windows Installer asked a question";
        const std::vector<std::string> runs = wpxtest::stateLines(machine(), "msiexec.log");
        ASSERT_FALSE(runs.empty());
        EXPECT_NE(runs.back().find(std::string("ovm1.8.0_93full.msi]") + c.wordsLogged), std::string::npos)
            << runs.back();

        ASSERT_EQ(run(std::string(msiexec) + " /x " + kRuntimeCode + " /qn"), 0u);
        EXPECT_FALSE(hostExists(c.landsIn));
    }
}

// Quotes only group: a doubled quote inside a quoted value is one quote, and backslashes before a
// quote stay as they are, whatever their number.
TEST_F(MsiexecCommandLineTest, QuotesGroupAndBackslashesArePlain) {
    const std::string line = std::string("\"") + msiexec + "\" /i \"" + packagePath +
                             "\" NOTE=\"say \"\"hi\"\"\" INSTALLDIR=\"C:\\Apps\\X\\\\\" /qn";
    EXPECT_EQ(run(line), 0u);
    EXPECT_EQ(runtimeHome(), "C:\\Apps\\X");
    const std::vector<std::string> runs = wpxtest::stateLines(machine(), "msiexec.log");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], "[/i][" + packagePath + "][NOTE=say \"hi\"][INSTALLDIR=C:\\Apps\\X\\\\][/qn] => 0");
}

} // namespace
