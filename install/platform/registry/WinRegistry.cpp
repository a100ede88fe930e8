// The registry calls (handles of keys, views, access rights) and the store's export and import, on
// the store of WinRegistryStore.cpp.
#include "WinRegistry.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinFile.h"
#include "WinHandle.h"
#include "WinMachine.h"
#include "private/WinRegistryStore.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using wpx::registry::DenyAll;
using wpx::registry::DenyNone;
using wpx::registry::find;
using wpx::registry::Key;
using wpx::registry::Path;
using wpx::registry::Session;
using wpx::registry::splitPath;
using wpx::registry::upper;
using wpx::registry::Value;

// The longest key name (one level of a path) and value name, in characters.
constexpr size_t maxKeyNameLength = 255;
constexpr size_t maxValueNameLength = 16383;

// ---- key handles -----------------------------------------------------------------------------

struct KeyHandle {
    Path logical; // as opened: hive name first, no view redirection
    bool view32 = false;
    REGSAM access = 0;
};

// An open key is a kernel object, in the one table of kernel handles as on Windows.
struct KeyObject : wpx::KernelObject {
    explicit KeyObject(KeyHandle handle) : handle(std::move(handle)) {}
    const KeyHandle handle;
};

bool machineIs64() {
    return wpx::nativeAmd64();
}

bool processDefaultView32() {
    return wpx::process32();
}

// The hive a predefined root names; null for any other handle.
const char *rootName(HKEY key) {
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    return value == 0x80000000u   ? "HKEY_CLASSES_ROOT"
           : value == 0x80000001u ? "HKEY_CURRENT_USER"
           : value == 0x80000002u ? "HKEY_LOCAL_MACHINE"
           : value == 0x80000003u ? "HKEY_USERS"
                                  : nullptr;
}

bool predefined(HKEY key, KeyHandle &out) {
    const char *hive = rootName(key);
    if (hive == nullptr)
        return false;
    out.logical = {hive};
    out.view32 = processDefaultView32();
    out.access = KEY_ALL_ACCESS;
    return true;
}

bool lookupHandle(HKEY key, KeyHandle &out) {
    if (predefined(key, out))
        return true;
    auto object = wpx::handleObject<KeyObject>(reinterpret_cast<HANDLE>(key));
    if (!object)
        return false;
    out = object->handle;
    return true;
}

// The stored path of a logical path in a view.
Path resolve(const Path &logical, bool view32) {
    Path path = logical;
    if (upper(path[0]) == "HKEY_CLASSES_ROOT") {
        path.erase(path.begin());
        path.insert(path.begin(), {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"});
    }
    if (view32 && machineIs64() && path[0] == "HKEY_LOCAL_MACHINE" && path.size() >= 2 &&
        upper(path[1]) == "SOFTWARE" &&
        (path.size() == 2 || (upper(path[2]) != "WOW6432NODE" && upper(path[2]) != "CLASSES")))
        path.insert(path.begin() + 2, "WOW6432Node");
    return path;
}

bool readDenied(const Key &key) {
    return key.deny == DenyAll;
}

bool writeDenied(const Key &key, const Path &path) {
    if (key.deny != DenyNone)
        return true;
    return path[0] == "HKEY_LOCAL_MACHINE" && wpx::profileInt("Elevated", 1) == 0;
}

constexpr REGSAM writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
constexpr REGSAM readRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;

HKEY newKeyHandle(const KeyHandle &handle) {
    return reinterpret_cast<HKEY>(wpx::newHandle(std::make_shared<KeyObject>(handle)));
}

// A subkey path as given to open or create: none that starts with a backslash, no level longer than
// Windows allows.
LSTATUS checkSubKey(LPCSTR subKey) {
    if (subKey == nullptr)
        return ERROR_SUCCESS;
    if (subKey[0] == '\\')
        return ERROR_BAD_PATHNAME;
    for (const std::string &part : splitPath(subKey))
        if (wpx::ansiToUtf16(part).size() > maxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The logical path and view of `subKey` under the key of `base` with the access asked.
KeyHandle childHandle(const KeyHandle &base, LPCSTR subKey, REGSAM sam) {
    KeyHandle out;
    out.logical = base.logical;
    for (const std::string &part : splitPath(subKey ? subKey : ""))
        out.logical.push_back(part);
    out.view32 = (sam & KEY_WOW64_32KEY) ? true : (sam & KEY_WOW64_64KEY) ? false : base.view32;
    out.access = sam & ~static_cast<REGSAM>(KEY_WOW64_RES);
    if (out.access & 0x10000000) // GENERIC_ALL
        out.access = KEY_ALL_ACCESS;
    return out;
}

// What a call works on: the store held for the call, the handle of the key, the path where the key
// is stored, and the key (null when there is none).
struct OpenedKey {
    std::optional<Session> session;
    KeyHandle handle;
    Path path;
    Key *key = nullptr;
};

// What a call names: the key of the handle it is given, or a subkey under that key.
enum class Named { HandleKey, SubKey };

// Finds the key a call works on, the store held for reading or for writing (`write`), in the order
// in which its failures are reported: a handle that names no key, an unreadable store, then
// HandleKey: a handle without the rights `access`, a key deleted since its handle was opened;
// SubKey: the handle's key deleted since it was opened (a root never is), then a subkey that refuses
// `access` (a missing one is no failure: `key` stays null). The subkey's handle takes `access` and
// the view its KEY_WOW64_* bits ask for, else the view of `hKey`.
LSTATUS openKey(HKEY hKey, Named named, LPCSTR subKey, REGSAM access, bool write, OpenedKey &out) {
    KeyHandle base;
    if (!lookupHandle(hKey, base))
        return ERROR_INVALID_HANDLE;
    out.handle = named == Named::SubKey ? childHandle(base, subKey, access) : base;
    out.session.emplace(write);
    if (out.session->corrupt())
        return ERROR_BADDB;
    if (named == Named::HandleKey && (base.access & access) != access)
        return ERROR_ACCESS_DENIED;
    Key &root = out.session->root();
    out.path = resolve(out.handle.logical, out.handle.view32);
    out.key = find(root, out.path);
    const bool deleted =
        named == Named::HandleKey
            ? out.key == nullptr
            : rootName(hKey) == nullptr && find(root, resolve(base.logical, base.view32)) == nullptr;
    if (deleted)
        return ERROR_KEY_DELETED;
    const REGSAM asked = out.handle.access;
    if (named == Named::SubKey && out.key != nullptr &&
        ((readDenied(*out.key) && (asked & readRights)) ||
         ((asked & writeRights) && writeDenied(*out.key, out.path))))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

std::string valueNameOf(LPCSTR name) {
    return name ? name : "";
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenedKey opened;
    const LSTATUS status = openKey(hKey, Named::SubKey, lpSubKey, samDesired, false, opened);
    // A handle that names no key leaves the result as it was; a bad subkey path comes before the
    // other failures.
    if (status == ERROR_INVALID_HANDLE)
        return status;
    *phkResult = nullptr;
    if (LSTATUS bad = checkSubKey(lpSubKey); bad != ERROR_SUCCESS)
        return bad;
    if (status != ERROR_SUCCESS)
        return status;
    if (opened.key == nullptr)
        return ERROR_FILE_NOT_FOUND;
    *phkResult = newKeyHandle(opened.handle);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                        LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr || lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (LSTATUS status = checkSubKey(lpSubKey); status != ERROR_SUCCESS)
        return status;
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::SubKey, lpSubKey, samDesired, true, opened);
        status != ERROR_SUCCESS)
        return status;
    const Path &path = opened.path;
    if (opened.key != nullptr) {
        if (lpdwDisposition)
            *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = newKeyHandle(opened.handle);
        return ERROR_SUCCESS;
    }
    // Create the missing tail; the deepest existing key must allow it (the rights of the handle it
    // was given under do not matter). The machine and users roots take no new keys; a volatile key
    // takes volatile ones only, and every key created here has the volatility asked for.
    Key *current = &opened.session->root();
    size_t depth = 0;
    while (depth < path.size() && current->child(path[depth]) != nullptr)
        current = current->child(path[depth++]);
    if (depth == 0)
        return ERROR_INVALID_PARAMETER;
    if (writeDenied(*current, path) ||
        (depth == 1 && (path[0] == "HKEY_LOCAL_MACHINE" || path[0] == "HKEY_USERS")))
        return ERROR_ACCESS_DENIED;
    const bool createVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
    if (current->isVolatile && !createVolatile)
        return ERROR_CHILD_MUST_BE_VOLATILE;
    for (; depth < path.size(); ++depth) {
        current = current->addChild(path[depth]);
        current->isVolatile = createVolatile;
    }
    LSTATUS saved = opened.session->save();
    if (saved != ERROR_SUCCESS)
        return saved;
    if (lpdwDisposition)
        *lpdwDisposition = REG_CREATED_NEW_KEY;
    *phkResult = newKeyHandle(opened.handle);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (rootName(hKey) != nullptr)
        return ERROR_SUCCESS;
    // Only a key: another kernel handle stays open.
    if (!wpx::handleObject<KeyObject>(reinterpret_cast<HANDLE>(hKey)))
        return ERROR_INVALID_HANDLE;
    return wpx::releaseHandle(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpData != nullptr && lpcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Read before anything is written: the type and the size may share one variable.
    const DWORD capacity = lpcbData ? *lpcbData : 0;
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::HandleKey, nullptr, KEY_QUERY_VALUE, false, opened);
        status != ERROR_SUCCESS)
        return status;
    Value *value = opened.key->value(valueNameOf(lpValueName));
    if (value == nullptr) {
        if (lpData == nullptr && lpcbData != nullptr)
            *lpcbData = 0;
        return ERROR_FILE_NOT_FOUND;
    }
    if (lpType)
        *lpType = value->type;
    DWORD size = static_cast<DWORD>(value->data.size());
    if (lpData != nullptr) {
        if (capacity < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(lpData, value->data.data(), size);
        // Text stored without its terminator gets one where the buffer has room; the size stays
        // that of the stored bytes.
        const bool text =
            value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_MULTI_SZ;
        if (text && capacity > size && (size == 0 || value->data.back() != 0))
            lpData[size] = 0;
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData, DWORD cbData) {
    if (lpData == nullptr && cbData != 0)
        return ERROR_NOACCESS;
    if (wpx::ansiToUtf16(valueNameOf(lpValueName)).size() > maxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    // Text given without its terminator keeps the one that follows it.
    if ((dwType == REG_SZ || dwType == REG_EXPAND_SZ) && cbData > 0 && lpData[cbData - 1] != 0 &&
        lpData[cbData] == 0)
        ++cbData;
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::HandleKey, nullptr, KEY_SET_VALUE, true, opened);
        status != ERROR_SUCCESS)
        return status;
    Key *key = opened.key;
    if (writeDenied(*key, opened.path))
        return ERROR_ACCESS_DENIED;
    std::string name = valueNameOf(lpValueName);
    Value *value = key->value(name);
    if (value == nullptr) {
        key->values.push_back(Value{name, dwType, {}});
        value = &key->values.back();
    }
    value->type = dwType;
    value->data.assign(lpData, lpData + cbData);
    return opened.session->save();
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::HandleKey, nullptr, KEY_SET_VALUE, true, opened);
        status != ERROR_SUCCESS)
        return status;
    Key *key = opened.key;
    if (writeDenied(*key, opened.path))
        return ERROR_ACCESS_DENIED;
    std::string wanted = upper(valueNameOf(lpValueName));
    for (auto it = key->values.begin(); it != key->values.end(); ++it)
        if (upper(it->name) == wanted) {
            key->values.erase(it);
            return opened.session->save();
        }
    return ERROR_FILE_NOT_FOUND;
}

// An empty subkey names the key of the handle itself.
LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD) {
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The key itself refuses its deletion in openKey: DELETE is a write right.
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::SubKey, lpSubKey, samDesired | DELETE, true, opened);
        status != ERROR_SUCCESS)
        return status;
    const Path &path = opened.path;
    if (path.size() < 2)
        return ERROR_ACCESS_DENIED;
    Key *key = opened.key;
    if (key == nullptr)
        return ERROR_FILE_NOT_FOUND;
    Key *parent = find(opened.session->root(), Path(path.begin(), path.end() - 1));
    if (!key->children.empty() || writeDenied(*parent, path))
        return ERROR_ACCESS_DENIED;
    parent->children.erase(upper(path.back()));
    return opened.session->save();
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return RegDeleteKeyExA(hKey, lpSubKey, 0, 0);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                      LPDWORD lpcchClass, FILETIME *lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::HandleKey, nullptr, KEY_ENUMERATE_SUB_KEYS, false, opened);
        status != ERROR_SUCCESS)
        return status;
    const Key *key = opened.key;
    if (dwIndex >= key->children.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = key->children.begin();
    std::advance(it, dwIndex);
    const std::string &name = it->second->name;
    if (name.size() + 1 > *lpcchName)
        return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = '\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpValueName == nullptr || lpcchValueName == nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::HandleKey, nullptr, KEY_QUERY_VALUE, false, opened);
        status != ERROR_SUCCESS)
        return status;
    const Key *key = opened.key;
    if (dwIndex >= key->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value &value = key->values[dwIndex];
    // Whichever buffer is short, the caller learns the type and the size the data needs.
    DWORD size = static_cast<DWORD>(value.data.size());
    const bool nameFits = value.name.size() + 1 <= *lpcchValueName;
    const bool dataFits = lpData == nullptr || *lpcbData >= size;
    if (lpType)
        *lpType = value.type;
    if (!nameFits || !dataFits) {
        if (lpcbData)
            *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpValueName, value.name.c_str(), value.name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(value.name.size());
    if (lpData != nullptr && size)
        std::memcpy(lpData, value.data.data(), size);
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME *lpftLastWriteTime) {
    OpenedKey opened;
    if (LSTATUS status = openKey(hKey, Named::HandleKey, nullptr, KEY_QUERY_VALUE, false, opened);
        status != ERROR_SUCCESS)
        return status;
    const Key *key = opened.key;
    DWORD maxSubKey = 0, maxName = 0, maxData = 0;
    for (const auto &child : key->children)
        maxSubKey = std::max<DWORD>(maxSubKey, static_cast<DWORD>(child.second->name.size()));
    for (const Value &value : key->values) {
        maxName = std::max<DWORD>(maxName, static_cast<DWORD>(value.name.size()));
        maxData = std::max<DWORD>(maxData, static_cast<DWORD>(value.data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = '\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(key->children.size());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxSubKey;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(key->values.size());
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

// Every change is on disk when its call returns; a key deleted since it was opened is reported.
LSTATUS RegFlushKey(HKEY hKey) {
    OpenedKey opened;
    return openKey(hKey, Named::HandleKey, nullptr, 0, false, opened);
}

namespace wpx {

std::string registryExport() {
    registry::Session session(false);
    return registry::exportTree(session.root());
}

bool registryImport(const std::string &text, std::string &error) {
    registry::Key parsed;
    if (!registry::parseInto(parsed, text, error))
        return false;
    registry::Session session(true);
    if (session.corrupt()) {
        error = "the registry store is unreadable";
        return false;
    }
    if (!registry::parseInto(session.root(), text, error))
        return false;
    if (session.save() != ERROR_SUCCESS) {
        error = "cannot write the registry store";
        return false;
    }
    return true;
}

} // namespace wpx
