// A fresh emulated machine per test, with C:\w as the process's current folder while it runs.
#pragma once

#include "TestMachine.h"

#include <filesystem>
#include <string>

namespace wpxtest {

// Lets a test use relative paths for files in C:\w. The current folder belongs to the whole
// process, so it is saved and put back around each test.
class WorkFolderTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::filesystem::create_directories(hostPath("C:/w"));
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(hostPath("C:/w"));
    }

    void TearDown() override {
        // Leaves C:\w before the base class deletes the tree; otherwise the process would stand in
        // a removed folder and the next SetUp could not read its current path.
        std::filesystem::current_path(previous_);
        MachineTest::TearDown();
    }

    std::string hostPath(const std::string &windowsPath) { return machine().host(windowsPath); }
    // Hides the free function of the same name and takes a Windows path instead of a host path.
    std::string readHostFile(const std::string &windowsPath) {
        return wpxtest::readHostFile(hostPath(windowsPath));
    }
    void writeHostFile(const std::string &windowsPath, const std::string &bytes) {
        wpxtest::writeHostFile(hostPath(windowsPath), bytes);
    }

private:
    std::filesystem::path previous_;
};

} // namespace wpxtest
