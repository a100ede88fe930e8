// A fresh emulated Windows machine for each test: a new machine folder in a temporary directory,
// made current for the process (and for the programs it starts), removed afterwards.
//
//   class MyTest : public wpxtest::MachineTest {};             // fresh default machine per test
//   TEST_F(MyTest, X) { machine().reprofile({{"OsVersion", "6.1"}}); ... }
//   wpxtest::TestMachine m({{"NativeArch", "x86"}});            // or one on its own
//
// A test binary that links wpx_test_machine never touches the user's default machine: before any
// other static initialiser runs, WPX_MACHINE is pointed at a scratch folder that is removed at exit.
#pragma once

#include "WpxMachineControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace wpxtest {

class TestMachine {
public:
    explicit TestMachine(const std::map<std::string, std::string> &profile = {});
    ~TestMachine();
    TestMachine(const TestMachine &) = delete;
    TestMachine &operator=(const TestMachine &) = delete;

    // The machine folder on the host.
    const std::string &dir() const { return folder; }
    // Host path of a Windows path on this machine.
    std::string host(const std::string &windowsPath) const;
    // Rewrites profile keys (others keep their values) and drops the caches of the old ones.
    void reprofile(const std::map<std::string, std::string> &profile);

private:
    std::string folder;
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { current = std::make_unique<TestMachine>(); }
    void TearDown() override { current.reset(); }
    TestMachine &machine() { return *current; }

private:
    std::unique_ptr<TestMachine> current;
};

// A FIFO at a host path with a thread that keeps connecting to it as a writer and hanging up at
// once, so that a reader that opens it blocking, or reads it, gets an empty stream instead of
// waiting for ever. The destructor stops the thread and removes the FIFO.
class FifoWithWriter {
public:
    explicit FifoWithWriter(const std::string &hostPath);
    ~FifoWithWriter();
    FifoWithWriter(const FifoWithWriter &) = delete;
    FifoWithWriter &operator=(const FifoWithWriter &) = delete;

private:
    std::string path;
    std::atomic<bool> stop{false};
    std::thread writer;
};

// Set as the last error before a call that must set it, or keep it, so that a check of the last
// error after the call sees what that call did and not a code left by an earlier one.
constexpr DWORD kLastErrorSentinel = 0xDEADBEEF;

// Reads a whole host file ("" when missing).
std::string readHostFile(const std::string &hostPath);
// Writes a whole host file, creating its folder.
void writeHostFile(const std::string &hostPath, const std::string &content);
// Everything below a host folder as "path=content" lines, for comparing: a small file's text, a
// larger one's size, "<dir>" for anything else.
std::string hostTreeListing(const std::string &hostFolder);

// Copies a program or library of the host (a built program or a fixture) to a Windows path of the
// machine, creating its folder, with a program's modes.
void copyProgram(TestMachine &machine, const std::string &hostProgram, const std::string &windowsPath);
// Runs a program of the current machine with the command line given (the program first, as Windows
// passes it) until it ends, and gives its exit code; one that does not start fails the test and
// gives 0xFFFFFFFF.
DWORD exitCodeOf(const std::string &program, std::string commandLine);

} // namespace wpxtest
