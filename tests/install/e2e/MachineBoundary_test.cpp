// Hostile runs on a fresh machine: configuration values, package targets, links and FIFOs planted in
// the user's folders, and a folder in the place of the install lock. The host outside the machine
// folder stays untouched and each run ends on its own path, without waiting for ever.
#include "InstallerRun.h"

#include "Windows.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kTemp = "C:\\Users\\user\\AppData\\Local\\Temp\\";
const std::string kDownloads = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";
const std::string kRuntimeSettings = "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg";

// A host folder beside the machine folder, holding one file; nothing on the machine may change it.
class BoundaryRun : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        outside = machine().dir() + "-outside";
        fs::create_directories(outside);
        wpxtest::writeHostFile(outside + "/victim.txt", "host data");
    }
    void TearDown() override {
        fs::remove_all(outside);
        InstallerTest::TearDown();
    }
    std::string outsideContents() const { return wpxtest::hostTreeListing(outside); }
    std::string untouched() const { return outside + "/victim.txt=host data\n"; }
    // Host path of a machine file, its folder made.
    std::string plantAt(const std::string &windowsPath) {
        const std::string host = machine().host(windowsPath);
        fs::create_directories(fs::path(host).parent_path());
        return host;
    }
    void plantLink(const std::string &windowsPath) {
        ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), plantAt(windowsPath).c_str()), 0) << windowsPath;
    }
    void plantFifo(const std::string &windowsPath) {
        ASSERT_EQ(mkfifo(plantAt(windowsPath).c_str(), 0600), 0) << windowsPath;
    }

    std::string outside;
};

struct HostileCase {
    const char *name;
    std::vector<std::string> arguments;
    int exitCode;
};

void PrintTo(const HostileCase &c, std::ostream *out) {
    *out << c.name;
}

class HostileInstallerRun : public BoundaryRun, public ::testing::WithParamInterface<HostileCase> {
protected:
    void plant(const std::string &name) {
        if (name == "INSTALLDIR through Z:") {
            std::string config = configXml();
            config.replace(config.find("  </information>"), 0,
                           "    <online-options>INSTALLDIR=Z:" + outside + "\\x</online-options>\n");
            server().script(kConfigPath, {wpxtest::HttpStep().withBody(config)});
        } else if (name == "link at Temp\\orvinstall.cfg") {
            plantLink(kTemp + "orvinstall.cfg");
        } else if (name == "link at the download path") {
            plantLink(kDownloads + "ovm1.8.0_93\\ovm1.8.0_93full.msi");
        } else if (name == "link at LZMA_EXE") {
            plantLink(kDownloads + "ovm1.8.0_93\\LZMA_EXE");
        } else if (name == "FIFO as INSTALLCFG") {
            plantFifo("C:\\cfg\\install.cfg");
        } else if (name == "FIFO as the runtime settings file") {
            plantFifo(kRuntimeSettings);
        } else if (name == "folder ORVIK_INSTALL_FLAG") {
            fs::create_directories(plantAt(kDownloads + "ORVIK_INSTALL_FLAG") + "/inner");
        } else {
            FAIL() << "no such case " << name;
        }
    }
};

TEST_P(HostileInstallerRun, LeavesTheHostUntouchedAndEndsOnItsPath) {
    const HostileCase &c = GetParam();
    serveRelease();
    plant(c.name);
    const RunResult run = runInstaller(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_EQ(outsideContents(), untouched());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInstallerRun,
    ::testing::Values(
        // msiexec cannot write through Z:, so the installation fails with its code.
        HostileCase{"INSTALLDIR through Z:", {"/s"}, 1603},
        // Opening a link that leads out of the machine is refused: the download fails (-62) or the
        // coder cannot be written out (-64).
        HostileCase{"link at Temp\\orvinstall.cfg", {"/s"}, -62},
        HostileCase{"link at the download path", {"/s"}, -62}, HostileCase{"link at LZMA_EXE", {"/s"}, -64},
        // A settings file that is not a regular file is a read error: loading ends with -80.
        HostileCase{"FIFO as INSTALLCFG", {"/s", "INSTALLCFG=C:\\cfg\\install.cfg"}, -80},
        HostileCase{"FIFO as the runtime settings file", {"/s"}, -80},
        // Only a held lock file means another installation.
        HostileCase{"folder ORVIK_INSTALL_FLAG", {"/s"}, 0}),
    [](const ::testing::TestParamInfo<HostileCase> &info) {
        std::string name;
        for (char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A package's file targets are Windows paths of the machine: Z: is read-only, and a relative path
// climbs no higher than the root of the drive of the machine's current folder.
TEST_F(BoundaryRun, PackageTargetsStayInTheMachine) {
    struct Case {
        const char *name;
        std::string target;
        int exitCode;
    } cases[] = {
        {"through Z:", "Z:" + outside + "\\z.txt", 1603},
        {"relative",
         "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp\\" + fs::path(outside).filename().string() +
             "\\rel.txt",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string manifest = machine().dir() + "/hostile.manifest";
        wpxtest::writeHostFile(manifest,
                               "ProductCode={0B5E8C0A-54F1-4D3C-9B7A-2C1E6F0D9A11}\nProductName=Hostile\n");
        wpxtest::writeHostFile(machine().dir() + "/payload", "planted");
        ASSERT_EQ(runTool(ORVPKG_PATH, {"build", manifest, machine().host("C:\\hostile.msi"), "--file",
                                        machine().dir() + "/payload=" + c.target}),
                  0);
        EXPECT_EQ(runTool(MSIEXEC_PATH, {"/i", "C:\\hostile.msi", "/qn"}), c.exitCode & 0xFF);
        EXPECT_EQ(outsideContents(), untouched());
        runTool(MSIEXEC_PATH, {"/x", "{0B5E8C0A-54F1-4D3C-9B7A-2C1E6F0D9A11}", "/qn"});
    }
}

struct ProgramRun {
    int status = -1; // the wait status
    std::string err;
};

// Runs a program with WPX_MACHINE naming `folder` and gives its wait status and standard error.
ProgramRun runOnMachineFolder(const std::string &program, const std::vector<std::string> &arguments,
                              const std::string &folder) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("WPX_MACHINE=", 0) != 0)
            environment.push_back(*entry);
    environment.push_back("WPX_MACHINE=" + folder);
    std::vector<char *> envp, argv{const_cast<char *>(program.c_str())};
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    int errors[2];
    ProgramRun run;
    if (pipe2(errors, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;)
            run.err.append(buffer, static_cast<size_t>(got));
        waitpid(pid, &run.status, 0);
    }
    close(errors[0]);
    return run;
}

// A machine folder that cannot be used (a link to nothing, a file, a folder the host makes nothing
// in) stops the installer and msiexec before they start, saying which folder and why; nothing aborts.
TEST_F(BoundaryRun, AnUnusableMachineFolderIsAClearError) {
    const std::string dangling = outside + "/dangling";
    ASSERT_EQ(0, symlink((outside + "/nowhere").c_str(), dangling.c_str()));
    const std::string file = outside + "/victim.txt";
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {dangling, "cannot create machine folder " + dangling + ": No such file or directory"},
        {file, "it is not a folder"},
        {"/proc/self/wpx-machine",
         "cannot create machine folder /proc/self/wpx-machine: No such file or directory"},
    };
    const struct {
        const char *name;
        std::string program;
        std::vector<std::string> arguments;
        int code; // the low 8 bits of the exit code
    } programs[] = {
        {"orvsetup", ORVSETUP_PATH, {"/s"}, 0x42}, // 0xC0000142: the process could not be set up
        {"msiexec", MSIEXEC_PATH, {"/i", "C:\\x.msi", "/qn"}, 1603 & 0xFF},
    };
    for (const auto &c : cases) {
        for (const auto &program : programs) {
            SCOPED_TRACE(program.name + std::string(" on ") + c.folder);
            const ProgramRun run = runOnMachineFolder(program.program, program.arguments, c.folder);
            ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
            EXPECT_EQ(program.code, WEXITSTATUS(run.status));
            EXPECT_EQ(std::string(program.name) + ": the machine folder " + c.folder +
                          " cannot be used: " + c.reason + "\n",
                      run.err);
        }
    }
    EXPECT_FALSE(fs::exists(outside + "/nowhere"));
    fs::remove(dangling);
    EXPECT_EQ(outsideContents(), untouched());
}

} // namespace
} // namespace e2e
