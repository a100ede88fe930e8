// A fresh machine per test, with the log sink writing to its temporary folder.
#pragma once

#include "Logger.h"
#include "TestMachine.h"

class CommonTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        Logger::getInstance()->setFileName("orvsched.log");
    }
    std::string logHostPath() { return machine().host(Logger::getInstance()->getFilePath()); }
    std::string readLog() { return wpxtest::readHostFile(logHostPath()); }
};
