// A fresh machine and a fresh InstallConfigData per test, with helpers for the settings files and
// the message boxes shown.
#pragma once

#include "TestMachine.h"
#include "WinUser.h"
#include "config/InstallConfigData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ConfigTest : public wpxtest::MachineTest {
protected:
    static constexpr const char *kRuntimeFile = "C:/ProgramData/Quorvane/Orvik/orvik.settings.cfg";

    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        config = std::make_unique<InstallConfigData>();
    }
    void TearDown() override {
        config.reset();
        wpxtest::MachineTest::TearDown();
    }

    // Loads as the installer does at start, the program being the first argument. The lines the
    // settings library writes to standard error for faulty lines are kept in `stderrText`.
    int32_t load(const std::vector<std::string> &arguments) {
        std::vector<std::string> all{"C:\\setup.exe"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        testing::internal::CaptureStderr();
        const int32_t code = config->_LoadConfigSettings(nullptr, all);
        stderrText = testing::internal::GetCapturedStderr();
        return code;
    }

    std::vector<wpx::UiRecord> boxes() { return wpx::readUiTranscript(); }
    // The text of the only box shown; fails the test when there is not exactly one.
    std::string onlyBoxText() {
        const std::vector<wpx::UiRecord> shown = boxes();
        EXPECT_EQ(shown.size(), 1u);
        if (shown.size() != 1)
            return "";
        EXPECT_EQ(shown[0].caption, "Orvik Installation Not Completed");
        EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_ICONERROR));
        return shown[0].text;
    }

    std::string hostPath(const std::string &windowsPath) { return machine().host(windowsPath); }
    std::string readHostFile(const std::string &windowsPath) {
        return wpxtest::readHostFile(hostPath(windowsPath));
    }
    void writeHostFile(const std::string &windowsPath, const std::string &bytes) {
        wpxtest::writeHostFile(hostPath(windowsPath), bytes);
    }

    std::string valueOf(const std::string &key) {
        std::string value;
        return config->working().tryUtf8Value(key, value) ? value : "<unset>";
    }

    std::unique_ptr<InstallConfigData> config;
    std::string stderrText;
};

// The message of a refused list of switches.
inline std::string switchErrorsText(const std::string &list) {
    return "Unable to install Orvik\n\nThere are errors in the following switches:\n" + list +
           ".\n\nCheck that the commands are valid and try again.";
}
