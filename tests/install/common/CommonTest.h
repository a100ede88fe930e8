// A fresh machine per test, with the log sink writing to its temporary folder.
#pragma once

#include "TestMachine.h"
#include "WinRegistry.h"
#include "common/Logger.h"
#include "common/SysInfo.h"

#include <map>
#include <string>

class CommonTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        Logger::getInstance()->setFileName("orvsched.log");
    }
    std::string logHostPath() { return machine().host(Logger::getInstance()->getFilePath()); }
    std::string readLog() { return wpxtest::readHostFile(logHostPath()); }
};

// Imports registry text (the format of wpxmachine registry-seed) into the current machine.
inline void seed(const std::string &text) {
    std::string error;
    ASSERT_TRUE(wpx::registryImport(text, error)) << error;
}

// boot() gives the machine a new profile and reads the system information again, as a program
// starting on it would; after the test the information is read again from the default machine.
class BootedMachineTest : public CommonTest {
protected:
    void boot(const std::map<std::string, std::string> &profile) {
        machine().reprofile(profile);
        SysInfoImpl::initialize();
    }
    void TearDown() override {
        CommonTest::TearDown();
        SysInfoImpl::initialize();
    }
};
