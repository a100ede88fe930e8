/*
 * Lists the Orvik runtimes registered under HKEY_LOCAL_MACHINE and picks the latest of them. The
 * InstalledRuntimes constructor runs enumerate for the 32-bit registry view and then for the
 * 64-bit one, filling a single vector in which count32 marks the border; getList returns slices of
 * that vector. Registry access goes through RegistryKeyHolder, whose owner flag decides who closes
 * a key. Each RuntimeInstallation keeps its own copies of its texts, and getFullVersion starts the
 * launcher only when the registry gave no full version.
 */
#include "common/InstalledRuntimes.h"
#include "common/Executor.h"
#include "common/FileUtils.h"
#include "common/OrvikVersion.h"
#include "common/RegistryKey.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include <cstring>
#include <string>

namespace {

const char runtimesKey[] = "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment";
// The registry's limit for a key name (255 characters) and the terminating zero.
constexpr DWORD subkeyNameSize = 256;

// The copy comes from new[] and must be freed with delete[]. Null stays null, which getFullVersion
// reads as "not known yet".
char *copyText(const char *text) {
    if (text == nullptr)
        return nullptr;
    size_t size = std::strlen(text) + 1;
    char *copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

// "<home>\bin\orvik.exe" when it fits a MAX_PATH buffer, else "".
std::string launcherPath(const char *home) {
    std::string path = std::string(home) + "\\bin\\orvik.exe";
    // MAX_PATH (260) counts the terminating zero. The suffix adds 14 characters, so a home of 245
    // gives 259 and fits, while 246 does not.
    return path.size() < MAX_PATH ? path : std::string();
}

bool launcherReadable(const char *home) {
    std::string path = launcherPath(home);
    return !path.empty() && canOpenFile(path);
}

// The three values need only exist; their contents are not looked at. An exception while opening
// or reading the key counts as not registered.
bool versionRegistered(int view, const char *name) {
    try {
        const RegistryKey &root = view == 1 ? RegistryKey::HKLM_WOW64_32 : RegistryKey::HKLM_WOW64_64;
        RegistryKey key(root, std::string(runtimesKey) + "\\" + name, 0);
        return key.valueExists("OrvikHome") && key.valueExists("MicroVersion") &&
               key.valueExists("RuntimeLib");
    } catch (const std::exception &) {
        return false;
    }
}

std::string stringValue(const RegistryKeyHolder &key, const char *name) {
    RegistryValueData data;
    // A missing value, a failed read and a value that is not REG_SZ all end as the empty text.
    if (key.queryValue(name, data) != ERROR_SUCCESS)
        return std::string();
    const char *text = data.asString();
    return text ? text : std::string();
}

} // namespace

const char *RegistryValueData::asString() const {
    return type == REG_SZ && !data.empty() ? reinterpret_cast<const char *>(data.data()) : nullptr;
}

// The copy shares the open key but does not own it, so its destructor leaves the key alone. It is
// usable only while the original keeps the key open.
RegistryKeyHolder::RegistryKeyHolder(const RegistryKeyHolder &other)
    : root(other.root), key(other.key), handle(other.handle), opened(other.opened), owner(false),
      valueName(other.valueName) {}

RegistryKeyHolder::~RegistryKeyHolder() {
    if (owner)
        close();
}

LONG RegistryKeyHolder::open(const char *subkey, REGSAM access) {
    if (opened && owner)
        close();
    // Opening into a local leaves key and handle as they were when the call fails.
    HKEY opening = nullptr;
    LONG result = RegOpenKeyExA(root, subkey, 0, access, &opening);
    if (result == ERROR_SUCCESS) {
        key = handle = opening;
        opened = owner = true;
    }
    return result;
}

void RegistryKeyHolder::close() {
    if (opened && RegCloseKey(key) == ERROR_SUCCESS) {
        opened = false;
        owner = false;
    }
}

LONG RegistryKeyHolder::enumSubkey(char *name, DWORD nameSize, DWORD index) const {
    // RegEnumKeyExA overwrites the length with that of the name found, so each call needs a fresh
    // copy of the buffer size.
    DWORD length = nameSize;
    return RegEnumKeyExA(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

RegistryKeyHolder RegistryKeyHolder::value(const char *name) const {
    RegistryKeyHolder bound(*this);
    bound.valueName = name;
    return bound;
}

LONG RegistryKeyHolder::queryValue(const char *name, RegistryValueData &out) const {
    // Cleared first, so that a failure on any path below leaves the result empty.
    out = RegistryValueData();
    DWORD type = REG_NONE, size = 0;
    // The first call asks only for the size, the second fetches the data. A value that grows in
    // between makes the second call fail, and that error is returned.
    LONG result = RegQueryValueExA(handle, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    std::vector<BYTE> data(size);
    result = RegQueryValueExA(handle, name, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    if (result != ERROR_SUCCESS)
        return result;
    data.resize(size);
    if (type == REG_SZ && (data.empty() || data.back() != 0))
        data.push_back(0); // registry text need not end in a zero: asString relies on one
    out.type = type;
    out.data = std::move(data);
    return ERROR_SUCCESS;
}

RegistryValueData RegistryKeyHolder::readValue() const {
    RegistryValueData data;
    // The result code is dropped: after a failed read the data is empty and asString gives null.
    queryValue(valueName, data);
    return data;
}

RuntimeInstallation::RuntimeInstallation(const char *home, const char *version, const char *fullVersion,
                                         int view)
    : home(copyText(home)), version(copyText(version)), family(nullptr), fullVersion(copyText(fullVersion)),
      view(view) {
    // The version must not be null here, although copyText would accept it. The family is the text
    // before the first underscore: "1.8.0_45" gives "1.8.0", and a name without one is kept whole.
    std::string name = version;
    family = copyText(name.substr(0, name.find('_')).c_str());
}

RuntimeInstallation::~RuntimeInstallation() {
    delete[] home;
    delete[] version;
    delete[] family;
    delete[] fullVersion;
}

// The returned text belongs to this object. A success is stored and reused; a failure returns ""
// and stores nothing, so the next call starts the launcher again.
const char *RuntimeInstallation::getFullVersion() {
    if (fullVersion != nullptr)
        return fullVersion;
    std::string launcher = launcherPath(home);
    if (launcher.empty())
        return "";
    std::string output;
    if (Executor::ExecProcessWithPipe(launcher, "-fullversion", output) != 0)
        return "";
    size_t open = output.find('"');
    size_t close = open == std::string::npos ? std::string::npos : output.find('"', open + 1);
    if (close == std::string::npos)
        return "";
    // For the output version "1.8-b2" the quotes stand at 8 and 15, so 6 characters are taken from
    // position 9.
    fullVersion = copyText(output.substr(open + 1, close - open - 1).c_str());
    return fullVersion;
}

namespace {

// Byte order of the texts with ASCII letters lowered, as the C library compares them ignoring case.
bool lessIgnoringCase(const std::string &a, const std::string &b) {
    return tstrings::toLower(a) < tstrings::toLower(b);
}

} // namespace

bool runtimeVersionLess(const char *a, const char *b) {
    try {
        // If either name fails to parse, both are compared as text, where "1.10x" comes before
        // "1.9x".
        return OrvikVersion(a).lessThan(OrvikVersion(b));
    } catch (const std::exception &) {
        return lessIgnoringCase(a, b); // a name that is no version record keeps the text order
    }
}

RuntimeInstallation *OrvikVersionList::getLatest() const {
    RuntimeInstallation *latest = nullptr;
    for (int i = 0; i < count; ++i) {
        // The strict comparison keeps the earlier of two equal versions, which in a list of both
        // views is the 32-bit one. An empty list gives null.
        if (latest == nullptr || runtimeVersionLess(latest->version, first[i]->version))
            latest = first[i];
    }
    return latest;
}

InstalledRuntimes::InstalledRuntimes() {
    // The 32-bit view must be read first, because getList takes the first count32 entries as that
    // view.
    count32 = enumerate(1);
    enumerate(2);
}

InstalledRuntimes::~InstalledRuntimes() {
    for (RuntimeInstallation *entry : entries)
        delete entry;
}

OrvikVersionList InstalledRuntimes::getList(int which) const {
    const int total = static_cast<int>(entries.size());
    switch (which) {
    case 0:
    case 1:
        return OrvikVersionList(entries.data(), count32);
    case 2:
        // With 5 entries and count32 at 2, this gives the 3 entries from index 2 on.
        return OrvikVersionList(entries.data() + count32, total - count32);
    case 3:
        return OrvikVersionList(entries.data(), total);
    default:
        return OrvikVersionList(entries.data(), 0);
    }
}

int InstalledRuntimes::enumerate(int view) {
    REGSAM viewFlag = 0;
    if (view == 1)
        viewFlag = KEY_WOW64_32KEY;
    else if (view == 2 && SysInfo::isNativeAmd64())
        viewFlag = KEY_WOW64_64KEY;
    else
        return 0;
    // The same view flag goes into every open below, so that subkeys are read from the view being
    // listed.
    const REGSAM access = KEY_READ | viewFlag;
    RegistryKeyHolder runtimes(HKEY_LOCAL_MACHINE);
    if (runtimes.open(runtimesKey, access) != ERROR_SUCCESS)
        return 0;
    // Homes are compared only with entries of this view, so a home registered in both views is
    // listed once for each.
    const size_t viewStart = entries.size();
    int added = 0;
    char name[subkeyNameSize];
    for (DWORD index = 0;; ++index) {
        LONG result = runtimes.enumSubkey(name, sizeof name, index);
        if (result == ERROR_MORE_DATA)
            continue; // a name beyond the registry's limit: no runtime of ours, and no reason to stop
        // Running out of subkeys ends the loop here, as does any other error; the entries found so
        // far stay.
        if (result != ERROR_SUCCESS)
            break;
        RegistryKeyHolder version(runtimes.getHandle());
        if (version.open(name, access) != ERROR_SUCCESS)
            continue;
        RegistryValueData homeData;
        if (version.queryValue("OrvikHome", homeData) != ERROR_SUCCESS || homeData.asString() == nullptr)
            continue;
        std::string home = homeData.asString();
        std::string fullVersion;
        RegistryKeyHolder msi(version.getHandle());
        if (msi.open("MSI", access) == ERROR_SUCCESS)
            fullVersion = stringValue(msi, "FullVersion");
        // Null rather than empty text makes getFullVersion ask the launcher later.
        const char *full = fullVersion.empty() ? nullptr : fullVersion.c_str();

        // One entry per home: the greatest version registered there.
        bool homeListed = false;
        for (size_t i = viewStart; i < entries.size(); ++i) {
            if (!tstrings::equals(entries[i]->home, home, 1))
                continue;
            homeListed = true;
            if (runtimeVersionLess(entries[i]->version, name)) {
                // Replacing in place leaves the number of entries unchanged, so added is not
                // raised and count32 stays right.
                delete entries[i];
                entries[i] = new RuntimeInstallation(home.c_str(), name, full, view);
            }
        }
        // A new home is listed only if its launcher opens for reading, so a registration left
        // behind without its files is passed over.
        if (!homeListed && launcherReadable(home.c_str()) && versionRegistered(view, name)) {
            entries.push_back(new RuntimeInstallation(home.c_str(), name, full, view));
            ++added;
        }
    }
    return added;
}
