// wpxmachine: creates emulated Windows machines and inspects or seeds their registry.
#include "Windows.h"
#include "WpxMachineControl.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

const char *const usage = "usage: wpxmachine create <folder> [Key=Value ...]\n"
                          "       wpxmachine profile <folder>\n"
                          "       wpxmachine registry-dump <folder>\n"
                          "       wpxmachine registry-seed <folder> <file|->\n"
                          "       wpxmachine path <folder> <Windows path>\n";

int fail(const std::string &message) {
    std::cerr << "wpxmachine: " << message << "\n";
    return 1;
}

bool isMachine(const std::string &folder) {
    struct stat st;
    return stat((folder + "/profile.txt").c_str(), &st) == 0;
}

// A key the machine reads (in any case, as it reads them): one of its keys or Folder.<Name> of a
// special folder. A key it does not know is a typo that would leave the setting at its default.
bool knownProfileKey(const std::string &key) {
    const std::string wanted = wpx::asciiLower(key);
    for (const std::string &known : wpx::profileKeys())
        if (wpx::asciiLower(known) == wanted)
            return true;
    for (const std::string &name : wpx::specialFolderNames())
        if (wpx::asciiLower("Folder." + name) == wanted)
            return true;
    return false;
}

std::string knownProfileKeys() {
    std::string text;
    for (const std::string &known : wpx::profileKeys())
        text += known + ", ";
    text += "Folder.<Name> (<Name>: ";
    const std::vector<std::string> folders = wpx::specialFolderNames();
    for (size_t i = 0; i < folders.size(); ++i)
        text += (i ? ", " : "") + folders[i];
    return text + ")";
}

// The stand-in web browser's place on the machine, and the .html association that makes it the
// default browser.
const char *const kBrowserPath = "C:\\Program Files\\Wpx Browser\\wpxbrowser.exe";
const char *const kBrowserAssociation =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.html]\n"
    "@=\"WpxBrowserHTML\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\WpxBrowserHTML\\shell\\open\\command]\n"
    "@=\"\\\"C:\\\\Program Files\\\\Wpx Browser\\\\wpxbrowser.exe\\\" \\\"%1\\\"\"\n";

// Copies a program of this tool's folder to the machine; false with a message on failure.
bool placeProgram(const std::filesystem::path &from, const std::string &windowsPath) {
    namespace fs = std::filesystem;
    std::string host;
    std::error_code error;
    if (!wpx::toHostPath(windowsPath, host) ||
        (fs::create_directories(fs::path(host).parent_path(), error), error) ||
        !fs::copy_file(from, host, fs::copy_options::overwrite_existing, error)) {
        fail("cannot place " + from.string() + " as " + windowsPath + (error ? ": " + error.message() : ""));
        return false;
    }
    fs::permissions(host,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
    return true;
}

// StandInBrowser=1: the stand-in web browser (and the desktop shell that starts programs for the
// desktop user) on the machine, with .html files associated with it.
int placeStandInBrowser() {
    std::error_code error;
    const std::filesystem::path tools = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error)
        return fail("cannot find the folder of wpxmachine: " + error.message());
    for (const char *shell : {"C:\\Windows\\explorer.exe", "C:\\Windows\\System32\\explorer.exe",
                              "C:\\Windows\\SysWOW64\\explorer.exe"})
        if (!placeProgram(tools / "explorer", shell))
            return 1;
    if (!placeProgram(tools / "wpxbrowser", kBrowserPath))
        return 1;
    std::string message;
    if (!wpx::registryImport(kBrowserAssociation, message))
        return fail("cannot associate .html with the stand-in browser: " + message);
    return 0;
}

// Writes the profile: keys the machine does not know are refused before anything is written.
int create(const std::string &folder, const std::vector<std::string> &settings) {
    std::map<std::string, std::string> profile;
    for (const std::string &setting : settings) {
        size_t eq = setting.find('=');
        if (eq == std::string::npos || eq == 0)
            return fail("not a Key=Value setting: " + setting);
        const std::string key = setting.substr(0, eq);
        if (!knownProfileKey(key))
            return fail("unknown profile key " + key + "; known keys: " + knownProfileKeys());
        profile[key] = setting.substr(eq + 1);
    }
    try {
        wpx::createMachine(folder, profile);
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    wpx::useMachine(folder);
    if (wpx::profileInt("StandInBrowser", 0) != 0)
        return placeStandInBrowser();
    return 0;
}

int seed(const std::string &source) {
    std::stringstream text;
    if (source == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(source, std::ios::binary);
        if (!in)
            return fail("cannot read " + source);
        text << in.rdbuf();
    }
    std::string error;
    if (!wpx::registryImport(text.str(), error))
        return fail(source + ": " + error);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        std::cerr << usage;
        return 2;
    }
    const std::string &command = args[0], &folder = args[1];
    if (command == "create")
        return create(folder, std::vector<std::string>(args.begin() + 2, args.end()));
    if (command != "profile" && command != "registry-dump" && command != "registry-seed" &&
        command != "path") {
        std::cerr << usage;
        return 2;
    }
    if (!isMachine(folder))
        return fail("no machine in " + folder + " (create one first)");
    wpx::useMachine(folder);
    if (command == "profile" && args.size() == 2) {
        std::ifstream in(folder + "/profile.txt");
        std::cout << in.rdbuf();
        return 0;
    }
    if (command == "registry-dump" && args.size() == 2) {
        std::cout << wpx::registryExport();
        return 0;
    }
    if (command == "registry-seed" && args.size() == 3)
        return seed(args[2]);
    if (command == "path" && args.size() == 3) {
        std::string host;
        if (!wpx::toHostPath(args[2], host, wpx::PathUse::Read))
            return fail("not a valid Windows path: " + args[2]);
        std::cout << host << "\n";
        return 0;
    }
    std::cerr << usage;
    return 2;
}
