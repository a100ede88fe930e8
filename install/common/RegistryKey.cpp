/*
 * Wraps one registry handle per object, together with the access bits that select its 32-bit or
 * 64-bit view. Opening and creating both end in open(), which takes ownership of the new handle;
 * the static roots and the probe in subkeyExists start from a handle they do not own. The typed
 * readers fetch raw bytes through queryValue and then check the stored type themselves. Failures
 * are thrown through the two fail overloads, except in the existence checks, which answer false
 * instead.
 */
#include "common/RegistryKey.h"
#include "common/HandleGuards.h"

#include <cstring>
#include <stdexcept>

namespace {

// Builds the text shared by the thrown errors: fail("open key", "Software", 2) ends as "open key
// (Software) error: 2".
[[noreturn]] void fail(const char *operation, const std::string &name, const std::string &detail) {
    throw std::runtime_error(std::string(operation) + " (" + name + ") error: " + detail);
}

// The registry functions return their error code directly, so callers pass that status here and
// GetLastError is not consulted.
[[noreturn]] void fail(const char *operation, const std::string &name, LSTATUS code) {
    fail(operation, name, std::to_string(code));
}

} // namespace

// The roots exist before any other static initialiser of the installer runs.
__attribute__((init_priority(200))) const RegistryKey RegistryKey::HKLM(HKEY_LOCAL_MACHINE, 0);
// Holds the same predefined handle as HKLM. The view flag does not alter the handle; it takes
// effect when a key is opened beneath this root, because children inherit extraAccess.
__attribute__((init_priority(200)))
const RegistryKey RegistryKey::HKLM_WOW64_32(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
__attribute__((init_priority(200)))
const RegistryKey RegistryKey::HKLM_WOW64_64(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
__attribute__((init_priority(200))) const RegistryKey RegistryKey::HKCU(HKEY_CURRENT_USER, 0);
__attribute__((init_priority(200)))
const RegistryKey RegistryKey::HKCU_WOW64_32(HKEY_CURRENT_USER, KEY_WOW64_32KEY);
__attribute__((init_priority(200)))
const RegistryKey RegistryKey::HKCU_WOW64_64(HKEY_CURRENT_USER, KEY_WOW64_64KEY);

RegistryKey::RegistryKey(HKEY root, REGSAM extraAccess)
    : hkey(root), owned(false), extraAccess(extraAccess) {}

// hkey and owned still have their in-class defaults (null, false) when open() runs, so there is no
// earlier handle to close. If open() throws, the destructor does not run, and no handle has been
// taken by then.
RegistryKey::RegistryKey(const RegistryKey &parent, const std::string &subkeyName, int mode)
    : extraAccess(parent.extraAccess) {
    open(parent, subkeyName, mode, mode == 1);
}

RegistryKey::~RegistryKey() {
    if (owned) {
        owned = false;
        HandleGuards::closeRegKey(hkey);
    }
}

void RegistryKey::open(const RegistryKey &parent, const std::string &subkeyName, int accessMode,
                       bool create) {
    // The view comes from this object, not from parent. The two agree when called from the
    // constructor, but an object reopened under a parent of another view keeps its own.
    REGSAM access = extraAccess | KEY_READ;
    if (accessMode == 1)
        access |= KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
    // The new handle goes into a local first, so a failed open leaves the held key as it was.
    HKEY opened = nullptr;
    LSTATUS status = create ? RegCreateKeyExA(parent.hkey, subkeyName.c_str(), 0, nullptr,
                                              REG_OPTION_NON_VOLATILE, access, nullptr, &opened, nullptr)
                            : RegOpenKeyExA(parent.hkey, subkeyName.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS)
        fail("open key", subkeyName, status);
    // The old handle is closed only after the new one is open. This order lets parent be this same
    // object, as when stepping down into a subkey.
    if (owned)
        HandleGuards::closeRegKey(hkey);
    hkey = opened;
    owned = true;
}

bool RegistryKey::subkeyExists(const std::string &subkeyName) const {
    try {
        // The probe borrows this handle without owning it; open() then replaces it with an owned
        // one, which the destructor closes. A key that exists but may not be read also gives
        // false, since every failed open throws.
        RegistryKey probe(hkey, extraAccess);
        probe.open(*this, subkeyName, 0, false);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool RegistryKey::valueExists(const std::string &valueName, DWORD *type) const {
    DWORD found = REG_NONE;
    // With no data buffer and no size the call reports just the type, so values of whatever length
    // pass. *type is written only when the answer is true.
    if (RegQueryValueExA(hkey, valueName.c_str(), nullptr, &found, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    if (type)
        *type = found;
    return true;
}

std::vector<BYTE> RegistryKey::queryValue(const std::string &valueName, DWORD *type) const {
    std::vector<BYTE> data(256);
    // The value can grow between two calls, hence a loop and not a single retry. A 600-byte value
    // fails at 256 with size set to 600, and the second round reads it.
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        LSTATUS status = RegQueryValueExA(hkey, valueName.c_str(), nullptr, type, data.data(), &size);
        // Asking for a larger size guarantees that each retry grows the buffer; otherwise the
        // status falls through to fail().
        if (status == ERROR_MORE_DATA && size > data.size()) {
            data.resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS)
            fail("query value", valueName, status);
        // Cuts the buffer to the bytes really stored, which the size checks in the typed readers
        // depend on. An empty value gives an empty vector.
        data.resize(size);
        return data;
    }
}

DWORD RegistryKey::queryDword(const std::string &valueName) const {
    DWORD type = REG_NONE;
    std::vector<BYTE> data = queryValue(valueName, &type);
    if (type != REG_DWORD)
        fail("query dword value", valueName, "wrong type");
    // The registry does not enforce four bytes for REG_DWORD, so the length is checked before the
    // copy.
    if (data.size() != sizeof(DWORD))
        fail("query dword value", valueName, "wrong size");
    DWORD value;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}

std::string RegistryKey::queryString(const std::string &valueName) const {
    DWORD type = REG_NONE;
    std::vector<BYTE> data = queryValue(valueName, &type);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        fail("query string value", valueName, "wrong type");
    // Stored data need not end in a zero: the text is taken by its size, never read past it.
    size_t length = data.size();
    // At most one zero is dropped: the stored bytes 'a', 'b', 0, 0 give a string of length 3.
    if (length > 0 && data[length - 1] == 0)
        --length;
    return std::string(reinterpret_cast<const char *>(data.data()), length);
}

std::vector<BYTE> RegistryKey::queryBinary(const std::string &valueName) const {
    DWORD type = REG_NONE;
    std::vector<BYTE> data = queryValue(valueName, &type);
    if (type != REG_BINARY)
        fail("query binary value", valueName, "wrong type");
    return data;
}

void RegistryKey::setDword(const std::string &valueName, DWORD value) {
    LSTATUS status = RegSetValueExA(hkey, valueName.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE *>(&value), sizeof value);
    if (status != ERROR_SUCCESS)
        fail("set dword value", valueName, status);
}

void RegistryKey::setString(const std::string &valueName, const std::string &text) {
    // The size counts the final zero, as REG_SZ expects: "abc" is stored as 4 bytes, and
    // queryString takes the zero off again.
    LSTATUS status =
        RegSetValueExA(hkey, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    if (status != ERROR_SUCCESS)
        fail("set string value", valueName, status);
}

void RegistryKey::setBinaryData(const std::string &valueName, const BYTE *data, size_t size) {
    LSTATUS status = RegSetValueExA(hkey, valueName.c_str(), 0, REG_BINARY, data, static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS)
        fail("set binary value", valueName, status);
}

void RegistryKey::setBinary(const std::string &valueName, const std::vector<BYTE> &data) {
    setBinaryData(valueName, data.data(), data.size());
}

std::vector<std::string> RegistryKey::enumSubkeys() const {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        // Key names are limited to 255 characters, so 256 leaves room for the zero. size must be
        // reset every round because the call overwrites it with the length of the name found.
        char name[256];
        DWORD size = sizeof name;
        LSTATUS status = RegEnumKeyExA(hkey, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return names;
        // The name in this error is the position counted from 1, so a failure on the first subkey
        // reads "enum subkeys (1)".
        if (status != ERROR_SUCCESS)
            fail("enum subkeys", std::to_string(index + 1), status);
        names.emplace_back(name, size);
    }
}
