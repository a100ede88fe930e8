// The Orvik runtimes installed on the machine, as their installers register them under HKLM
// "SOFTWARE\OrvikSoft\Orvik Runtime Environment" in the 32-bit view and (on 64-bit Windows) the
// 64-bit view; and the small registry holder that reads them, which returns Windows codes instead
// of throwing.
#pragma once

#include "Windows.h"

#include <vector>

struct RegistryValueData {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    // The data as a zero-terminated text when the type is REG_SZ, else null.
    const char *asString() const;
};

// Copying copies the handles; only the holder that opened a key closes it.
class RegistryKeyHolder {
public:
    explicit RegistryKeyHolder(HKEY root) : root(root) {}
    RegistryKeyHolder(const RegistryKeyHolder &other);
    RegistryKeyHolder &operator=(const RegistryKeyHolder &) = delete;
    ~RegistryKeyHolder();

    // Closes an open key first, then opens subkey under the root.
    LONG open(const char *subkey, REGSAM access);
    void close();
    // The subkey name at index into name, a buffer of nameSize bytes (the registry's name limit of
    // 255 characters and a zero fits in 256): ERROR_MORE_DATA for a longer name,
    // ERROR_NO_MORE_ITEMS after the last.
    LONG enumSubkey(char *name, DWORD nameSize, DWORD index) const;
    // A copy bound to the value name.
    RegistryKeyHolder value(const char *valueName) const;
    LONG queryValue(const char *valueName, RegistryValueData &out) const;
    RegistryValueData readValue() const;

    HKEY getHandle() const { return handle; }
    bool isOpened() const { return opened; }

private:
    HKEY root;
    HKEY key = nullptr;
    HKEY handle = nullptr;
    bool opened = false;
    bool owner = false;
    const char *valueName = nullptr;
};

// One registered runtime; owns its texts.
struct RuntimeInstallation {
    RuntimeInstallation(const char *home, const char *version, const char *fullVersion, int view);
    ~RuntimeInstallation();
    RuntimeInstallation(const RuntimeInstallation &) = delete;
    RuntimeInstallation &operator=(const RuntimeInstallation &) = delete;

    // The full version from the registry or, failing that, the one the runtime's launcher prints
    // between the first two double quotes of "<home>\bin\orvik.exe -fullversion"; "" when it cannot
    // be had (a later call asks again).
    const char *getFullVersion();

    char *home;
    char *version;     // the version subkey's name, such as 1.8.0_93
    char *family;      // the version up to its first "_", such as 1.8.0
    char *fullVersion; // or null
    int view;          // 1: 32-bit registry view, 2: 64-bit view
};

// A run of InstalledRuntimes' entries.
class OrvikVersionList {
public:
    OrvikVersionList(RuntimeInstallation *const *first, int count) : first(first), count(count) {}
    virtual ~OrvikVersionList() = default;
    // The entry with the greatest version, compared as version records when both names parse and
    // by case-insensitive text otherwise; of equal ones the first; null for an empty list.
    virtual RuntimeInstallation *getLatest() const;

    RuntimeInstallation *const *first;
    int count;
};

class InstalledRuntimes {
public:
    InstalledRuntimes();
    ~InstalledRuntimes();
    InstalledRuntimes(const InstalledRuntimes &) = delete;
    InstalledRuntimes &operator=(const InstalledRuntimes &) = delete;

    // 0 or 1: the 32-bit view's entries; 2: the 64-bit view's; 3: all; else none.
    OrvikVersionList getList(int which) const;

private:
    int enumerate(int view);

    std::vector<RuntimeInstallation *> entries;
    int count32 = 0;
};

// Whether version a is below version b in the order of getLatest.
bool runtimeVersionLess(const char *a, const char *b);
