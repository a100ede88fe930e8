// The package format of the emulated machine's Windows Installer (install/tools/README.md): an
// archive of named entries whose first entry, "manifest", describes the product (code, name,
// version, bitness), its default properties, the files it installs and the registry values it
// writes. Only texts and bytes here; the programs do the file work.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvpkg {

struct Entry {
    std::string name;
    std::vector<unsigned char> bytes;
};

// "ORVPKG 1\n", then for each entry "<name> <size>\n", the bytes and "\n".
std::vector<unsigned char> writeArchive(const std::vector<Entry> &entries);
// False with a message when the bytes are not such an archive (or one without a first "manifest").
bool readArchive(const std::vector<unsigned char> &bytes, std::vector<Entry> &entries, std::string &error);

struct FileItem {
    std::string entry;  // the archive entry holding the bytes
    std::string target; // Windows path, properties in brackets
};

struct RegistryItem {
    std::string root; // "HKLM" or "HKCU"
    std::string key;  // path under the root, properties in brackets
    std::string name; // "" for the key's default value
    std::string type; // "REG_SZ", "REG_EXPAND_SZ" or "REG_DWORD"
    std::string data; // text, or the decimal number of a REG_DWORD; properties in brackets
};

struct Manifest {
    std::string productCode;
    std::string productName;
    std::string productVersion;
    std::string manufacturer;
    int bits = 32;
    bool rebootRequired = false;
    std::string statusKey; // HKLM key that receives MSIStatusError values after a failed install
    std::vector<std::pair<std::string, std::string>> properties; // defaults, in order
    std::vector<FileItem> files;
    std::vector<RegistryItem> registry;
};

// Parses manifest text ("Key=Value" lines, "#" comments); false with a message naming the line.
bool parseManifest(const std::string &text, Manifest &manifest, std::string &error);
// The manifest as text (parseManifest gives it back).
std::string formatManifest(const Manifest &manifest);

// Replaces each "[NAME]" by the property's value (names matched ignoring case, unknown ones empty);
// "[[" and "]]" stand for literal brackets.
std::string expandProperties(const std::string &text, const std::map<std::string, std::string> &properties);

// The product code form "{8-4-4-4-12 hexadecimal digits}".
bool isProductCode(const std::string &text);

// Upper case of an ASCII text.
std::string upper(const std::string &text);

} // namespace orvpkg
