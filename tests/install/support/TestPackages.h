// Packages of the machine's msiexec made by tests: a manifest's text and files stored as an
// uncompressed package on the test's machine. Needs wpx_package.
#pragma once

#include "TestMachine.h"
#include "tools/OrvikPackage.h"

#include <string>
#include <utility>
#include <vector>

namespace wpxtest {

// Writes the package at windowsPath; files are {target path, content} pairs added to the manifest.
inline void writePackage(TestMachine &machine, const std::string &windowsPath, const std::string &manifest,
                         const std::vector<std::pair<std::string, std::string>> &files = {}) {
    std::string text = manifest;
    std::vector<orvpkg::Entry> entries(1);
    for (const auto &[target, content] : files) {
        const std::string name = "file" + std::to_string(entries.size());
        text += "File=" + name + "|" + target + "\n";
        entries.push_back({name, std::vector<unsigned char>(content.begin(), content.end())});
    }
    entries[0] = {"manifest", std::vector<unsigned char>(text.begin(), text.end())};
    const std::vector<unsigned char> bytes = orvpkg::writeArchive(entries);
    writeHostFile(machine.host(windowsPath), std::string(bytes.begin(), bytes.end()));
}

} // namespace wpxtest
