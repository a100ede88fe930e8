// The registry's store: its text form, a fresh machine's values, and the session that loads the
// tree from the machine's registry.txt and saves it there, under the store's locks.
#include "private/WinRegistryStore.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinRegistryTypes.h"
#include "WinState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

namespace wpx::registry {

namespace {

// Maps one UTF-16 unit to upper case without changing the length of the text. If the C.UTF-8
// locale can't be created, only ASCII letters are mapped and other characters compare by exact
// form. The locale is created once and kept for the life of the process.
char16_t upperChar(char16_t c) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    // Halves of a surrogate pair are passed through: alone they are not characters, so characters
    // beyond U+FFFF keep their case and compare case-sensitively.
    if (unicode == nullptr || (c >= 0xD800 && c < 0xE000))
        return c;
    const wint_t mapped = towupper_l(c, unicode);
    // An upper-case form that doesn't fit one 16-bit unit would be cut by the cast, so the
    // character then stays as it is.
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

} // namespace

// The form in which names are compared and sorted: upper case by character, beyond ASCII too.
std::string upper(const std::string &text) {
    // Pure ASCII names take the short way, with no conversion to UTF-16 and back. Key::child,
    // Key::addChild and Key::value call this on each lookup, so the common case matters.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return wpx::asciiUpper(text);
    std::u16string wide = wpx::ansiToUtf16(text);
    for (char16_t &c : wide)
        c = upperChar(c);
    return wpx::utf16ToUtf8Lenient(wide);
}

namespace {

// ---- text form -------------------------------------------------------------------------------

std::string quote(const std::string &text) {
    // Escapes just what would break a one-line quoted text: the quote, the backslash and control
    // characters. For example a"b followed by a line feed becomes "a\"b\x0A". Bytes from 0x80 up
    // are written raw, and parseQuoted reads them back the same way.
    std::string out = "\"";
    // The loop variable is unsigned on purpose: where char is signed, bytes from 0x80 up would be
    // negative, pass the test for c < 0x20 and be escaped as controls.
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
    // Room for the longest piece, a comma and two digits with the closing zero, such as ",ff".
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
    // Looks at all bytes but the last, which was checked above. The bytes 61 62 00 pass; 61 00 00
    // fail, because the quoted form would drop the inner zero, and so does a value stored without
    // its terminator.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0)
            return false;
    return true;
}

// Picks the most readable form that the bytes allow, not the one the type alone suggests: a REG_SZ
// without a terminator or a REG_DWORD of three bytes is written as hex bytes. The size tests also
// guard the fixed-size memcpy calls below.
std::string valueText(const Value &v) {
    std::string name = v.name.empty() ? "@" : quote(v.name);
    // The terminating zero is left out of the text here, and parseValueLine adds it again.
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && isPlainText(v.data))
        return name + "=" + (v.type == REG_EXPAND_SZ ? "expand:" : "") +
               quote(std::string(v.data.begin(), v.data.end() - 1));
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char text[16];
        DWORD number;
        // The bytes are taken as a number in the host's order, so on a little-endian host 2a 00 00
        // 00 is written as 0000002a. parseValueLine copies the number back the same way.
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
// The trailing space is part of the mark: parseInto takes everything after it as the version and
// compares that text exactly.
const char *const versionMark = "!version ";

// A key name in a key line: line breaks and the other controls, the brackets that close the key
// line and the percent sign as %XX.
std::string keyNameText(const std::string &name) {
    std::string out;
    for (unsigned char c : name) {
        // The percent sign must be escaped along with the rest, or a key really named "%41" would
        // come back as "A"; it is written as "%2541". A name such as "a]b" becomes "a%5Db".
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

// Gives the digit's value, or -1 for any other character, so callers can test and convert with the
// same function.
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
        // Both digits must lie inside the text, so a name ending in "%" or "%4" is refused rather
        // than read past its end.
        if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0)
            return false;
        const char c = static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
        // The path was split at backslashes before its names were decoded. A backslash that came
        // from "%5C" would therefore sit inside a single name, and the next export would write it
        // as two levels.
        if (c == '\\' || c == '\0')
            return false;
        name += c;
        i += 2;
    }
    return true;
}

// Writes a key, then its values, then its subtree, so a parent's line comes before those of its
// children. The path must arrive already escaped: each level adds its own name through
// keyNameText, and escaping the whole path again would double the percent signs.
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
    // The map is ordered by upper-cased name, so equal trees with equally ordered values give the
    // same text, whatever order the keys were created in.
    for (const auto &entry : key.children)
        writeKey(out, *entry.second, path + "\\" + keyNameText(entry.second->name));
}

} // namespace

// The root is only a nameless holder of the hives and gets no line of its own. The version line
// has to come before the first key line, because parseInto accepts it only there.
std::string exportTree(const Key &root) {
    std::ostringstream out;
    out << "; Registry of the emulated Windows machine\n" << versionMark << storeFormat << "\n\n";
    for (const auto &hive : root.children)
        writeKey(out, *hive.second, hive.second->name);
    return out.str();
}

namespace {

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

// Reads bytes separated by commas. Empty text gives an empty value, which is how hexBytes writes
// one. Spaces around a byte and backslashes before it are dropped, and a single digit is accepted,
// so "1, ff" gives 01 ff.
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

// Takes one to `digits` hex digits. Checking each character first matters because stoull alone
// would also accept a sign, leading blanks or "0x", and would stop quietly at a bad character.
// With callers passing at most 16 digits, the result always fits 64 bits.
bool parseNumber(const std::string &text, size_t digits, uint64_t &out) {
    if (text.empty() || text.size() > digits)
        return false;
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    out = std::stoull(text, nullptr, 16);
    return true;
}

// Expects a line that isn't empty, with its leading blanks removed, as parseInto passes it. On
// failure `v` may be partly filled and must be thrown away.
bool parseValueLine(const std::string &line, Value &v) {
    size_t pos = 0;
    if (line[0] == '@') {
        // An empty name stands for the default value, the same convention that valueText follows
        // when it writes "@".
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
        // The quote is at 0 for plain text, or at 7, just after "expand:". Parsing must end
        // exactly at the end of the line, so anything after the closing quote, even a blank, makes
        // the line malformed.
        size_t at = data[0] == '"' ? 0 : 7;
        if (!parseQuoted(data, at, text) || at != data.size())
            return false;
        v.data.assign(text.begin(), text.end());
        // Restores the terminating zero that valueText left out; without it the value would be
        // stored one byte short.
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

} // namespace

// Leading, trailing and doubled backslashes add no level: "\a\\b\" gives the levels a and b, and
// an empty text gives an empty path.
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

// Walks down one level at a time, ignoring case through Key::child, and creates nothing. An empty
// path gives `root` itself. The pointer belongs to the tree and is no longer valid once
// Session::reload replaces that tree.
Key *find(Key &root, const Path &path) {
    Key *key = &root;
    for (const std::string &part : path) {
        key = key->child(part);
        if (key == nullptr)
            return nullptr;
    }
    return key;
}

namespace {

// Must be spelled in upper case, since parseInto compares them with an upper-cased name.
// HKEY_CLASSES_ROOT isn't among them, so a key line that starts with it is refused.
const char *const hiveNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};

} // namespace

// Applies each line as it is read, so on failure `root` keeps what came before the bad line. A
// caller that needs all or nothing must parse into a tree it can discard, or mark the result
// unusable as Session::reload does.
bool parseInto(Key &root, const std::string &text, std::string &error) {
    std::istringstream in(text);
    std::string line;
    Key *current = nullptr;
    int number = 0, format = 1;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in a message matches the line in the
        // text.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        line = line.substr(first);
        // Only recognised before the first key line, as the format decides how key names are
        // decoded. Later on, such a line is treated as a value line and refused.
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
            // Searches for the last bracket, because format 1 wrote names unescaped: in
            // "[HKEY_USERS\a]b]" the key is "a]b".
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
            // Names are decoded after the split, one level at a time. In format 1 a "%41" is
            // literally part of the name and must stay untouched.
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
            // Creates the levels that are missing and reuses existing ones with the spelling they
            // already have. The hive's name is upper-cased so that it always has its standard
            // form.
            for (size_t i = 0; i < path.size(); ++i)
                current = current->addChild(i == 0 ? upper(path[i]) : path[i]);
            // The marks go to the last level only, and they replace the old ones: a key line
            // without marks clears those the key had.
            current->deny = deny;
            current->isVolatile = isVolatile;
            continue;
        }
        Value v;
        if (current == nullptr || !parseValueLine(line, v)) {
            error = "line " + std::to_string(number) + ": bad value line: " + line;
            return false;
        }
        // A repeated name, compared without case, replaces the type and data but keeps the first
        // spelling and position: "Path" followed by "PATH" leaves one value called "Path".
        if (Value *old = current->value(v.name)) {
            old->type = v.type;
            old->data = v.data;
        } else {
            current->values.push_back(v);
        }
    }
    return true;
}

namespace {

// Makes sure the fixed keys exist, whatever the loaded text held. It can run on any tree, since
// addChild returns an existing key unchanged. The keys are added in memory and reach the file with
// the next save.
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
    // `software` is the SOFTWARE key of one view: the real one, or WOW6432Node for the 32-bit
    // view. On a 64-bit machine ProgramFilesDir differs between the two, while ProgramW6432Dir is
    // "C:\Program Files" in both.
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

} // namespace

} // namespace wpx::registry

// ---- the store -------------------------------------------------------------------------------

// The store of one machine (wpx::Machine::registry): the tree as last read from or written to its
// registry.txt. Its lock is taken before the machine's and the kernel handle table's (WinState.h).
struct wpx::RegistryStore {
    // Guards all the fields below between the threads of this process; the file lock taken by
    // Session does the same between processes.
    std::mutex lock;
    std::string folder;
    wpx::registry::Key root;
    bool corrupt = false;
    struct timespec mtime {};
    ino_t inode = 0;
    // No real file has size -1, so this value makes the next reload read the file whatever the
    // other fields say.
    off_t size = -1;
};

namespace wpx::registry {

namespace {

// Handed to Machine::registry as a factory, because RegistryStore is only declared in the header
// and can be created only where it is defined.
std::shared_ptr<wpx::RegistryStore> makeStore() {
    return std::make_shared<wpx::RegistryStore>();
}

} // namespace

// The members are initialised in the order of their declaration, so the mutex is held before the
// store's fields are touched. It isn't recursive: a thread must not open a second Session on the
// same machine while it holds one.
Session::Session(bool write)
    : machine(wpx::machine()), store(machine->registry(makeStore)), guard(store->lock), s(*store) {
    if (s.folder.empty())
        s.folder = machine->registryFolder();
    wpx::makeHostDirs(s.folder, 0755);
    // The lock is on a file of its own, because each save puts a new file in place of
    // registry.txt, and a lock on the old one would no longer keep others out.
    lockFd = wpx::host().open((s.folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd >= 0)
        wpx::host().flock(lockFd, write ? LOCK_EX : LOCK_SH);
    // Must come after both locks, so that no other session is replacing the file while it is read.
    reload();
}

// The file lock is released here in the body, and the mutex afterwards, when the members are
// destroyed. Keys obtained from root() must not be used beyond this point.
Session::~Session() {
    if (lockFd >= 0)
        wpx::host().close(lockFd); // releases the file lock
}

Key &Session::root() {
    return s.root;
}

// True when the file didn't parse or the lock file couldn't be opened. The tree may then be
// incomplete, and save() doesn't check for this, so a caller has to ask before it changes
// anything.
bool Session::corrupt() const {
    return s.corrupt || lockFd < 0;
}

// Needs a session opened for writing: the fixed name of the temporary file relies on the exclusive
// lock.
LSTATUS Session::save() {
    const std::string path = s.folder + "/registry.txt", temp = path + ".new";
    const std::string text = exportTree(s.root);
    wpx::WholeFileOptions options;
    options.temp = temp; // one writer at a time, under the store's lock
    if (!wpx::replaceFileWhole(
            path, [&](int fd) { return wpx::writeAll(fd, text.data(), text.size()); }, options)) {
        // The tree in memory still holds the change that wasn't written. Resetting the size makes
        // the next session drop it and read the file again.
        s.size = -1;
        return ERROR_CANTWRITE;
    }
    // Records the new file's identity, so the next session doesn't parse what this one has just
    // written.
    remember(path);
    return ERROR_SUCCESS;
}

void Session::remember(const std::string &path) {
    struct stat st;
    if (wpx::host().stat(path.c_str(), &st) == 0) {
        s.mtime = st.st_mtim;
        s.inode = st.st_ino;
        s.size = st.st_size;
    }
}

void Session::reload() {
    std::string path = s.folder + "/registry.txt";
    struct stat st;
    bool exists = wpx::host().stat(path.c_str(), &st) == 0;
    // An unchanged file keeps the tree, and the corrupt flag with it. Nanoseconds and inode are
    // compared too, since a change such as dword 1 to dword 2 leaves the size the same.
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
        // Done even when parsing failed, so a bad file isn't parsed again until it changes.
        remember(path);
    } else {
        // With no file yet, each session rebuilds the standard values on the empty tree; they are
        // stored only when some session saves. Once a file exists they are no longer added, so a
        // deleted value stays deleted.
        s.size = -1;
        addStandardValues(s.root);
    }
    ensureHives(s.root);
}

} // namespace wpx::registry
