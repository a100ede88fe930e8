/*
 * Creates, switches and deletes the machine folders that tests run against, and holds the
 * host-side helpers that fill and read them. A scratch folder named in WPX_MACHINE serves until
 * the first TestMachine exists. Each TestMachine then makes its own temporary folder and passes it
 * to createMachine before useMachine; its destructor ends the browser engines, saves the
 * screenshots and deletes the tree, in that order. Paths cross from Windows to host form through
 * TestMachine::host, whose result the plain file helpers take.
 */
#include "TestMachine.h"

#include "Windows.h"
#include "WpxMachineControl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string makeTempFolder(const char *stem) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the string returned below is the name of
    // the folder really created.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder for a test machine");
    return pattern;
}

void removeTree(const std::string &folder) {
    std::error_code ignored;
    // Read-only folders and files of a test must not keep the tree alive.
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Setting permissions follows symbolic links, so without this check a link in the tree
        // would change the mode of its target outside it. The owner's bits are added before the
        // iterator advances into an entry, so a subfolder a test made unreadable can still be
        // walked.
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

// Runs before the default-priority static initialisers of the binary (the log sink's among them).
struct ScratchMachine {
    std::string folder;
    // A forked child inherits this object; comparing process ids keeps a child that exits normally
    // from deleting the folder its parent still uses.
    pid_t owner = getpid();
    ScratchMachine() {
        const char *named = std::getenv("WPX_MACHINE");
        // A machine named by the caller is kept: folder then stays empty, and the destructor
        // removes nothing.
        if (named == nullptr || named[0] == '\0') {
            folder = makeTempFolder("wpx-scratch");
            // Set in the environment, not just in memory, so that child programs inherit the same
            // machine.
            setenv("WPX_MACHINE", folder.c_str(), 1);
            try {
                wpx::createMachine(folder, {{"Display", "none"}}); // as under ctest, even from a terminal
            } catch (const std::exception &) {
                // Made by its first use instead.
            }
        }
    }
    ~ScratchMachine() {
        if (!folder.empty() && getpid() == owner)
            removeTree(folder);
    }
};
// Being constructed early, it is also destroyed late, after the default-priority statics that may
// still write to the machine at exit.
__attribute__((init_priority(101))) ScratchMachine scratchMachine;

// The pages a test's machine showed stay for a person to look at: its screenshots are copied to
// <build>/test-screenshots/<suite>.<test>/ before the machine goes.
void keepScreenshots(const std::string &folder) {
    std::error_code ignored;
    const fs::path shots = fs::path(folder) / "state" / "screenshots";
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    // There is no current test when a machine is destroyed outside a running one, and so no name
    // to file the pictures under.
    if (test == nullptr || !fs::is_directory(shots, ignored) || fs::is_empty(shots, ignored))
        return;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have slashes in their names: "Sizes/Suite.Draws/0" becomes the single
    // folder "Sizes_Suite.Draws_0".
    for (char &c : name)
        if (c == '/')
            c = '_';
    const fs::path kept = fs::path(WPX_TEST_SCREENSHOT_DIR) / name;
    // Clears the pictures of an earlier run. If one test destroys two machines that both have
    // screenshots, those of the later one remain.
    fs::remove_all(kept, ignored);
    fs::create_directories(kept, ignored);
    fs::copy(shots, kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ignored);
}

} // namespace

namespace wpxtest {

// A test's machine has no display unless the test asks for one, so that a test binary started by
// hand from a terminal behaves as under ctest.
static std::map<std::string, std::string> withoutDisplay(std::map<std::string, std::string> profile) {
    for (const auto &entry : profile) {
        // Keys are compared in lower case, so a test's "DISPLAY" or "display" also counts as its
        // own choice and is passed on as written.
        std::string key = entry.first;
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "display")
            return profile;
    }
    profile["Display"] = "none";
    return profile;
}

TestMachine::TestMachine(const std::map<std::string, std::string> &profile)
    : folder(makeTempFolder("wpx-machine")) {
    wpx::createMachine(folder, withoutDisplay(profile));
    wpx::useMachine(folder);
}

TestMachine::~TestMachine() {
    // The process's browser engine lives in the machine's state: it ends with the machine.
    wpx::endBrowserEngines();
    // Must come before removeTree, since the screenshots lie inside the machine folder.
    keepScreenshots(folder);
    removeTree(folder);
}

std::string TestMachine::host(const std::string &windowsPath) const {
    std::string path;
    if (!wpx::toHostPath(windowsPath, path))
        throw std::runtime_error("not a valid Windows path: " + windowsPath);
    return path;
}

FifoWithWriter::FifoWithWriter(const std::string &hostPath) : path(hostPath) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO at " + path);
    // Started only once the FIFO exists, as the loop would otherwise spin on a failing open.
    // Opening for writing blocks until a reader arrives; closing at once then gives that reader
    // end of file.
    writer = std::thread([this] {
        while (!stop) {
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        }
    });
}

FifoWithWriter::~FifoWithWriter() {
    // Set before the reader is opened, so that a writer released from open sees it at its next
    // loop test. The non-blocking open succeeds without a writer, and the descriptor stays open
    // until join returns, so one last pass of the loop cannot block.
    stop = true;
    // The writer may wait in open for a reader: be one until it has ended.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0)
        close(reader);
    unlink(path.c_str());
}

// The profile goes in as given, without the added Display default, so a display chosen when the
// machine was made is not switched off here.
void TestMachine::reprofile(const std::map<std::string, std::string> &profile) {
    wpx::createMachine(folder, profile);
    wpx::useMachine(folder);
}

std::string readHostFile(const std::string &hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream text;
    // For a missing file the stream has nothing to give and the result is the empty string, the
    // same as for an empty file.
    text << in.rdbuf();
    return text.str();
}

std::string hostTreeListing(const std::string &hostFolder) {
    std::string listing;
    for (const auto &entry : fs::recursive_directory_iterator(hostFolder)) {
        std::string content = "<dir>";
        // Files of up to 64 bytes are listed by content and larger ones by size, so a change that
        // keeps a larger file's length does not alter the listing.
        if (entry.is_regular_file())
            content = entry.file_size() > 64 ? std::to_string(entry.file_size()) + " bytes"
                                             : readHostFile(entry.path().string());
        listing += entry.path().string() + "=" + content + "\n";
    }
    return listing;
}

void copyProgram(TestMachine &machine, const std::string &hostProgram, const std::string &windowsPath) {
    const fs::path target = machine.host(windowsPath);
    fs::create_directories(target.parent_path());
    fs::copy_file(hostProgram, target, fs::copy_options::overwrite_existing);
    // Replaces the modes copied from the source with 0755, so a fixture stored without execute
    // bits can still be started.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

// The command line is taken by value because CreateProcessA wants a buffer it may write to.
DWORD exitCodeOf(const std::string &program, std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        ADD_FAILURE() << program << " did not start: " << GetLastError();
        return 0xFFFFFFFFu;
    }
    // Non-fatal checks are used from here on, so both handles are closed even when waiting or
    // reading the code fails.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0) << program;
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code)) << program;
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
}

void writeHostFile(const std::string &hostPath, const std::string &content) {
    fs::create_directories(fs::path(hostPath).parent_path());
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace wpxtest
