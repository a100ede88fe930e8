// A fresh machine per test with the log sink in its temporary folder, the one global install
// configuration and the install flow's state as a new process has them, and registry helpers that
// seed keys from registry text and read values back in the 32-bit installer's view.
#pragma once

#include "TestMachine.h"
#include "common/Logger.h"
#include "config/InstallConfigData.h"
#include "wrapper/WrapperOnline.h"

#include "Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

class WrapperTest : public wpxtest::MachineTest {
protected:
    // Where the 32-bit installer's HKLM\SOFTWARE lies on a 64-bit machine.
    static constexpr const char *kSoftware32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\";
    static constexpr const char *kPolicy32 =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Update\\Policy";

    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        Logger::getInstance()->setFileName("orvsched.log");
        resetInstallConfig();
        resetFlowState();
    }
    // Loading merges into what an earlier test of the process loaded, so every key goes from the
    // three contexts and the working one gets the defaults back.
    static void resetInstallConfig() {
        InstallConfigData &config = installConfigData();
        for (const ParamDescriptor &param : config.params())
            for (settings::ConfigHandle *context : {&config.working(), &config.exported(), &config.backup()})
                context->eraseKey(param.name); // a key that is not set gives a code: nothing to do
        ASSERT_EQ(config.working().importFromString(DefaultConfigText), 0);
    }
    // The flow's process-wide values back at their start values (the post-status flag last: with
    // the flag off it deletes the policy URL, and this machine has none).
    static void resetFlowState() {
        SetSponsorsFlag(1);
        SetFlowErrorCode(0);
        SetFamilyUpgrade(0);
        SetSponsorOfferCode(0);
        SetInstallMethod("orvother");
        for (int (*set)(const char *) : {SetPostStatusUrl, SetCountryLookupUrl, SetSponsorChecksum,
                                         SetPackageFolder, SetAuFolder, SetFlowCountry})
            set("");
        SetFlowSponsorPreference("");
        SetPackageDigests(nullptr, 0);
        SetPostStatus(0);
    }
    std::string readLog() {
        return wpxtest::readHostFile(machine().host(Logger::getInstance()->getFilePath()));
    }

    bool hostExists(const std::string &windowsPath) {
        return std::filesystem::exists(machine().host(windowsPath));
    }
    void seed(const std::string &text) {
        std::string error;
        ASSERT_TRUE(wpx::registryImport(text, error)) << error;
    }
    static bool keyExists(HKEY root, const std::string &path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // The bytes stored for a text value written by its characters alone: the zero that follows them
    // is stored too.
    static std::string storedText(const std::string &text) { return text + '\0'; }
    // The value's raw bytes and type; false when it cannot be read.
    static bool rawValue(HKEY root, const std::string &path, const std::string &name, std::string &bytes,
                         DWORD *type = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        char data[2048];
        DWORD size = sizeof(data);
        DWORD kind = 0;
        const LONG status =
            RegQueryValueExA(key, name.c_str(), nullptr, &kind, reinterpret_cast<LPBYTE>(data), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return false;
        bytes.assign(data, size);
        if (type)
            *type = kind;
        return true;
    }
    static bool valueExists(HKEY root, const std::string &path, const std::string &name) {
        std::string bytes;
        return rawValue(root, path, name, bytes);
    }
    // A REG_DWORD, or -1 when it is missing or of another kind.
    static long long dwordValue(HKEY root, const std::string &path, const std::string &name) {
        std::string bytes;
        DWORD type = 0;
        if (!rawValue(root, path, name, bytes, &type) || type != REG_DWORD || bytes.size() != 4)
            return -1;
        DWORD value = 0;
        std::memcpy(&value, bytes.data(), 4);
        return value;
    }
};
