// The file-backed registry store.
#include "WinRegistry.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinHandle.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinState.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wctype.h>

namespace {

enum Deny { DenyNone, DenyWrite, DenyAll };

// The longest key name (one level of a path) and value name, in characters.
constexpr size_t maxKeyNameLength = 255;
constexpr size_t maxValueNameLength = 16383;

char16_t upperChar(char16_t c) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    if (unicode == nullptr || (c >= 0xD800 && c < 0xE000))
        return c;
    const wint_t mapped = towupper_l(c, unicode);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

// The form in which names are compared and sorted: upper case by character, beyond ASCII too.
std::string upper(const std::string &text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return wpx::asciiUpper(text);
    std::u16string wide = wpx::ansiToUtf16(text);
    for (char16_t &c : wide)
        c = upperChar(c);
    return wpx::utf16ToUtf8Lenient(wide);
}

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>> children; // by upper-cased name: Windows' sorted order
    std::vector<Value> values;                            // in the order they were first set
    Deny deny = DenyNone;
    bool isVolatile = false; // created with REG_OPTION_VOLATILE: takes volatile children only

    Key *child(const std::string &childName) const {
        auto found = children.find(upper(childName));
        return found == children.end() ? nullptr : found->second.get();
    }
    Key *addChild(const std::string &childName) {
        auto &slot = children[upper(childName)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = childName;
        }
        return slot.get();
    }
    Value *value(const std::string &valueName) {
        for (Value &v : values)
            if (upper(v.name) == upper(valueName))
                return &v;
        return nullptr;
    }
};

using Path = std::vector<std::string>;

// ---- text form -------------------------------------------------------------------------------

std::string quote(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hexBytes(const std::vector<BYTE> &data) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(hex, sizeof hex, i ? ",%02x" : "%02x", data[i]);
        out += hex;
    }
    return out;
}

// A string value round-trips as text only with exactly one zero, at its end.
bool isPlainText(const std::vector<BYTE> &data) {
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0)
            return false;
    return true;
}

std::string valueText(const Value &v) {
    std::string name = v.name.empty() ? "@" : quote(v.name);
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && isPlainText(v.data))
        return name + "=" + (v.type == REG_EXPAND_SZ ? "expand:" : "") +
               quote(std::string(v.data.begin(), v.data.end() - 1));
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char text[16];
        DWORD number;
        std::memcpy(&number, v.data.data(), 4);
        std::snprintf(text, sizeof text, "%08x", number);
        return name + "=dword:" + text;
    }
    if (v.type == REG_QWORD && v.data.size() == 8) {
        char text[24];
        uint64_t number;
        std::memcpy(&number, v.data.data(), 8);
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(number));
        return name + "=qword:" + text;
    }
    if (v.type == REG_BINARY)
        return name + "=hex:" + hexBytes(v.data);
    return name + "=hex(" + std::to_string(v.type) + "):" + hexBytes(v.data);
}

// The store's format: 1 wrote key names as they are, so a name holding a line break or a closing
// bracket could not be read back; 2 writes them escaped (keyNameText). A store without a version
// line is of format 1 and still reads as it always did.
constexpr int storeFormat = 2;
const char *const versionMark = "!version ";

// A key name in a key line: line breaks and the other controls, the brackets that close the key
// line and the percent sign as %XX.
std::string keyNameText(const std::string &name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The name keyNameText wrote; false for a bad escape or one that would give a backslash.
bool parseKeyName(const std::string &text, std::string &name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0)
            return false;
        const char c = static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
        if (c == '\\' || c == '\0')
            return false;
        name += c;
        i += 2;
    }
    return true;
}

void writeKey(std::ostream &out, const Key &key, const std::string &path) {
    out << "[" << path << "]";
    if (key.deny != DenyNone)
        out << (key.deny == DenyAll ? " !deny=all" : " !deny=write");
    if (key.isVolatile)
        out << " !volatile";
    out << "\n";
    for (const Value &v : key.values)
        out << valueText(v) << "\n";
    out << "\n";
    for (const auto &entry : key.children)
        writeKey(out, *entry.second, path + "\\" + keyNameText(entry.second->name));
}

std::string exportTree(const Key &root) {
    std::ostringstream out;
    out << "; Registry of the emulated Windows machine\n" << versionMark << storeFormat << "\n\n";
    for (const auto &hive : root.children)
        writeKey(out, *hive.second, hive.second->name);
    return out.str();
}

// Reads a quoted text at text[pos] (pos at the opening quote); pos ends after the closing quote.
bool parseQuoted(const std::string &text, size_t &pos, std::string &out) {
    if (pos >= text.size() || text[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= text.size())
            return false;
        if (text[pos] == 'x') {
            if (pos + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[pos + 1])) ||
                !isxdigit(static_cast<unsigned char>(text[pos + 2])))
                return false;
            out += static_cast<char>(std::stoi(text.substr(pos + 1, 2), nullptr, 16));
            pos += 2;
        } else {
            out += text[pos];
        }
    }
    return false;
}

bool parseHex(const std::string &text, std::vector<BYTE> &out) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        std::string byte = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        while (!byte.empty() && (byte.front() == ' ' || byte.front() == '\\'))
            byte.erase(0, 1);
        while (!byte.empty() && byte.back() == ' ')
            byte.pop_back();
        if (byte.empty() || byte.size() > 2 || !isxdigit(static_cast<unsigned char>(byte[0])) ||
            (byte.size() == 2 && !isxdigit(static_cast<unsigned char>(byte[1]))))
            return false;
        out.push_back(static_cast<BYTE>(std::stoi(byte, nullptr, 16)));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return true;
}

bool parseNumber(const std::string &text, size_t digits, uint64_t &out) {
    if (text.empty() || text.size() > digits)
        return false;
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    out = std::stoull(text, nullptr, 16);
    return true;
}

bool parseValueLine(const std::string &line, Value &v) {
    size_t pos = 0;
    if (line[0] == '@') {
        v.name.clear();
        pos = 1;
    } else if (!parseQuoted(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    std::string data = line.substr(pos + 1);
    std::string text;
    if (data.rfind("\"", 0) == 0 || data.rfind("expand:\"", 0) == 0) {
        v.type = data[0] == '"' ? REG_SZ : REG_EXPAND_SZ;
        size_t at = data[0] == '"' ? 0 : 7;
        if (!parseQuoted(data, at, text) || at != data.size())
            return false;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return true;
    }
    uint64_t number = 0;
    if (data.rfind("dword:", 0) == 0) {
        if (!parseNumber(data.substr(6), 8, number))
            return false;
        DWORD dword = static_cast<DWORD>(number);
        v.type = REG_DWORD;
        v.data.assign(reinterpret_cast<BYTE *>(&dword), reinterpret_cast<BYTE *>(&dword) + 4);
        return true;
    }
    if (data.rfind("qword:", 0) == 0) {
        if (!parseNumber(data.substr(6), 16, number))
            return false;
        v.type = REG_QWORD;
        v.data.assign(reinterpret_cast<BYTE *>(&number), reinterpret_cast<BYTE *>(&number) + 8);
        return true;
    }
    if (data.rfind("hex:", 0) == 0) {
        v.type = REG_BINARY;
        return parseHex(data.substr(4), v.data);
    }
    if (data.rfind("hex(", 0) == 0) {
        size_t close = data.find("):");
        if (close == std::string::npos || !parseNumber(data.substr(4, close - 4), 8, number))
            return false;
        v.type = static_cast<DWORD>(number);
        return parseHex(data.substr(close + 2), v.data);
    }
    return false;
}

Path splitPath(const std::string &text) {
    Path parts;
    std::string part;
    for (char c : text) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

const char *const hiveNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};

// Parses registry text into `root` (merging). False with a message on the first bad line.
bool parseInto(Key &root, const std::string &text, std::string &error) {
    std::istringstream in(text);
    std::string line;
    Key *current = nullptr;
    int number = 0, format = 1;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        line = line.substr(first);
        if (line.rfind(versionMark, 0) == 0 && current == nullptr) {
            const std::string version = line.substr(std::strlen(versionMark));
            if (version != "1" && version != std::to_string(storeFormat)) {
                error = "line " + std::to_string(number) + ": unknown store version: " + line;
                return false;
            }
            format = std::stoi(version);
            continue;
        }
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            std::string rest = close == std::string::npos ? "" : line.substr(close + 1);
            Deny deny = DenyNone;
            bool isVolatile = false;
            std::istringstream attributes(rest);
            for (std::string attribute; attributes >> attribute;) {
                if (attribute == "!deny=all")
                    deny = DenyAll;
                else if (attribute == "!deny=write")
                    deny = DenyWrite;
                else if (attribute == "!volatile")
                    isVolatile = true;
                else
                    close = std::string::npos;
            }
            Path path = close == std::string::npos ? Path{} : splitPath(line.substr(1, close - 1));
            if (format >= 2)
                for (std::string &part : path) {
                    std::string name;
                    if (!parseKeyName(part, name)) {
                        path.clear();
                        break;
                    }
                    part = name;
                }
            bool knownHive = false;
            for (const char *hive : hiveNames)
                if (!path.empty() && upper(path[0]) == hive)
                    knownHive = true;
            if (!knownHive) {
                error = "line " + std::to_string(number) + ": bad key line: " + line;
                return false;
            }
            current = &root;
            for (size_t i = 0; i < path.size(); ++i)
                current = current->addChild(i == 0 ? upper(path[i]) : path[i]);
            current->deny = deny;
            current->isVolatile = isVolatile;
            continue;
        }
        Value v;
        if (current == nullptr || !parseValueLine(line, v)) {
            error = "line " + std::to_string(number) + ": bad value line: " + line;
            return false;
        }
        if (Value *old = current->value(v.name)) {
            old->type = v.type;
            old->data = v.data;
        } else {
            current->values.push_back(v);
        }
    }
    return true;
}

void ensureHives(Key &root) {
    Key *hklm = root.addChild("HKEY_LOCAL_MACHINE");
    Key *software = hklm->addChild("SOFTWARE");
    software->addChild("Classes");
    if (wpx::nativeAmd64())
        software->addChild("WOW6432Node");
    root.addChild("HKEY_CURRENT_USER")->addChild("Software");
    root.addChild("HKEY_USERS");
}

// ---- a fresh machine's values ----------------------------------------------------------------

void setText(Key &key, const std::string &name, const std::string &text, DWORD type = REG_SZ) {
    Value value;
    value.name = name;
    value.type = type;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    key.values.push_back(value);
}

// The folder values of SOFTWARE\Microsoft\Windows\CurrentVersion as one view shows them: the
// program files folder of that view's programs, and on a 64-bit machine the folders of both kinds.
void addFolderValues(Key &software, const std::string &programFiles, bool amd64) {
    Key *key = software.addChild("Microsoft")->addChild("Windows")->addChild("CurrentVersion");
    const std::string native = "C:\\Program Files", x86 = "C:\\Program Files (x86)";
    setText(*key, "ProgramFilesDir", programFiles);
    setText(*key, "CommonFilesDir", programFiles + "\\Common Files");
    if (amd64) {
        setText(*key, "ProgramFilesDir (x86)", x86);
        setText(*key, "CommonFilesDir (x86)", x86 + "\\Common Files");
        setText(*key, "ProgramW6432Dir", native);
        setText(*key, "CommonW6432Dir", native + "\\Common Files");
    }
    setText(*key, "ProgramFilesPath", "%ProgramFiles%", REG_EXPAND_SZ);
    setText(*key, "DevicePath", "%SystemRoot%\\inf", REG_EXPAND_SZ);
    setText(*key, "MediaPathUnexpanded", "%SystemRoot%\\Media", REG_EXPAND_SZ);
}

// What a machine's registry holds before anything was written to it: the standard folder values,
// in both views on a 64-bit machine, matching the folders that the machine's programs are shown.
void addStandardValues(Key &root) {
    Key *software = root.addChild("HKEY_LOCAL_MACHINE")->addChild("SOFTWARE");
    if (wpx::nativeAmd64()) {
        addFolderValues(*software, "C:\\Program Files", true);
        addFolderValues(*software->addChild("WOW6432Node"), "C:\\Program Files (x86)", true);
    } else {
        addFolderValues(*software, "C:\\Program Files", false);
    }
}

// ---- the store -------------------------------------------------------------------------------

} // namespace

// The store of one machine (wpx::Machine::registry): the tree as last read from or written to its
// registry.txt. Its lock is taken before the machine's and the kernel handle table's (WinState.h).
struct wpx::RegistryStore {
    std::mutex lock;
    std::string folder;
    Key root;
    bool corrupt = false;
    struct timespec mtime {};
    ino_t inode = 0;
    off_t size = -1;
};

namespace {

std::shared_ptr<wpx::RegistryStore> makeStore() {
    return std::make_shared<wpx::RegistryStore>();
}

// A call's hold on the store: the process lock, the machine's file lock, the tree fresh from disk.
class Session {
public:
    explicit Session(bool write)
        : machine(wpx::machine()), store(machine->registry(makeStore)), guard(store->lock), s(*store) {
        if (s.folder.empty())
            s.folder = machine->registryFolder();
        wpx::makeHostDirs(s.folder, 0755);
        lockFd = wpx::host().open((s.folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0)
            wpx::host().flock(lockFd, write ? LOCK_EX : LOCK_SH);
        reload();
    }
    ~Session() {
        if (lockFd >= 0)
            wpx::host().close(lockFd); // releases the file lock
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Key &root() { return s.root; }
    bool corrupt() const { return s.corrupt || lockFd < 0; }

    // Writes the tree to a new file, on disk before it moves over the old one. A save that fails
    // leaves the old file, and the tree is read from it again: the change is not kept.
    LSTATUS save() {
        const std::string path = s.folder + "/registry.txt", temp = path + ".new";
        const std::string text = exportTree(s.root);
        wpx::WholeFileOptions options;
        options.temp = temp; // one writer at a time, under the store's lock
        if (!wpx::replaceFileWhole(
                path, [&](int fd) { return wpx::writeAll(fd, text.data(), text.size()); }, options)) {
            s.size = -1;
            return ERROR_CANTWRITE;
        }
        remember(path);
        return ERROR_SUCCESS;
    }

private:
    void remember(const std::string &path) {
        struct stat st;
        if (wpx::host().stat(path.c_str(), &st) == 0) {
            s.mtime = st.st_mtim;
            s.inode = st.st_ino;
            s.size = st.st_size;
        }
    }
    void reload() {
        std::string path = s.folder + "/registry.txt";
        struct stat st;
        bool exists = wpx::host().stat(path.c_str(), &st) == 0;
        if (exists && s.size == st.st_size && s.inode == st.st_ino && s.mtime.tv_sec == st.st_mtim.tv_sec &&
            s.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return;
        s.root = Key();
        s.corrupt = false;
        if (exists) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            s.corrupt = !parseInto(s.root, text.str(), error);
            remember(path);
        } else {
            s.size = -1;
            addStandardValues(s.root);
        }
        ensureHives(s.root);
    }

    std::shared_ptr<wpx::Machine> machine;
    std::shared_ptr<wpx::RegistryStore> store;
    std::lock_guard<std::mutex> guard;
    wpx::RegistryStore &s;
    int lockFd = -1;
};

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

bool predefined(HKEY key, KeyHandle &out) {
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    const char *hive = value == 0x80000000u   ? "HKEY_CLASSES_ROOT"
                       : value == 0x80000001u ? "HKEY_CURRENT_USER"
                       : value == 0x80000002u ? "HKEY_LOCAL_MACHINE"
                       : value == 0x80000003u ? "HKEY_USERS"
                                              : nullptr;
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

Key *find(Key &root, const Path &path) {
    Key *key = &root;
    for (const std::string &part : path) {
        key = key->child(part);
        if (key == nullptr)
            return nullptr;
    }
    return key;
}

bool readDenied(const Key &key) {
    return key.deny == DenyAll;
}

bool writeDenied(const Key &key, const Path &path) {
    if (key.deny != DenyNone)
        return true;
    return path[0] == "HKEY_LOCAL_MACHINE" && wpx::profileInt("Elevated", 1) == 0;
}

constexpr REGSAM writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000 /* DELETE */;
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

// ERROR_KEY_DELETED when `hKey` is an opened key that has been deleted since.
LSTATUS checkNotDeleted(Session &session, HKEY hKey) {
    KeyHandle handle;
    if (predefined(hKey, handle) || !lookupHandle(hKey, handle))
        return ERROR_SUCCESS;
    return find(session.root(), resolve(handle.logical, handle.view32)) == nullptr ? ERROR_KEY_DELETED
                                                                                   : ERROR_SUCCESS;
}

// Builds the logical path and view of `subKey` under `parent` with the access asked.
bool childHandle(HKEY parent, LPCSTR subKey, REGSAM sam, KeyHandle &out) {
    KeyHandle base;
    if (!lookupHandle(parent, base))
        return false;
    out.logical = base.logical;
    for (const std::string &part : splitPath(subKey ? subKey : ""))
        out.logical.push_back(part);
    out.view32 = (sam & KEY_WOW64_32KEY) ? true : (sam & KEY_WOW64_64KEY) ? false : base.view32;
    out.access = sam & ~static_cast<REGSAM>(KEY_WOW64_RES);
    if (out.access & 0x10000000) // GENERIC_ALL
        out.access = KEY_ALL_ACCESS;
    return true;
}

// The key of an open handle in a session; the code when it is gone or refused.
LSTATUS openedKey(Session &session, HKEY hKey, REGSAM needed, Key *&key, KeyHandle &handle) {
    if (!lookupHandle(hKey, handle))
        return ERROR_INVALID_HANDLE;
    if (session.corrupt())
        return ERROR_BADDB;
    if ((handle.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    key = find(session.root(), resolve(handle.logical, handle.view32));
    return key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

std::string valueNameOf(LPCSTR name) {
    return name ? name : "";
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A handle that names no key leaves the result as it was.
    KeyHandle parent;
    if (!lookupHandle(hKey, parent))
        return ERROR_INVALID_HANDLE;
    *phkResult = nullptr;
    if (LSTATUS status = checkSubKey(lpSubKey); status != ERROR_SUCCESS)
        return status;
    KeyHandle handle;
    if (!childHandle(hKey, lpSubKey, samDesired, handle))
        return ERROR_INVALID_HANDLE;
    Session session(false);
    if (session.corrupt())
        return ERROR_BADDB;
    if (LSTATUS status = checkNotDeleted(session, hKey); status != ERROR_SUCCESS)
        return status;
    Path path = resolve(handle.logical, handle.view32);
    Key *key = find(session.root(), path);
    if (key == nullptr)
        return ERROR_FILE_NOT_FOUND;
    if ((readDenied(*key) && (handle.access & readRights)) ||
        ((handle.access & writeRights) && writeDenied(*key, path)))
        return ERROR_ACCESS_DENIED;
    *phkResult = newKeyHandle(handle);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                        LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr || lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (LSTATUS status = checkSubKey(lpSubKey); status != ERROR_SUCCESS)
        return status;
    KeyHandle handle;
    if (!childHandle(hKey, lpSubKey, samDesired, handle))
        return ERROR_INVALID_HANDLE;
    Session session(true);
    if (session.corrupt())
        return ERROR_BADDB;
    if (LSTATUS status = checkNotDeleted(session, hKey); status != ERROR_SUCCESS)
        return status;
    Path path = resolve(handle.logical, handle.view32);
    Key *key = find(session.root(), path);
    if (key != nullptr) {
        if ((readDenied(*key) && (handle.access & readRights)) ||
            ((handle.access & writeRights) && writeDenied(*key, path)))
            return ERROR_ACCESS_DENIED;
        if (lpdwDisposition)
            *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = newKeyHandle(handle);
        return ERROR_SUCCESS;
    }
    // Create the missing tail; the deepest existing key must allow it (the rights of the handle it
    // was given under do not matter). The machine and users roots take no new keys; a volatile key
    // takes volatile ones only, and every key created here has the volatility asked for.
    Key *current = &session.root();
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
    LSTATUS saved = session.save();
    if (saved != ERROR_SUCCESS)
        return saved;
    if (lpdwDisposition)
        *lpdwDisposition = REG_CREATED_NEW_KEY;
    *phkResult = newKeyHandle(handle);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    KeyHandle handle;
    if (predefined(hKey, handle))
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
    Session session(false);
    Key *key = nullptr;
    KeyHandle handle;
    LSTATUS status = openedKey(session, hKey, KEY_QUERY_VALUE, key, handle);
    if (status != ERROR_SUCCESS)
        return status;
    Value *value = key->value(valueNameOf(lpValueName));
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
    Session session(true);
    Key *key = nullptr;
    KeyHandle handle;
    LSTATUS status = openedKey(session, hKey, KEY_SET_VALUE, key, handle);
    if (status != ERROR_SUCCESS)
        return status;
    if (writeDenied(*key, resolve(handle.logical, handle.view32)))
        return ERROR_ACCESS_DENIED;
    std::string name = valueNameOf(lpValueName);
    Value *value = key->value(name);
    if (value == nullptr) {
        key->values.push_back(Value{name, dwType, {}});
        value = &key->values.back();
    }
    value->type = dwType;
    value->data.assign(lpData, lpData + cbData);
    return session.save();
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    Session session(true);
    Key *key = nullptr;
    KeyHandle handle;
    LSTATUS status = openedKey(session, hKey, KEY_SET_VALUE, key, handle);
    if (status != ERROR_SUCCESS)
        return status;
    if (writeDenied(*key, resolve(handle.logical, handle.view32)))
        return ERROR_ACCESS_DENIED;
    std::string wanted = upper(valueNameOf(lpValueName));
    for (auto it = key->values.begin(); it != key->values.end(); ++it)
        if (upper(it->name) == wanted) {
            key->values.erase(it);
            return session.save();
        }
    return ERROR_FILE_NOT_FOUND;
}

// An empty subkey names the key of the handle itself.
LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD) {
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    KeyHandle handle;
    if (!childHandle(hKey, lpSubKey, samDesired | 0x00010000, handle))
        return ERROR_INVALID_HANDLE;
    Session session(true);
    if (session.corrupt())
        return ERROR_BADDB;
    if (LSTATUS status = checkNotDeleted(session, hKey); status != ERROR_SUCCESS)
        return status;
    Path path = resolve(handle.logical, handle.view32);
    if (path.size() < 2)
        return ERROR_ACCESS_DENIED;
    Path parentPath(path.begin(), path.end() - 1);
    Key *parent = find(session.root(), parentPath);
    Key *key = parent ? parent->child(path.back()) : nullptr;
    if (key == nullptr)
        return ERROR_FILE_NOT_FOUND;
    if (!key->children.empty() || writeDenied(*key, path) || writeDenied(*parent, path))
        return ERROR_ACCESS_DENIED;
    parent->children.erase(upper(path.back()));
    return session.save();
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return RegDeleteKeyExA(hKey, lpSubKey, 0, 0);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                      LPDWORD lpcchClass, FILETIME *lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr)
        return ERROR_INVALID_PARAMETER;
    Session session(false);
    Key *key = nullptr;
    KeyHandle handle;
    LSTATUS status = openedKey(session, hKey, KEY_ENUMERATE_SUB_KEYS, key, handle);
    if (status != ERROR_SUCCESS)
        return status;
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
    Session session(false);
    Key *key = nullptr;
    KeyHandle handle;
    LSTATUS status = openedKey(session, hKey, KEY_QUERY_VALUE, key, handle);
    if (status != ERROR_SUCCESS)
        return status;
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
    Session session(false);
    Key *key = nullptr;
    KeyHandle handle;
    LSTATUS status = openedKey(session, hKey, KEY_QUERY_VALUE, key, handle);
    if (status != ERROR_SUCCESS)
        return status;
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
    Session session(false);
    Key *key = nullptr;
    KeyHandle handle;
    return openedKey(session, hKey, 0, key, handle);
}

namespace wpx {

std::string registryExport() {
    Session session(false);
    return exportTree(session.root());
}

bool registryImport(const std::string &text, std::string &error) {
    Key parsed;
    if (!parseInto(parsed, text, error))
        return false;
    Session session(true);
    if (session.corrupt()) {
        error = "the registry store is unreadable";
        return false;
    }
    if (!parseInto(session.root(), text, error))
        return false;
    if (session.save() != ERROR_SUCCESS) {
        error = "cannot write the registry store";
        return false;
    }
    return true;
}

} // namespace wpx
