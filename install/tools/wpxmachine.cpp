// wpxmachine: creates emulated Windows machines and inspects or seeds their registry.
#include "Windows.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

std::string lowerAscii(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A key the machine reads (in any case, as it reads them): one of its keys or Folder.<Name> of a
// special folder. A key it does not know is a typo that would leave the setting at its default.
bool knownProfileKey(const std::string &key) {
    const std::string wanted = lowerAscii(key);
    for (const std::string &known : wpx::profileKeys())
        if (lowerAscii(known) == wanted)
            return true;
    for (const std::string &name : wpx::specialFolderNames())
        if (lowerAscii("Folder." + name) == wanted)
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
