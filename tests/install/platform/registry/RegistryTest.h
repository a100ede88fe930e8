// The fixture of the registry's tests: a fresh machine, and keys made, opened and deleted through
// the calls.
#pragma once

#include "TestMachine.h"
#include "Windows.h"

#include <string>

namespace wpxtest {

class RegistryTest : public MachineTest {
protected:
    // Deletes the key and everything below it.
    static LSTATUS deleteTree(HKEY root, const std::string &path) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (status != ERROR_SUCCESS)
            return status;
        char name[512];
        for (DWORD length = sizeof name;
             RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
             length = sizeof name)
            if ((status = deleteTree(key, name)) != ERROR_SUCCESS)
                break;
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? RegDeleteKeyA(root, path.c_str()) : status;
    }
    HKEY create(HKEY root, const char *path, REGSAM view = 0) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                                 &key, &disposition))
            << path;
        return key;
    }
    LSTATUS open(HKEY root, const char *path, REGSAM access, HKEY &key) {
        return RegOpenKeyExA(root, path, 0, access, &key);
    }
};

} // namespace wpxtest
