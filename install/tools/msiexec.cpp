// msiexec.exe of the emulated machine: installs and uninstalls packages of the machine's own format
// (OrvikPackage.h, install/tools/README.md) and ends with Windows Installer's exit codes.
//
//   msiexec /i <package> [PROPERTY=VALUE ...] [/qn | /qb[!|+|-] | /qr | /qf | /passive]
//           [/l[flags] <log file>] [/norestart]
//   msiexec /x <package | {product code}> ...      (also /x{product code})
//   msiexec --install-on-machine                   copies itself into the system folders and writes
//                                                  the InstallerLocation values
//
// Every run is noted in <machine>/state/msiexec.log as "[word][word]... => <exit code>".
#include "tools/MachineFiles.h"
#include "tools/OrvikPackage.h"

#include "Windows.h"
#include "WpxMachineControl.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs one install or uninstall per process, driven by a record of the changes made. main splits
// the command line, takes the machine-wide lock, settles what stopped runs left behind and then
// calls install or uninstall. install adds each file, folder and registry change to a Record and
// saves it as a journal before making the change, so undo can reverse it after a failure or, in a
// later run, after a kill. At the end the record is saved for good and marks the product as
// installed; uninstall hands that record to undo. Notes gathered on the way are written out just
// before the exit.
const DWORD kSuccess = 0;
const DWORD kUserExit = 1602;           // ERROR_INSTALL_USEREXIT
const DWORD kFailure = 1603;            // ERROR_INSTALL_FAILURE
const DWORD kUnknownProduct = 1605;     // ERROR_UNKNOWN_PRODUCT
const DWORD kAlreadyRunning = 1618;     // ERROR_INSTALL_ALREADY_RUNNING
const DWORD kPackageOpenFailed = 1619;  // ERROR_INSTALL_PACKAGE_OPEN_FAILED
const DWORD kPackageInvalid = 1620;     // ERROR_INSTALL_PACKAGE_INVALID
const DWORD kOtherVersion = 1638;       // ERROR_PRODUCT_VERSION
const DWORD kInvalidCommandLine = 1639; // ERROR_INVALID_COMMAND_LINE
// Also a success: the work is complete, and the non-zero value tells the caller that a restart is
// due. Nothing here restarts the machine.
const DWORD kRebootRequired = 3010;     // ERROR_SUCCESS_REBOOT_REQUIRED

// Holds the records, the journals and the lock file, so it has to exist before any of them is
// opened.
const char *const kInstallerFolder = "C:\\Windows\\Installer";
// Ends in a backslash because the product code is appended directly; kInstallerKey has none
// because it is used whole.
const char *const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char *const kInstallerKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";

// Only Full changes what happens here: confirm asks its question then, while None and Basic both
// go ahead without one.
enum class Ui { None, Basic, Full };

struct Options {
    enum class Action { None, Install, Uninstall } action = Action::None;
    // A package path or a braced product code, in the case it was typed.
    std::string target;
    Ui ui = Ui::Full;
    std::string logPath;
    // Names are in upper case, in command line order; when a name is given twice, propertiesFor
    // lets the later one win.
    std::vector<std::pair<std::string, std::string>> properties;
};

// Kept in memory until writeLogs runs at the end, so a run that is killed leaves none of these
// lines behind.
std::vector<std::string> logLines;

void note(const std::string &line) {
    logLines.push_back(line);
}

// A letter or underscore first, then letters, digits, underscores and dots. The casts to unsigned
// char matter because the <cctype> functions are undefined for negative values, which a plain char
// above 127 can have.
bool isPropertyName(const std::string &name) {
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

// The arguments after the program as Windows Installer reads its command line: blanks and tabs outside
// quotes separate; a quote opens or closes a quoted part and is dropped, except that "" inside one is
// a quote; a backslash is always a plain character, so a quoted folder ending in one ("C:\dir\")
// ends its word where the quotes say. The program itself ends at its closing quote or first blank.
std::vector<std::string> installerWords(const std::string &commandLine) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    const size_t n = commandLine.size();
    // The program name follows simpler rules than the words after it: no doubled quotes, and an
    // opening quote without a closing one takes the whole line, which leaves no words.
    if (i < n && commandLine[i] == '"') {
        const size_t close = commandLine.find('"', 1);
        i = close == std::string::npos ? n : close + 1;
    } else {
        while (i < n && !isBlank(commandLine[i]))
            ++i;
    }
    std::vector<std::string> words;
    for (;;) {
        while (i < n && isBlank(commandLine[i]))
            ++i;
        if (i >= n)
            return words;
        std::string word;
        bool quoted = false;
        // For X="a ""b""" the first quote opens, each doubled quote inside adds one quote to the
        // word and skips its partner, and the last quote closes, giving X=a "b". Blanks end the
        // word only outside quotes, and a quoted part left open runs to the end of the line.
        for (; i < n && (quoted || !isBlank(commandLine[i])); ++i) {
            if (commandLine[i] != '"') {
                word += commandLine[i];
            } else if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                word += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        }
        // A bare pair of quotes still yields a word, an empty one, which parseOptions rejects.
        words.push_back(word);
    }
}

bool isLogOption(const std::string &option) {
    // Needs its own test because the flag letters below include o but not g, so "log" would fail
    // as "l" plus flags.
    if (option == "log")
        return true;
    if (option.empty() || option[0] != 'l')
        return false;
    // The search starts behind the l, so "l" alone passes with no flags and "l*v" passes with two,
    // while one unknown letter makes the word no log option.
    return option.find_first_not_of("lwearucmopvx+!*i", 1) == std::string::npos;
}

// Fills options word by word and stops at the first word it cannot accept, leaving in place what
// was already read. With "/l* C:\a.log /bogus" the result is false but logPath is set, so the log
// still gets written; with /bogus first it is not.
bool parseOptions(const std::vector<std::string> &words, Options &options) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word.empty())
            return false;
        if (word[0] == '/' || word[0] == '-') {
            const std::string option = wpx::asciiLower(word.substr(1));
            // Takes the following word as the target whatever it looks like and moves i past it,
            // so the loop does not read it again as an option. A second action, or an action as
            // the last word, makes the command line invalid.
            auto takeTarget = [&](Options::Action action) {
                if (options.action != Options::Action::None || i + 1 >= words.size())
                    return false;
                options.action = action;
                options.target = words[++i];
                return true;
            };
            if (option == "i" || option == "package") {
                if (!takeTarget(Options::Action::Install))
                    return false;
            } else if (option == "x" || option == "uninstall") {
                if (!takeTarget(Options::Action::Uninstall))
                    return false;
            } else if (option.size() > 1 && option[0] == 'x' && option[1] == '{') {
                if (options.action != Options::Action::None)
                    return false;
                options.action = Options::Action::Uninstall;
                // Cuts the slash and the x from the word as typed, not from the lower-cased
                // option; uninstall brings the code to upper case itself.
                options.target = word.substr(2);
            } else if (option == "q" || option == "qn" || option == "qn+" || option == "quiet") {
                options.ui = Ui::None;
            } else if (option == "qb" || option == "qb!" || option == "qb-" || option == "qb+" ||
                       option == "qb-!" || option == "qb!-" || option == "qb+!" || option == "qb!+" ||
                       option == "passive") {
                options.ui = Ui::Basic;
            } else if (option == "qr" || option == "qf") {
                options.ui = Ui::Full;
            } else if (isLogOption(option)) {
                if (i + 1 >= words.size())
                    return false;
                options.logPath = words[++i];
            } else if (option == "norestart" || option == "forcerestart" || option == "promptrestart") {
                // Accepted so that usual command lines work, but without effect: a needed restart
                // is only reported through the exit code.
                continue;
            } else {
                return false;
            }
            continue;
        }
        // Splits at the first equals sign, so A=b=c sets A to "b=c", and "A=" sets A to an empty
        // value.
        const size_t eq = word.find('=');
        if (eq == std::string::npos || !isPropertyName(word.substr(0, eq)))
            return false;
        options.properties.emplace_back(orvpkg::upper(word.substr(0, eq)), word.substr(eq + 1));
    }
    return options.action != Options::Action::None && !options.target.empty();
}

// Stops at three characters so that a drive root keeps its separator: "C:\Apps\" becomes
// "C:\Apps", but "C:\" stays, since "C:" alone means the current folder of that drive.
std::string trimTrailingSeparators(std::string path) {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

// Backslashes only, no doubled separators.
std::string normalizePath(const std::string &path) {
    // Folder properties end in a separator, so a target built from one can easily hold two in a
    // row. createFolders cuts paths at single backslashes and relies on this form.
    std::string out;
    for (char c : path) {
        if (c == '/')
            c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\')
            continue;
        out += c;
    }
    return out;
}

// Gives an empty string when the system does not know the folder.
std::string folderOf(int csidl) {
    char path[MAX_PATH] = "";
    return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

// Everything but 64 means the 32-bit view. Creating, checking and undoing must all use the view
// that belongs to the record's bits, or they would look at different keys on a 64-bit system.
REGSAM viewOf(int bits) {
    return bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}
HKEY rootOf(const std::string &root) {
    // Any root other than HKCU is taken as the machine's.
    return root == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

bool keyExists(HKEY root, const std::string &path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A readable record under this name is what makes a product count as installed; see readRecord.
std::string recordPath(const std::string &productCode) {
    return std::string(kInstallerFolder) + "\\" + productCode + ".rec";
}

// An installation under way keeps what it is about to do in C:\Windows\Installer\<code>.ipi, each
// change noted before it is made; a run that finds one left by a run that ended on the way undoes it.
const char *const kJournalSuffix = ".ipi";

std::string journalPath(const std::string &productCode) {
    return std::string(kInstallerFolder) + "\\" + productCode + kJournalSuffix;
}

// Writes the file whole under another name, then puts it in place: a reader finds the old text or the
// new one, never a part.
bool writeWhole(const std::string &path, const std::string &text, unsigned long &error) {
    // The temporary name lies in the same folder, so the move is a rename on one volume and not a
    // copy.
    const std::string temp = path + ".tmp";
    if (!machinefiles::writeAll(temp, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                                error))
        return false;
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Fetched before the temporary file is deleted, because that call can replace the last
        // error.
        error = GetLastError();
        DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

// The program ends itself (as if killed) once the named step is done: WPX_MSIEXEC_KILL_AFTER names a
// registry value or file. For the tests of an interrupted installation only.
void endHereIfAsked(const std::string &step) {
    // Read once per process. SIGKILL cannot be caught, so no rollback or cleanup runs and the
    // journal stays for the next run to find, just as after a real kill.
    static const char *const named = std::getenv("WPX_MSIEXEC_KILL_AFTER");
    if (named != nullptr && named[0] != '\0' && step == named)
        ::kill(::getpid(), SIGKILL);
}

// What an installation did, kept as C:\Windows\Installer\<product code>.rec so that it can be undone.
struct Record {
    std::string productCode;
    std::string productName;
    int bits = 32;
    bool rebootRequired = false;
    std::vector<std::string> files;
    std::vector<std::string> folders;                      // created, parents first
    // Each entry has exactly three parts, which text and undo index without a check; an empty name
    // stands for the key's default value.
    std::vector<std::vector<std::string>> values;          // {root, key, name}
    std::vector<std::pair<std::string, std::string>> keys; // {root, key} created, parents first
    // Not part of the text, so a record read back from disk has it off.
    bool journaled = false;                                // an installation under way: noted first

    // Notes the record in its journal before the change it now lists is made; false (the last error
    // set) when the journal cannot be written, so that nothing is changed that could not be undone.
    bool keepJournal() const {
        if (!journaled)
            return true;
        unsigned long error = 0;
        // Rewrites the complete journal at each change. Going through writeWhole means that a kill
        // during the write leaves the previous journal readable, and that one still covers every
        // change made so far.
        if (writeWhole(journalPath(productCode), text(), error))
            return true;
        // Callers report failures through GetLastError, so the error handed back by writeWhole has
        // to be put there.
        SetLastError(static_cast<DWORD>(error));
        return false;
    }

    std::string text() const {
        std::ostringstream out;
        out << "ProductCode=" << productCode << "\nProductName=" << productName << "\nBits=" << bits
            << "\nRebootRequired=" << (rebootRequired ? 1 : 0) << "\n";
        for (const std::string &file : files)
            out << "File=" << file << "\n";
        for (const std::string &folder : folders)
            out << "Dir=" << folder << "\n";
        for (const auto &value : values)
            out << "Value=" << value[0] << "|" << value[1] << "|" << value[2] << "\n";
        for (const auto &[root, key] : keys)
            out << "Key=" << root << "|" << key << "\n";
        return out.str();
    }

    // Appends to the lists of the record it is given, so it expects a fresh one. Lines without an
    // equals sign or with an unknown name are skipped, and missing ones leave the defaults, such
    // as 32 bits.
    static bool parse(const std::string &text, Record &record) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            // In "HKLM|SOFTWARE\App|Path" the bars are at 4 and 17, so the key starts at 5 and is
            // 17 - 4 - 1 = 12 characters long, and the name is all that follows 17. Key entries
            // use only the first bar.
            const size_t bar = value.find('|'),
                         bar2 = bar == std::string::npos ? bar : value.find('|', bar + 1);
            if (key == "ProductCode")
                record.productCode = value;
            else if (key == "ProductName")
                record.productName = value;
            else if (key == "Bits")
                record.bits = value == "64" ? 64 : 32;
            else if (key == "RebootRequired")
                record.rebootRequired = value == "1";
            else if (key == "File")
                record.files.push_back(value);
            else if (key == "Dir")
                record.folders.push_back(value);
            else if (key == "Value" && bar2 != std::string::npos)
                record.values.push_back(
                    {value.substr(0, bar), value.substr(bar + 1, bar2 - bar - 1), value.substr(bar2 + 1)});
            else if (key == "Key" && bar != std::string::npos)
                record.keys.emplace_back(value.substr(0, bar), value.substr(bar + 1));
        }
        // The product code is the one field that must be there, since the paths of both record and
        // journal are built from it.
        return !record.productCode.empty();
    }
};

// A braced code of hexadecimal digits and dashes: uninstalled by code (a code that is no product's is
// simply not installed), anything else is a package path.
bool looksLikeProductCode(const std::string &text) {
    // The search starts behind the opening brace and must first stop at the closing one: "{12-AB}"
    // stops at 6, its last index. A second brace or any other character inside stops it earlier,
    // and the text is then treated as a package path. Digit groups are not counted.
    return text.size() > 2 && text.front() == '{' && text.back() == '}' &&
           text.find_first_not_of("0123456789ABCDEFabcdef-", 1) == text.size() - 1;
}

// Removes what the record lists; false when a file or value that is there could not be removed.
bool undo(const Record &record) {
    // The order matters: files go before folders and values before keys, because folders and keys
    // are removed only once they are empty.
    bool clean = true;
    const REGSAM view = viewOf(record.bits);
    for (const std::string &file : record.files) {
        // A file or path that is already gone counts as removed. The journal lists a file before
        // it is written, and an undo may be repeated after a partial one, so missing files are
        // normal here. One that cannot be deleted is noted and the rest is still worked through.
        if (!DeleteFileA(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
            GetLastError() != ERROR_PATH_NOT_FOUND) {
            note("cannot remove " + file);
            clean = false;
        }
    }
    // Backwards, because parents were recorded first: "C:\A\B" has to go before "C:\A" can be
    // empty.
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it)
        RemoveDirectoryA(it->c_str()); // only when empty: other files stay with their folder
    for (const auto &value : record.values) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(rootOf(value[0]), value[1].c_str(), 0, KEY_SET_VALUE | view, &key) ==
            ERROR_SUCCESS) {
            // The registry functions take a null name for the default value, which the record
            // keeps as an empty name.
            RegDeleteValueA(key, value[2].empty() ? nullptr : value[2].c_str());
            RegCloseKey(key);
        }
    }
    // Backwards for the same reason as the folders, subkeys before their parents. A key that does
    // not open, for instance because it was noted but not yet created, is passed over, and one
    // that still holds a subkey or value stays.
    for (auto it = record.keys.rbegin(); it != record.keys.rend(); ++it) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(rootOf(it->first), it->second.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            continue;
        DWORD subkeys = 0, values = 0;
        const bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                           subkeys == 0 && values == 0;
        RegCloseKey(key);
        if (empty)
            RegDeleteKeyExA(rootOf(it->first), it->second.c_str(), view, 0);
    }
    return clean;
}

bool createFolders(const std::string &folder, Record &record) {
    // A drive root, "C:\" or "C:", is taken to exist; this also ends the recursion.
    if (folder.size() <= 3)
        return true;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    // Whatever exists already is not recorded, so undo leaves it alone. A file standing where the
    // folder should be is a failure.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = folder.find_last_of('\\');
    if (cut != std::string::npos && !createFolders(folder.substr(0, cut), record))
        return false;
    record.folders.push_back(folder);
    if (!record.keepJournal() || !CreateDirectoryA(folder.c_str(), nullptr)) {
        // The folder was not created, so the record in memory must not claim it for the rollback.
        record.folders.pop_back();
        return false;
    }
    return true;
}

// Creates the key (recording the keys that did not exist) and opens it for writing.
bool createKey(const std::string &root, const std::string &path, REGSAM view, Record &record, HKEY &key) {
    // Checks each prefix in turn: for "SOFTWARE\A\B" these are "SOFTWARE", "SOFTWARE\A" and the
    // full path. If only the first exists, the other two are recorded, parent before child, as
    // undo needs them. On the last round slash is npos and substr returns the whole path.
    std::vector<std::string> missing;
    for (size_t at = 0;;) {
        const size_t slash = path.find('\\', at);
        const std::string prefix = path.substr(0, slash);
        if (!keyExists(rootOf(root), prefix, view))
            missing.push_back(prefix);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    for (const std::string &prefix : missing)
        record.keys.emplace_back(root, prefix);
    // With no key missing the record is unchanged and the journal need not be written again.
    if (!missing.empty() && !record.keepJournal())
        return false;
    // Creates all missing levels in one call, which is why they had to be found and noted before
    // it. On success the caller owns the key and closes it.
    return RegCreateKeyExA(rootOf(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE | KEY_READ | view, nullptr, &key, nullptr) == ERROR_SUCCESS;
}

bool setValue(const std::string &root, const std::string &path, const std::string &name,
              const std::string &type, const std::string &data, REGSAM view, Record &record) {
    HKEY key = nullptr;
    if (!createKey(root, path, view, record, key))
        return false;
    // Listed before it is set, so a kill between the two leaves an entry for a value that may not
    // exist, and undo can cope with that.
    record.values.push_back({root, path, name});
    if (!record.keepJournal()) {
        RegCloseKey(key);
        return false;
    }
    LSTATUS status;
    if (type == "REG_DWORD") {
        const DWORD number = static_cast<DWORD>(std::stoul(data));
        status = RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE *>(&number), sizeof number);
    } else {
        // Any type but REG_DWORD and REG_SZ is stored as an expandable string. The size includes
        // the terminating zero, as the registry expects for strings.
        status = RegSetValueExA(
            key, name.empty() ? nullptr : name.c_str(), 0, type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ,
            reinterpret_cast<const BYTE *>(data.c_str()), static_cast<DWORD>(data.size() + 1));
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        record.values.pop_back(); // unchanged: nothing of it to undo
        return false;
    }
    // Reached only after the value is set and the key closed, so a test kill here stops between
    // two complete steps.
    endHereIfAsked(name);
    return true;
}

bool readRecord(const std::string &productCode, Record &record) {
    std::vector<unsigned char> bytes;
    unsigned long error = 0;
    // Parses only if the file could be read; a missing file and one without a product code both
    // mean "not installed" to the callers.
    return machinefiles::readAll(recordPath(productCode), bytes, error) &&
           Record::parse(std::string(bytes.begin(), bytes.end()), record);
}

bool confirm(const Options &options, const std::string &text) {
    // Full is the default, so a command line without a quiet or basic option asks. Cancel leads to
    // exit code 1602 before anything has been changed.
    if (options.ui != Ui::Full)
        return true;
    return MessageBoxA(nullptr, text.c_str(), "Windows Installer", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// Reads and checks a package; the Windows Installer code of the failure otherwise.
DWORD openPackage(const std::string &path, orvpkg::Manifest &manifest, std::vector<orvpkg::Entry> &entries) {
    std::vector<unsigned char> bytes;
    unsigned long error = 0;
    if (!machinefiles::readAll(path, bytes, error)) {
        note("cannot open package " + path + ": system error " + std::to_string(error));
        return kPackageOpenFailed;
    }
    std::string message;
    if (!orvpkg::readArchive(bytes, entries, message) ||
        !orvpkg::parseManifest(std::string(entries[0].bytes.begin(), entries[0].bytes.end()), manifest,
                               message)) {
        note("invalid package " + path + ": " + message);
        return kPackageInvalid;
    }
    return kSuccess;
}

std::map<std::string, std::string> propertiesFor(const orvpkg::Manifest &manifest, const Options &options) {
    // Later assignments replace earlier ones, so the command line wins over the package and the
    // package over the built-in folders and product fields.
    std::map<std::string, std::string> properties;
    const bool is64 = manifest.bits == 64;
    properties["PROGRAMFILESFOLDER"] = folderOf(CSIDL_PROGRAM_FILESX86) + "\\";
    properties["PROGRAMFILES64FOLDER"] = "C:\\Program Files\\";
    properties["COMMONFILESFOLDER"] = folderOf(CSIDL_PROGRAM_FILES_COMMONX86) + "\\";
    properties["COMMONFILES64FOLDER"] = "C:\\Program Files\\Common Files\\";
    properties["WINDOWSFOLDER"] = folderOf(CSIDL_WINDOWS) + "\\";
    // The one built-in folder here that depends on the package's bits; the program folders have
    // separate names for 32 and 64 bits instead.
    properties["SYSTEMFOLDER"] = folderOf(is64 ? CSIDL_SYSTEM : CSIDL_SYSTEMX86) + "\\";
    properties["PRODUCTCODE"] = manifest.productCode;
    properties["PRODUCTNAME"] = manifest.productName;
    properties["PRODUCTVERSION"] = manifest.productVersion;
    properties["MANUFACTURER"] = manifest.manufacturer;
    // Expanded against what the map holds at that moment, so a value can use the built-in
    // properties and those the manifest set before it.
    for (const auto &[name, value] : manifest.properties)
        properties[name] = orvpkg::expandProperties(value, properties);
    // Taken literally, with no expansion.
    for (const auto &[name, value] : options.properties)
        properties[name] = value;
    // Asks with count first because the index operator would otherwise add an empty INSTALLDIR to
    // a package that has none.
    if (properties.count("INSTALLDIR"))
        properties["INSTALLDIR"] = trimTrailingSeparators(properties["INSTALLDIR"]);
    return properties;
}

// MSIStatusError and MSIStatusExtendedError of a failed installation, for packages that name a key.
void writeStatus(const orvpkg::Manifest &manifest, DWORD code, DWORD systemError) {
    // Packages without a status key get no registry trace of a failure. The function is best
    // effort: if the key cannot be created, the installation's own exit code is unaffected.
    if (manifest.statusKey.empty())
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, manifest.statusKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | viewOf(manifest.bits), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "MSIStatusError", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&code), sizeof code);
    RegSetValueExA(key, "MSIStatusExtendedError", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&systemError),
                   sizeof systemError);
    RegCloseKey(key);
}

DWORD install(const Options &options) {
    orvpkg::Manifest manifest;
    std::vector<orvpkg::Entry> entries;
    // kSuccess is zero, so any failure code is true here and is returned as it is.
    if (DWORD code = openPackage(options.target, manifest, entries))
        return code;
    Record existing;
    // Only the product code is compared, so the same version is refused as well; the product has
    // to be uninstalled first. Returns up to this point and a cancelled question change nothing
    // and write no status values.
    if (readRecord(manifest.productCode, existing)) {
        note("product " + manifest.productCode + " is already installed");
        return kOtherVersion;
    }
    if (!confirm(options, "Do you want to install " + manifest.productName + "?"))
        return kUserExit;
    const std::map<std::string, std::string> properties = propertiesFor(manifest, options);
    const REGSAM view = viewOf(manifest.bits);
    Record record;
    record.productCode = manifest.productCode;
    record.productName = manifest.productName;
    record.bits = manifest.bits;
    record.rebootRequired = manifest.rebootRequired;
    // From here on createFolders, setValue and the file loop save the journal ahead of each
    // change.
    record.journaled = true;

    auto failed = [&](const std::string &what) {
        // Must come first: undo and the deletion of the journal make system calls that can replace
        // the last error, which both the note and writeStatus need.
        const DWORD systemError = GetLastError();
        note("installation failed: " + what + " (system error " + std::to_string(systemError) +
             "); rolling back");
        undo(record);
        DeleteFileA(journalPath(record.productCode).c_str());
        // After undo, so the rollback cannot take the status values away again; they are not in
        // the record and outlive the failed installation.
        writeStatus(manifest, kFailure, systemError);
        return kFailure;
    };
    CreateDirectoryA(kInstallerFolder, nullptr);
    // Written while still empty of changes, so an installer folder that cannot be written to stops
    // the installation before the product's first file.
    if (!record.keepJournal())
        return failed("cannot note the installation");

    for (const orvpkg::FileItem &item : manifest.files) {
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const orvpkg::Entry &e) { return e.name == item.entry; });
        if (entry == entries.end()) {
            // No system call failed here, so the error is set by hand for failed to report.
            SetLastError(ERROR_FILE_NOT_FOUND);
            return failed("the package has no entry " + item.entry);
        }
        const std::string target = normalizePath(orvpkg::expandProperties(item.target, properties));
        const size_t cut = target.find_last_of('\\');
        // The target needs at least one backslash, since the part before the last one is the
        // folder to create.
        if (cut == std::string::npos || !createFolders(target.substr(0, cut), record))
            return failed("cannot create the folder of " + target);
        // Listed before writing, so a file that was only partly written when the error or kill
        // came is removed too.
        record.files.push_back(target);
        if (!record.keepJournal())
            return failed("cannot note " + target);
        unsigned long error = 0;
        if (!machinefiles::writeAll(target, entry->bytes.data(), entry->bytes.size(), error)) {
            SetLastError(static_cast<DWORD>(error));
            return failed("cannot write " + target);
        }
        endHereIfAsked(item.entry);
        note("file " + target);
    }
    for (const orvpkg::RegistryItem &item : manifest.registry) {
        const std::string key = orvpkg::expandProperties(item.key, properties);
        // Key and data are expanded, whereas the value's name is used as the manifest gives it.
        const std::string data = orvpkg::expandProperties(item.data, properties);
        if (!setValue(item.root, key, item.name, item.type, data, view, record))
            return failed("cannot write the registry value " + item.root + "\\" + key + " " + item.name);
    }
    const std::string uninstallKey = kUninstallKey + manifest.productCode;
    // Stays empty for a package without INSTALLDIR; the InstallLocation value is written all the
    // same.
    const std::string installLocation = properties.count("INSTALLDIR") ? properties.at("INSTALLDIR") : "";
    const std::pair<const char *, std::string> uninstallValues[] = {
        {"DisplayName", manifest.productName},
        {"DisplayVersion", manifest.productVersion},
        {"Publisher", manifest.manufacturer},
        {"InstallLocation", installLocation},
        {"UninstallString", "MsiExec.exe /X" + manifest.productCode},
    };
    for (const auto &[name, value] : uninstallValues) {
        if (!setValue("HKLM", uninstallKey, name, "REG_SZ", value, view, record))
            return failed("cannot write the uninstall key " + uninstallKey);
    }
    // Has to remain the last value written: registered takes its presence as proof that all files
    // and values before it are in place. A value added after it could be missing from an
    // installation that is later kept as complete.
    if (!setValue("HKLM", uninstallKey, "WindowsInstaller", "REG_DWORD", "1", view, record))
        return failed("cannot write the uninstall key " + uninstallKey);

    unsigned long error = 0;
    // The record has to be in place before the journal goes. A kill before this line leaves a
    // registered product for the next run to complete, and a kill after it leaves both files, of
    // which the next run deletes the journal. In the opposite order a kill in between would leave
    // an installed product that nothing could uninstall.
    if (!writeWhole(recordPath(manifest.productCode), record.text(), error)) {
        SetLastError(static_cast<DWORD>(error));
        return failed("cannot keep the installation record");
    }
    DeleteFileA(journalPath(manifest.productCode).c_str());
    note("Product: " + manifest.productName + " -- Installation completed successfully.");
    return manifest.rebootRequired ? kRebootRequired : kSuccess;
}

DWORD uninstall(const Options &options) {
    // An upper-cased copy, used for the code test and to find the record; a package path is opened
    // as it was typed, from options.target.
    std::string productCode = orvpkg::upper(options.target);
    if (!looksLikeProductCode(productCode)) {
        orvpkg::Manifest manifest;
        std::vector<orvpkg::Entry> entries;
        if (DWORD code = openPackage(options.target, manifest, entries))
            return code;
        // The package serves only to learn the code. What gets removed comes from the record, even
        // if the package has changed since.
        productCode = manifest.productCode;
    }
    Record record;
    if (!readRecord(productCode, record)) {
        note("product " + productCode + " is not installed");
        return kUnknownProduct;
    }
    if (!confirm(options, "Are you sure you want to uninstall " + record.productName + "?"))
        return kUserExit;
    // On failure the record stays, so the uninstall can be run again; what the first try removed
    // then counts as gone.
    if (!undo(record))
        return kFailure;
    DeleteFileA(recordPath(productCode).c_str());
    note("Product: " + record.productName + " -- Removal completed successfully.");
    // Read from the record, so it also works when the product was named by its code and no package
    // was opened.
    return record.rebootRequired ? kRebootRequired : kSuccess;
}

// Whether the installation the record lists got as far as its product's registration (the uninstall
// key's WindowsInstaller value, written last of all its values).
bool registered(const Record &record) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kUninstallKey + record.productCode).c_str(), 0,
                      KEY_READ | viewOf(record.bits), &key) != ERROR_SUCCESS)
        return false;
    const bool found =
        RegQueryValueExA(key, "WindowsInstaller", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

// Ends what runs that were stopped on the way left, under the installer lock: an installation that
// registered its product is kept (its record written), any other is undone.
void finishInterruptedInstallations() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(kInstallerFolder) + "\\*" + kJournalSuffix).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // All names are collected and the search is closed first, because the loop below deletes files
    // from the folder being searched.
    std::vector<std::string> journals;
    do
        journals.push_back(std::string(kInstallerFolder) + "\\" + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string &journal : journals) {
        std::vector<unsigned char> bytes;
        unsigned long error = 0;
        Record record;
        if (!machinefiles::readAll(journal, bytes, error) ||
            !Record::parse(std::string(bytes.begin(), bytes.end()), record))
            continue;
        Record kept;
        // The record was already written and only the deletion of the journal was missed, so there
        // is nothing to undo.
        if (readRecord(record.productCode, kept)) {
            note("installation of " + record.productCode + " had completed");
        } else if (registered(record)) {
            // The journal's text becomes the record. If that or the undo below fails, the journal
            // stays and the next run tries again.
            if (!writeWhole(recordPath(record.productCode), record.text(), error))
                continue;
            note("installation of " + record.productCode + " had completed; its record is kept");
        } else {
            note("installation of " + record.productCode + " was interrupted; rolling back");
            if (!undo(record))
                continue;
        }
        DeleteFileA(journal.c_str());
    }
}

// Holds the machine's installer lock for the life of the process; false when another run holds it.
bool takeInstallerLock() {
    CreateDirectoryA(kInstallerFolder, nullptr);
    // Share mode 0 makes a second open fail while this handle lives. The handle is deliberately
    // not closed or returned: it has to last until the process ends, when the system closes it and
    // deletes the file, even after a kill.
    HANDLE lock =
        CreateFileA((std::string(kInstallerFolder) + "\\_MSIExecute").c_str(), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return lock != INVALID_HANDLE_VALUE;
}

std::string selfPath() {
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Copies this program to msiexec.exe in both system folders and points InstallerLocation (both
// registry views) at them.
DWORD installOnMachine() {
    std::vector<unsigned char> program;
    unsigned long error = 0;
    // The file functions take drive paths, so the program's own Linux path is given behind drive
    // Z:.
    if (!machinefiles::readAll("Z:" + selfPath(), program, error)) {
        std::fprintf(stderr, "msiexec: cannot read %s\n", selfPath().c_str());
        return kFailure;
    }
    // Each folder goes with the registry view whose programs use it: System32 with the 64-bit view
    // and SysWOW64 with the 32-bit one. Both get the same program.
    const std::pair<const char *, REGSAM> places[] = {{"C:\\Windows\\System32", KEY_WOW64_64KEY},
                                                      {"C:\\Windows\\SysWOW64", KEY_WOW64_32KEY}};
    for (const auto &[folder, view] : places) {
        CreateDirectoryA(folder, nullptr);
        const std::string target = std::string(folder) + "\\msiexec.exe";
        if (!machinefiles::writeAll(target, program.data(), program.size(), error)) {
            std::fprintf(stderr, "msiexec: cannot write %s (system error %lu)\n", target.c_str(), error);
            return kFailure;
        }
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE | view, nullptr, &key, nullptr) != ERROR_SUCCESS ||
            RegSetValueExA(key, "InstallerLocation", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder),
                           static_cast<DWORD>(std::string(folder).size() + 1)) != ERROR_SUCCESS) {
            std::fprintf(stderr, "msiexec: cannot write InstallerLocation\n");
            return kFailure;
        }
        RegCloseKey(key);
    }
    return kSuccess;
}

void writeLogs(const std::vector<std::string> &words, const Options &options, DWORD code) {
    std::ostringstream call;
    for (const std::string &word : words)
        call << "[" << word << "]";
    // The words appear as they were split, not as typed, which shows how the quotes were read.
    call << " => " << code;
    std::ofstream(wpx::machineDir() + "/state/msiexec.log", std::ios::app) << call.str() << "\n";
    if (options.logPath.empty())
        return;
    std::string text = "=== Logging started ===\r\nCommand line: " + call.str() + "\r\n";
    for (const std::string &line : logLines)
        text += line + "\r\n";
    text += "=== Logging stopped: exit code " + std::to_string(code) + " ===\r\n";
    unsigned long error = 0;
    // The result is ignored: a log that cannot be written does not change the exit code.
    machinefiles::writeAll(options.logPath, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                           error);
}

} // namespace

int main() {
    // Nothing can be installed, nor the run noted, on a machine whose folder is unusable.
    if (const std::string problem = wpx::machineFolderProblem(); !problem.empty()) {
        std::fprintf(stderr, "msiexec: %s\n", problem.c_str());
        ExitProcess(kFailure);
    }
    const std::vector<std::string> words = installerWords(GetCommandLineA());
    // Counts only as the sole word; together with others it reaches parseOptions, which does not
    // know it and ends the run with 1639. This path takes no lock and writes no log.
    if (words.size() == 1 && words[0] == "--install-on-machine")
        ExitProcess(installOnMachine());
    Options options;
    // Stands unless the command line parses, after which each branch sets its own code.
    DWORD code = kInvalidCommandLine;
    if (parseOptions(words, options)) {
        if (!takeInstallerLock()) {
            code = kAlreadyRunning;
        } else {
            // Only under the lock can a journal be taken as abandoned, since a running
            // installation holds the lock as long as it writes one. Coming before the actual work,
            // it also lets install and uninstall see the settled state of their product.
            finishInterruptedInstallations();
            code = options.action == Options::Action::Install ? install(options) : uninstall(options);
        }
    } else {
        note("invalid command line");
    }
    // Runs for refused command lines and for a lock held elsewhere too, so those attempts are on
    // record as well.
    writeLogs(words, options, code);
    ExitProcess(code);
}
