// One run of the installer program on a fresh emulated machine against a local HTTPS server that
// stands for the maker's download and statistics hosts (dl.orviksoft.com, stats.orviksoft.com),
// serving the configuration XML and the packages the build made. The machine has the msiexec
// stand-in in its system folders.
#pragma once

#include "TerminalSession.h"
#include "TestHttpServer.h"
#include "TestMachine.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// Where the configuration, the packages and the pings live on the local server.
inline const std::string kConfigPath = "/update/1.8.0/1.8.0_93-b27.xml";
inline const std::string kConfigUrl = "https://dl.orviksoft.com" + kConfigPath;
inline const std::string kPackagePath = "/orvik/1.8.0_93";
inline const std::string kPingPath = "/ping";
inline const std::string kCountryPath = "/country";

// The bytes of a package the build made (compressed, as served), by file name.
std::string builtPackage(const std::string &name);

// A configuration XML for English users with the package folder, the status ping and the country
// lookup of the local server.
std::string configXml();

struct RunResult {
    int exitCode = 0;   // the full 32-bit code the program ended with
    std::string log;    // the installer's log file
    std::string screen; // what a run on the terminal display showed
};

// What a run leaves behind, for comparing two runs: its exit code, the registry, the files of the
// program folders, and what was done on the boxes, dialogs and pages, in order.
struct RunOutcome {
    int exitCode = 0;
    std::string registry;
    std::string files;
    std::vector<std::string> answers;

    bool operator==(const RunOutcome &) const = default;
};
void PrintTo(const RunOutcome &outcome, std::ostream *out);

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    wpxtest::TestMachine &machine() { return *machineHolder; }
    wpxtest::TestHttpServer &server() { return *serverHolder; }

    // Serves the configuration and the built packages, and answers pings and country lookups.
    void serveRelease();
    // Runs build/bin/orvsetup (or a copy of it) with the arguments on the machine and waits for it,
    // at most runTimeout: a run that has not ended by then is killed with everything it started, and
    // the test fails.
    RunResult runInstaller(const std::vector<std::string> &arguments,
                           const std::string &program = ORVSETUP_PATH);
    // Runs build/bin/orvsetup on the terminal display of a pseudo-terminal of this many columns, where
    // `person` reads the screens and types; a person who fails an assertion ends the run at once.
    // `variables` add to or replace the run's environment (WPX_DISPLAY is "terminal" unless given).
    RunResult runInstallerOnTerminal(const std::vector<std::string> &arguments,
                                     const std::function<void(TerminalSession &)> &person, int columns = 120,
                                     const std::map<std::string, std::string> &variables = {});
    // What the run left on the machine; parts that differ from run to run (a visitor id drawn at
    // random, the machine's folder) are left out.
    RunOutcome outcomeOf(const RunResult &run);
    // Replaces the machine with a fresh one set up as the first, for a second run to compare.
    void useFreshMachine();
    // Runs a host program of the build with the machine's environment: its exit status.
    int runTool(const std::string &program, const std::vector<std::string> &arguments);

    std::chrono::seconds runTimeout{240};
    // When set, runTimeout counts from the moment this first holds (the run is then waiting for
    // something that is not going to come) instead of from the start.
    std::function<bool()> runTimeoutFrom;

    bool machineFileExists(const std::string &windowsPath) const;
    // The machine's registry as text.
    static std::string registryText();
    // The status-ping documents the server received, oldest first.
    std::vector<std::string> pings() const;
    // What the machine's msiexec noted of its runs.
    std::string msiexecLog() { return wpxtest::readHostFile(machine().dir() + "/state/msiexec.log"); }
    // Message boxes shown so far on the machine.
    static std::vector<wpx::UiRecord> boxes() {
        std::vector<wpx::UiRecord> shown;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "MessageBox")
                shown.push_back(record);
        return shown;
    }

private:
    void setUpMachine();
    RunResult resultOfRun(int status, const std::string &exitFile);

    std::unique_ptr<wpxtest::TestMachine> machineHolder;
    std::unique_ptr<wpxtest::TestCertificateAuthority> authority;
    std::unique_ptr<wpxtest::TestHttpServer> serverHolder;
};

} // namespace e2e
