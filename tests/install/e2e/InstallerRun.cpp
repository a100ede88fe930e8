/*
 * Starts the installer as a child process on an emulated machine, waits for it under a time limit
 * and gathers what it left behind. SetUp builds the certificate authority, then the server, then
 * the machine, whose profile needs the server's port and the authority's certificate. A test then
 * scripts the server and calls one of the two run methods, which pass an exit-code file through
 * the environment and share resultOfRun to read it back with the log. outcomeOf, registryText and
 * machineFileExists look at the machine as it stands when called, so use them before the machine
 * is replaced.
 */
#include "InstallerRun.h"
#include "ChildCommand.h"

#include "Windows.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

const char *const kLogFile = "C:\\Users\\user\\AppData\\Local\\Temp\\orvsched.log";

const std::chrono::seconds kLongestRun{240};

// Starts a host program with WPX_MACHINE (and optionally WPX_EXITCODE_FILE) set, in a process group
// of its own, and waits for it at most `timeout`: its exit status, or -1 when it could not be
// started. With `timeoutFrom`, the time counts from when that first holds (at most kLongestRun in
// all). A program still running then is killed with every process of its group, and the test fails.
int spawnAndWait(const std::string &program, const std::vector<std::string> &arguments,
                 const std::map<std::string, std::string> &variables,
                 std::chrono::seconds timeout = kLongestRun,
                 const std::function<bool()> &timeoutFrom = nullptr) {
    ChildCommand command(program, arguments, variables);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group whose id is its own pid. The kill(-pid)
    // below relies on this: it reaches whatever the child started and spares the test process.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, command.path(), nullptr, &attributes, command.argv(), command.envp());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;
    const auto started = std::chrono::steady_clock::now();
    const auto last = started + kLongestRun;
    // With a 30 s timeout and a condition that first holds after 100 s, the deadline moves from
    // 240 s to 130 s; if it first holds after 230 s, the cap keeps it at 240 s.
    auto deadline = timeoutFrom ? last : started + timeout;
    bool counting = !timeoutFrom;
    int status = 0;
    pid_t done = 0;
    // waitpid gives 0 while the child runs, its pid once reaped and -1 on error. It is asked
    // before the clock is read, so a child that ended just before the deadline still counts as
    // ended.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        if (!counting && timeoutFrom()) {
            counting = true;
            deadline = std::min(last, std::chrono::steady_clock::now() + timeout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still 0 means the deadline passed. The second waitpid blocks until the killed child is
    // reaped, so no zombie stays behind.
    if (done == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << program << " did not end within " << (counting ? timeout : kLongestRun).count()
                      << " s (waiting for a UI-script line that never matched?); it was killed";
        return -1;
    }
    // A child ended by a signal has no exit status and gives -1, the same as one that never
    // started.
    if (done != pid || !WIFEXITED(status))
        return -1;
    // Only the low 8 bits survive here: -62 arrives as 194 and 1603 as 67. This is why the
    // installer's full code travels through a file.
    return WEXITSTATUS(status);
}

} // namespace

std::string builtPackage(const std::string &name) {
    return wpxtest::readHostFile(std::string(PACKAGES_DIR) + "/" + name);
}

// The host names used here must stay among those in the server's certificate (SetUp) and in the
// HostMap (setUpMachine), or the installer cannot reach the local server under them.
std::string configXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<orvik-update>\n"
           "  <information version=\"1.0\" xml:lang=\"en\">\n"
           "    <msi-url>https://dl.orviksoft.com" +
           kPackagePath +
           "</msi-url>\n"
           "    <post-status>https://stats.orviksoft.com" +
           kPingPath +
           "</post-status>\n"
           "    <cntry-lookup>https://stats.orviksoft.com" +
           kCountryPath +
           "</cntry-lookup>\n"
           "  </information>\n"
           "</orvik-update>\n";
}

void InstallerTest::SetUp() {
    authority = std::make_unique<wpxtest::TestCertificateAuthority>();
    serverHolder = std::make_unique<wpxtest::TestHttpServer>(
        authority->issue({"dl.orviksoft.com", "stats.orviksoft.com", "www.orviksoft.com"}));
    setUpMachine();
}

// Needs the authority and the server to exist already. It replaces neither, so after
// useFreshMachine the pings of both runs are read from the same server.
void InstallerTest::setUpMachine() {
    machineHolder = std::make_unique<wpxtest::TestMachine>();
    const std::string caFile = machine().dir() + "/test-ca.pem";
    authority->writeCertificate(caFile);
    const std::string address = "127.0.0.1:" + std::to_string(server().port());
    // All three hosts lead to the one local port, and CaFile lets the machine accept the
    // certificate issued for them. At a TimeScale of 20, one real second counts as 20 machine
    // seconds; a test may call reprofile again to change single settings.
    machine().reprofile({{"HostMap", "dl.orviksoft.com=" + address + ",stats.orviksoft.com=" + address +
                                         ",www.orviksoft.com=" + address},
                         {"CaFile", caFile},
                         {"TimeScale", "20"}});
    ASSERT_EQ(runTool(MSIEXEC_PATH, {"--install-on-machine"}), 0);
}

void InstallerTest::useFreshMachine() {
    // Without this reset, make_unique would build the new machine before the assignment destroyed
    // the old one, and both would exist for a moment.
    machineHolder.reset();
    setUpMachine();
}

void InstallerTest::TearDown() {
    serverHolder.reset();
    authority.reset();
    machineHolder.reset();
}

// A test that wants a different answer scripts the same path again after this call.
void InstallerTest::serveRelease() {
    using wpxtest::HttpStep;
    server().script(kConfigPath, {HttpStep().withBody(configXml())});
    for (const char *name : {"ovm1.8.0_93full.msi", "upagent.msi"})
        server().script(kPackagePath + "/" + name, {HttpStep().withBody(builtPackage(name))});
    server().script(kPingPath, {HttpStep().withBody("<response/>")});
    server().script(kCountryPath, {HttpStep().withHeader("COUNTRY", "US")});
}

RunResult InstallerTest::runInstaller(const std::vector<std::string> &arguments, const std::string &program) {
    const std::string exitFile = machine().dir() + "/orvsetup-exit-code";
    // Leaves an empty file, so a code from an earlier run cannot be taken for this one's; still
    // empty afterwards means that the program wrote none.
    std::ofstream(exitFile, std::ios::trunc).close();
    const int status =
        spawnAndWait(program, arguments, {{"WPX_MACHINE", machine().dir()}, {"WPX_EXITCODE_FILE", exitFile}},
                     runTimeout, runTimeoutFrom);
    return resultOfRun(status, exitFile);
}

RunResult InstallerTest::runInstallerOnTerminal(const std::vector<std::string> &arguments,
                                                const std::function<void(TerminalSession &)> &person,
                                                int columns,
                                                const std::map<std::string, std::string> &variables) {
    const std::string exitFile = machine().dir() + "/orvsetup-exit-code";
    std::ofstream(exitFile, std::ios::trunc).close();
    std::map<std::string, std::string> environment{
        {"WPX_MACHINE", machine().dir()}, {"WPX_EXITCODE_FILE", exitFile}, {"WPX_DISPLAY", "terminal"}};
    // Assignment lets the caller's value win; insert would keep the defaults above.
    for (const auto &[name, value] : variables)
        environment[name] = value;
    TerminalSession session(ORVSETUP_PATH, arguments, environment, columns);
    EXPECT_TRUE(session.started());
    person(session);
    // HasFailure also counts failures from before `person` ran, such as a session that did not
    // start; waiting the usual time would then gain nothing.
    const int status = ::testing::Test::HasFailure() ? session.finish(0) : session.finish();
    EXPECT_NE(status, -1) << "the installer did not end; it showed:\n" << session.output();
    RunResult run = resultOfRun(status, exitFile);
    run.screen = session.output();
    return run;
}

RunOutcome InstallerTest::outcomeOf(const RunResult &run) {
    RunOutcome outcome;
    outcome.exitCode = run.exitCode;
    outcome.registry = registryText();
    const size_t visitor = outcome.registry.find("\"VisitorId\"=");
    // Erases up to the line break but keeps the break, so an empty line still shows that the value
    // was there. Without a break, the count runs past the end and erase stops at the end of the
    // text.
    if (visitor != std::string::npos)
        outcome.registry.erase(visitor, outcome.registry.find('\n', visitor) - visitor);
    for (const char *folder : {"C:\\Program Files (x86)", "C:\\Program Files", "C:\\Apps"})
        if (machineFileExists(folder))
            outcome.files += wpxtest::hostTreeListing(machine().host(folder));
    // Each pass shortens the text, so the loop ends, provided that dir() is not empty: an empty
    // text would be found at 0 for ever.
    for (size_t at; (at = outcome.files.find(machine().dir())) != std::string::npos;)
        outcome.files.erase(at, machine().dir().size());
    // Records of other kinds, such as "Dialog" for a page merely shown, are left out. A DialogEnd
    // of type 110 with answer 2 becomes "end 110: 2".
    for (const wpx::UiRecord &record : wpx::readUiTranscript()) {
        if (record.kind == "MessageBox")
            outcome.answers.push_back("box " + record.caption + ": " + wpx::uiAnswerName(record.answer));
        else if (record.kind == "DialogAction" || record.kind == "BrowseForFolder" ||
                 record.kind == "PageAction")
            outcome.answers.push_back(record.kind + " " + std::to_string(record.type) + " " + record.caption +
                                      ": " + record.text);
        else if (record.kind == "DialogEnd")
            outcome.answers.push_back("end " + std::to_string(record.type) + ": " +
                                      std::to_string(record.answer));
    }
    return outcome;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of RunOutcome.
void PrintTo(const RunOutcome &outcome, std::ostream *out) {
    *out << "exit code " << outcome.exitCode << "\nanswers:\n";
    for (const std::string &answer : outcome.answers)
        *out << "  " << answer << "\n";
    *out << "files:\n" << outcome.files << "\nregistry:\n" << outcome.registry;
}

RunResult InstallerTest::resultOfRun(int status, const std::string &exitFile) {
    RunResult run;
    const std::string code = wpxtest::readHostFile(exitFile);
    // The code may be written unsigned: 4294967234 becomes -62 through the cast, where stoi would
    // throw. With an empty file the 8-bit process status, or -1, stands in; text that is not a
    // number makes stoul throw.
    run.exitCode = code.empty() ? status : static_cast<int>(std::stoul(code));
    std::filesystem::remove(exitFile);
    run.log = wpxtest::readHostFile(machine().host(kLogFile));
    return run;
}

// Sets no exit-code file, so the result is 0 to 255, or -1 on failure. The limit is kLongestRun,
// whatever runTimeout says.
int InstallerTest::runTool(const std::string &program, const std::vector<std::string> &arguments) {
    return spawnAndWait(program, arguments, {{"WPX_MACHINE", machine().dir()}});
}

bool InstallerTest::machineFileExists(const std::string &windowsPath) const {
    // Uses machineHolder directly because machine() is not const. Folders count as well as files,
    // which outcomeOf relies on.
    return std::filesystem::exists(machineHolder->host(windowsPath));
}

std::string InstallerTest::registryText() {
    return wpx::registryExport();
}

std::vector<std::string> InstallerTest::pings() const {
    std::vector<std::string> documents;
    for (const wpxtest::RecordedRequest &request : serverHolder->requests())
        if (request.method == "POST" && request.target == kPingPath)
            documents.push_back(request.body);
    return documents;
}

} // namespace e2e
