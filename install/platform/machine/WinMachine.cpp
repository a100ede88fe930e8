// The machine folder, its profile and the Windows-path translation.
#include "WinMachine.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachineUtil.h"
#include "WinState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The current machine (WinState.h), reached through a function, so that code running before main
// (the static initialisers of other units) finds it whatever the link order; never destroyed, as
// static destructors may still use the machine.
std::shared_ptr<wpx::Machine> &current() {
    static auto *machine = new std::shared_ptr<wpx::Machine>;
    return *machine;
}

constinit std::mutex machineLock; // guards current() only

const char *const profileFileName = "profile.txt";

// Defaults of a new machine: 64-bit Windows 10 workstation, the installer a 32-bit process.
const std::vector<std::pair<std::string, std::string>> &defaultProfile() {
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"OsVersion", "10.0"},
        {"OsBuild", "19045"},
        {"ServicePack", "0"},
        {"ProductType", "workstation"},
        {"NativeArch", "amd64"},
        {"ProcessBits", "32"},
        {"UILanguages", "en-US"},
        {"Country", "US"},
        {"AnsiCodePage", "65001"},
        {"FreeDiskSpace", ""},
        {"Online", "1"},
        {"HostMap", ""},
        {"CaFile", ""},
        {"TimeScale", "1"},
        {"LocalTime", ""},
        {"UserName", "user"},
        {"Elevated", "1"},
        {"StandInBrowser", "0"},
    };
    return defaults;
}

// Keys the machine reads that a new profile leaves unset.
const char *const optionalProfileKeys[] = {"Display", "WebBrowser", "BrowserEngine", "UserSid"};

std::string defaultMachineDir() {
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/wpx/machine";
    const char *home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] ? home : "/tmp") + "/.local/share/wpx/machine";
}

std::map<std::string, std::string> readProfile(const std::string &dir) {
    std::map<std::string, std::string> values;
    std::ifstream in(dir + "/" + profileFileName);
    std::string line;
    while (std::getline(in, line)) {
        std::string text = wpx::trimmed(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        values[wpx::asciiLower(wpx::trimmed(text.substr(0, eq)))] = wpx::trimmed(text.substr(eq + 1));
    }
    return values;
}

void writeMachine(const std::string &hostDir, const std::map<std::string, std::string> &overrides);

// The current machine, made on first use from WPX_MACHINE. Caller holds machineLock.
const std::shared_ptr<wpx::Machine> &currentLocked() {
    if (!current()) {
        const char *named = std::getenv("WPX_MACHINE");
        const bool byDefault = named == nullptr || named[0] == '\0';
        const std::string dir = byDefault ? defaultMachineDir() : named;
        current() = std::make_shared<wpx::Machine>(dir);
        struct stat st;
        if (wpx::host().stat((dir + "/" + profileFileName).c_str(), &st) != 0) {
            try {
                writeMachine(dir, {});
                // A folder nobody named appears in the person's home: they are told where.
                if (byDefault)
                    std::fprintf(
                        stderr,
                        "A new emulated Windows machine was made in %s (WPX_MACHINE names another).\n",
                        dir.c_str());
            } catch (const std::exception &) {
                // An unusable machine folder shows up as failures of the calls that need it.
            }
        }
    }
    return current();
}

bool isForbiddenNameChar(unsigned char c) {
    return c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; `name` itself when none does.
std::string matchEntry(const std::string &dir, const std::string &name) {
    struct stat st;
    if (wpx::host().lstat((dir + "/" + name).c_str(), &st) == 0)
        return name;
    DIR *listing = wpx::host().opendir(dir.c_str());
    if (listing == nullptr)
        return name;
    std::string wanted = wpx::asciiLower(name), found = name;
    while (dirent *entry = wpx::host().readdir(listing)) {
        if (wpx::asciiLower(entry->d_name) == wanted) {
            found = entry->d_name;
            break;
        }
    }
    wpx::host().closedir(listing);
    return found;
}

std::vector<std::string> hostComponents(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Where the host's kernel would take an absolute path: every symbolic link of its existing part
// followed (the last component's only when followLast), "." and ".." applied. Empty when the links
// loop. Past the first missing component the rest is applied lexically, as nothing there can be a
// link yet.
std::string resolveHostPath(const std::string &path, bool followLast) {
    std::deque<std::string> pending;
    for (const std::string &part : hostComponents(path))
        pending.push_back(part);
    std::string resolved; // "" stands for "/"
    bool missing = false;
    int links = 0;
    while (!pending.empty()) {
        std::string part = pending.front();
        pending.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            resolved = resolved.substr(0, resolved.empty() ? 0 : resolved.rfind('/'));
            continue;
        }
        std::string candidate = resolved + "/" + part;
        const bool follows = !missing && (followLast || !pending.empty());
        struct stat st;
        if (follows && wpx::host().lstat(candidate.c_str(), &st) != 0)
            missing = true;
        if (!follows || missing || !S_ISLNK(st.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++links > 40)
            return "";
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
        ssize_t length = wpx::host().readlink(candidate.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return "";
        std::string text(target.data(), static_cast<size_t>(length));
        std::vector<std::string> inner = hostComponents(text);
        pending.insert(pending.begin(), inner.begin(), inner.end());
        if (!text.empty() && text[0] == '/')
            resolved.clear();
    }
    return resolved.empty() ? "/" : resolved;
}

bool isWithin(const std::string &path, const std::string &folder) {
    return path == folder || folder == "/" || path.rfind(folder + "/", 0) == 0;
}

std::string absoluteHostPath(const std::string &path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return wpx::host().getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : "/" + path;
}

// The folder of the running program's executable, links resolved.
const std::string &programFolder() {
    static const std::string folder = [] {
        std::string exe = resolveHostPath("/proc/self/exe", true);
        size_t slash = exe.rfind('/');
        return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
    }();
    return folder;
}

// Whether the host path, as the kernel would take it, stays in the folder its drive may reach.
bool staysInside(const std::string &hostPath, bool programDrive, bool followLast) {
    std::string resolved = resolveHostPath(absoluteHostPath(hostPath), followLast);
    std::string root =
        programDrive ? programFolder() : resolveHostPath(absoluteHostPath(wpx::machineDir()), true);
    return !resolved.empty() && isWithin(resolved, root);
}

} // namespace

namespace wpx {

std::shared_ptr<Machine> machine() {
    std::lock_guard<std::mutex> guard(machineLock);
    return currentLocked();
}

void replaceMachine(const std::string &folder) {
    std::shared_ptr<Machine> old;
    {
        std::lock_guard<std::mutex> guard(machineLock);
        old = std::move(current());
        current() = std::make_shared<Machine>(folder);
    }
    // The old machine goes with its last holder, here or after a call that still uses it.
}

std::string Machine::profileValue(const std::string &lowerKey) {
    std::lock_guard<std::mutex> guard(lock);
    if (!profileLoaded) {
        profile = readProfile(folder);
        profileLoaded = true;
    }
    auto found = profile.find(lowerKey);
    return found == profile.end() ? std::string() : found->second;
}

Machine::Clock Machine::clock(Clock (*make)()) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (clockSet)
            return clockValue;
    }
    Clock made = make(); // reads the profile: outside the lock
    std::lock_guard<std::mutex> guard(lock);
    if (!clockSet) {
        clockValue = made;
        clockSet = true;
    }
    return clockValue;
}

double Machine::timeScale(double (*read)()) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (scale > 0)
            return scale;
    }
    double value = read();
    std::lock_guard<std::mutex> guard(lock);
    if (scale <= 0)
        scale = value;
    return scale;
}

std::shared_ptr<RegistryStore> Machine::registry(std::shared_ptr<RegistryStore> (*make)()) {
    std::lock_guard<std::mutex> guard(lock);
    if (!store)
        store = make();
    return store;
}

Process &process() {
    static auto *state = new Process; // never destroyed: handles may be closed by static destructors
    return *state;
}

std::string machineDir() {
    return machine()->folder;
}

std::string machineFolderProblem() {
    const std::string dir = machineDir();
    std::string reason;
    struct stat st;
    if (host().stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        reason = "it is not a folder";
    } else if (host().stat((dir + "/" + profileFileName).c_str(), &st) != 0) {
        try {
            writeMachine(dir, {}); // what the first use could not make, with the reason
        } catch (const std::exception &e) {
            reason = e.what();
        }
    } else if (!S_ISREG(st.st_mode)) {
        reason = "its profile.txt is not a file";
    } else if (host().access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
    }
    return reason.empty() ? "" : "the machine folder " + dir + " cannot be used: " + reason;
}

void useMachine(const std::string &hostDir) {
    replaceMachine(hostDir);
    setenv("WPX_MACHINE", hostDir.c_str(), 1);
}

bool makeHostDirs(const std::string &hostPath, unsigned mode) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    size_t pos = 0;
    while ((pos = hostPath.find('/', pos + 1)) != std::string::npos) {
        std::string part = hostPath.substr(0, pos);
        if (wpx::host().mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    if (wpx::host().mkdir(hostPath.c_str(), mode) != 0) {
        struct stat st;
        if (errno != EEXIST || wpx::host().stat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (errno == EEXIST)
                errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

} // namespace wpx

namespace {

// The files of a machine folder; takes no lock, so the first use can call it under machineLock.
// Why a profile value cannot be kept, empty when it can. A value is one line of the profile; the
// user's name becomes a folder of C:\Users; the CA file is read whole before every connection.
std::string refusalOf(const std::string &key, const std::string &value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return "the value of " + key + " holds a control character";
    const std::string lower = wpx::asciiLower(key);
    if (lower == "username") {
        const bool onlyDotsAndBlanks = value.find_first_not_of(". ") == std::string::npos;
        if ((onlyDotsAndBlanks && !value.empty()) || value.find("..") != std::string::npos ||
            value.find_first_of("\\/\"[]:;|=,+*?<>@") != std::string::npos)
            return "UserName " + value + " is not a user name Windows accepts";
    }
    if (lower == "cafile" && !value.empty()) {
        struct stat st;
        if (wpx::host().stat(value.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return "CaFile " + value + " is not a regular file";
    }
    return "";
}

void writeMachine(const std::string &hostDir, const std::map<std::string, std::string> &overrides) {
    using wpx::makeHostDirs;
    std::map<std::string, std::string> existing = readProfile(hostDir);
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto &entry : defaultProfile()) {
        auto old = existing.find(wpx::asciiLower(entry.first));
        values.emplace_back(entry.first, old != existing.end() ? old->second : entry.second);
    }
    // The keys a profile may leave out keep their values too, unless the overrides name them.
    for (const char *key : optionalProfileKeys)
        if (auto old = existing.find(wpx::asciiLower(key)); old != existing.end())
            values.emplace_back(key, old->second);
    for (const auto &entry : overrides) {
        bool replaced = false;
        for (auto &value : values)
            if (wpx::asciiLower(value.first) == wpx::asciiLower(entry.first)) {
                value.second = entry.second;
                replaced = true;
            }
        if (!replaced)
            values.emplace_back(entry.first, entry.second);
    }
    std::string user = "user";
    for (const auto &value : values) {
        if (const std::string refusal = refusalOf(value.first, value.second); !refusal.empty())
            throw std::runtime_error(refusal);
        if (wpx::asciiLower(value.first) == "username" && !value.second.empty())
            user = value.second;
    }
    if (!makeHostDirs(hostDir, 0700))
        throw std::runtime_error("cannot create machine folder " + hostDir + ": " + std::strerror(errno));

    const std::string c = hostDir + "/drive_c";
    const std::string home = c + "/Users/" + user;
    for (const std::string &dir :
         {c + "/Windows/System32", c + "/Windows/SysWOW64", c + "/Windows/Temp", c + "/ProgramData",
          c + "/Program Files/Common Files", c + "/Program Files (x86)/Common Files",
          home + "/AppData/Roaming", home + "/AppData/LocalLow", home + "/Desktop", hostDir + "/registry",
          hostDir + "/state"}) {
        if (!makeHostDirs(dir))
            throw std::runtime_error("cannot create machine folder " + dir + ": " + std::strerror(errno));
    }
    // The user's temporary folder is private: nobody else may plant files or links in it.
    if (!makeHostDirs(home + "/AppData/Local/Temp", 0700) ||
        wpx::host().chmod((home + "/AppData/Local/Temp").c_str(), 0700) != 0)
        throw std::runtime_error("cannot create temporary folder: " + std::string(std::strerror(errno)));

    // The old profile stays until the new one is whole on disk: a full disk or a kill leaves it.
    std::string text = "# Emulated Windows machine: what the system reports to programs.\n";
    for (const auto &value : values)
        text += value.first + "=" + value.second + "\n";
    const std::string path = hostDir + "/" + profileFileName;
    if (!wpx::replaceFileWhole(path, [&](int fd) { return wpx::writeAll(fd, text.data(), text.size()); }))
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

} // namespace

namespace wpx {

std::vector<std::string> profileKeys() {
    std::vector<std::string> keys;
    for (const auto &entry : defaultProfile())
        keys.push_back(entry.first);
    keys.insert(keys.end(), std::begin(optionalProfileKeys), std::end(optionalProfileKeys));
    return keys;
}

void createMachine(const std::string &hostDir, const std::map<std::string, std::string> &overrides) {
    writeMachine(hostDir, overrides);
    std::shared_ptr<Machine> old;
    std::lock_guard<std::mutex> guard(machineLock);
    if (current() && current()->folder == hostDir) {
        // The new profile, and everything read from the old one, afresh.
        old = std::move(current());
        current() = std::make_shared<Machine>(hostDir);
    }
}

std::string profileValue(const std::string &key, const std::string &fallback) {
    std::string value = machine()->profileValue(wpx::asciiLower(key));
    return value.empty() ? fallback : value;
}

long profileInt(const std::string &key, long fallback) {
    std::string text = profileValue(key);
    if (text.empty())
        return fallback;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0' ? value : fallback;
}

double profileDouble(const std::string &key, double fallback) {
    std::string text = profileValue(key);
    if (text.empty())
        return fallback;
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' ? value : fallback;
}

std::string userName() {
    return profileValue("UserName", "user");
}

std::string tempFolder() {
    std::string path = "C:\\Users\\" + userName() + "\\AppData\\Local\\Temp\\";
    std::string host;
    if (toHostPath(path, host)) {
        // Keep the folder private even when something made it missing or widened its mode.
        struct stat st;
        if (wpx::host().lstat(host.c_str(), &st) != 0)
            makeHostDirs(host, 0700);
        else if (S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077))
            wpx::host().chmod(host.c_str(), 0700);
    }
    return path;
}

bool nativeAmd64() {
    std::string arch = profileValue("NativeArch", "amd64");
    return arch == "amd64" || arch == "AMD64" || arch == "x64";
}

bool process32() {
    return !nativeAmd64() || profileInt("ProcessBits", 32) == 32;
}

bool toHostPath(const std::string &windowsPath, std::string &hostPath, PathUse use) {
    std::string path = windowsPath;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    if (path.rfind("\\\\?\\", 0) == 0)
        path = path.substr(4);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (path.rfind("\\\\", 0) == 0) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    char drive = 0;
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        drive = static_cast<char>(path[0] | 0x20);
        rest = path.substr(2);
    } else if (path[0] == '\\') {
        drive = 'c';
    } else {
        // Relative: below the machine's current folder, never the host's.
        std::string current = currentFolder();
        if (current.empty())
            return false;
        return toHostPath(current + "\\" + path, hostPath, use);
    }

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        for (unsigned char c : part)
            if (isForbiddenNameChar(c)) {
                SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.pop_back();
        if (part.empty()) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        parts.push_back(part);
    }

    const bool programDrive = drive == 'z';
    if (programDrive && use != PathUse::Read) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string host = programDrive ? "" : machineDir() + "/drive_" + drive;
    for (const std::string &part : parts)
        host += "/" + matchEntry(host.empty() ? "/" : host, part);
    if (host.empty())
        host = "/";
    if (!staysInside(host, programDrive, use != PathUse::Entry)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    hostPath = host;
    return true;
}

std::string currentFolder() {
    char cwd[4096];
    if (wpx::host().getcwd(cwd, sizeof cwd) == nullptr) {
        SetLastError(errnoToWinError(errno));
        return "";
    }
    std::string drives = machineDir() + "/drive_";
    std::string host = cwd;
    if (host.rfind(drives, 0) == 0 && host.size() > drives.size() &&
        (host.size() == drives.size() + 1 || host[drives.size() + 1] == '/'))
        return toWindowsPath(host);
    // The user's profile folder, as specialFolder(CSIDL_PROFILE) of WinFolders.h gives it.
    return profileValue("Folder.Profile", "C:\\Users\\" + userName());
}

std::string toWindowsPath(const std::string &hostPath) {
    std::string absolute = hostPath;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[4096];
        if (wpx::host().getcwd(cwd, sizeof cwd) != nullptr)
            absolute = std::string(cwd) + "/" + absolute;
    }
    std::string prefix = machineDir() + "/drive_";
    std::string windows;
    if (absolute.rfind(prefix, 0) == 0 && absolute.size() > prefix.size() &&
        (absolute.size() == prefix.size() + 1 || absolute[prefix.size() + 1] == '/')) {
        windows = std::string(1, static_cast<char>(absolute[prefix.size()] & ~0x20)) + ":" +
                  absolute.substr(prefix.size() + 1);
        if (windows.size() == 2)
            windows += "\\";
    } else {
        windows = "Z:" + absolute;
    }
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

} // namespace wpx
