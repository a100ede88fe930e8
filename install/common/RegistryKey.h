// The installer's registry key: opens or creates keys with the registry view of its parent and
// reads typed values, throwing std::runtime_error "<operation> (<name>) error: <detail>".
#pragma once

#include "Windows.h"

#include <string>
#include <vector>

class RegistryKey {
public:
    // A root key (never owned, never closed).
    RegistryKey(HKEY root, REGSAM extraAccess);
    // Opens (mode 0) or creates for writing (mode 1) subkeyName under parent, in parent's view.
    RegistryKey(const RegistryKey &parent, const std::string &subkeyName, int mode);
    ~RegistryKey();
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    // Replaces the held key by subkeyName under parent; accessMode 1 adds creating subkeys and
    // setting values; create uses RegCreateKeyExA.
    void open(const RegistryKey &parent, const std::string &subkeyName, int accessMode, bool create);

    bool subkeyExists(const std::string &subkeyName) const;
    bool valueExists(const std::string &valueName, DWORD *type = nullptr) const;

    std::vector<BYTE> queryValue(const std::string &valueName, DWORD *type) const;
    DWORD queryDword(const std::string &valueName) const;
    // REG_SZ or REG_EXPAND_SZ (not expanded), without one final zero when the data has it.
    std::string queryString(const std::string &valueName) const;
    std::vector<BYTE> queryBinary(const std::string &valueName) const;

    void setDword(const std::string &valueName, DWORD value);
    void setString(const std::string &valueName, const std::string &text);
    void setBinaryData(const std::string &valueName, const BYTE *data, size_t size);
    void setBinary(const std::string &valueName, const std::vector<BYTE> &data);

    // Subkey names in the order the system gives them.
    std::vector<std::string> enumSubkeys() const;

    HKEY getHandle() const { return hkey; }
    REGSAM getExtraAccess() const { return extraAccess; }

    static const RegistryKey HKLM;
    static const RegistryKey HKLM_WOW64_32;
    static const RegistryKey HKLM_WOW64_64;
    static const RegistryKey HKCU;
    static const RegistryKey HKCU_WOW64_32;
    static const RegistryKey HKCU_WOW64_64;

private:
    HKEY hkey = nullptr;
    bool owned = false;
    REGSAM extraAccess = 0;
};
