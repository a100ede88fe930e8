// A fresh machine per test, with the log sink writing to its temporary folder.
#pragma once

#include "TestMachine.h"
#include "common/Logger.h"

#include <string>

class IpcTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        Logger::getInstance()->setFileName("orvsched.log");
    }
    std::string readLog() {
        return wpxtest::readHostFile(machine().host(Logger::getInstance()->getFilePath()));
    }
};

// Occurrences of `what` in `text`.
inline size_t countOf(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}
