/*
 * Turns package archives and their manifests into structures and back, working purely on memory.
 * readArchive splits the bytes into named entries and insists that the first is the manifest; its
 * text then suits parseManifest, which checks each line and fills a Manifest. formatManifest and
 * writeArchive go the other way. Bracketed properties stay unexpanded in the parsed manifest until
 * expandProperties is called with a set of values. Property names are upper-cased on both sides,
 * which is what makes their lookup ignore case.
 */
#include "tools/OrvikPackage.h"

#include <cctype>
#include <sstream>

namespace orvpkg {

namespace {

const char kMagic[] = "ORVPKG 1\n";

// A blank separates name from size in an entry header and a line break ends it, so neither may
// occur in a name. parseManifest applies the same rule to the entries that File lines refer to.
bool isValidEntryName(const std::string &name) {
    if (name.empty())
        return false;
    for (char c : name) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\0')
            return false;
    }
    return true;
}

// Empty parts are kept, so the result has one part more than there are bars. A Registry value with
// nothing between its first two bars still gives four parts, the second an empty name for the
// key's default value.
std::vector<std::string> splitBar(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return parts;
        start = bar + 1;
    }
}

// Accepts plain digits without sign or blanks. The 19-digit limit rules out overflow:
// 9999999999999999999 is below the 64-bit maximum of 18446744073709551615.
bool parseDecimal(const std::string &text, unsigned long long &value) {
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

} // namespace

std::string upper(const std::string &text) {
    std::string out = text;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// An entry "a" holding "hi" becomes "a 2", a line break, "hi" and another line break. The size
// comes first so that the bytes may contain line breaks themselves. Entries keep their order, so
// the caller has to put the manifest first for readArchive to accept the result.
std::vector<unsigned char> writeArchive(const std::vector<Entry> &entries) {
    std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic - 1);
    for (const Entry &entry : entries) {
        const std::string header = entry.name + " " + std::to_string(entry.bytes.size()) + "\n";
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
        out.push_back('\n');
    }
    return out;
}

bool readArchive(const std::vector<unsigned char> &bytes, std::vector<Entry> &entries, std::string &error) {
    entries.clear();
    const size_t magicSize = sizeof kMagic - 1;
    if (bytes.size() < magicSize || std::string(bytes.begin(), bytes.begin() + magicSize) != kMagic) {
        error = "not a package archive";
        return false;
    }
    size_t at = magicSize;
    while (at < bytes.size()) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        const std::string header(bytes.begin() + static_cast<long>(at),
                                 bytes.begin() + static_cast<long>(end));
        // The size follows the last blank; a further blank before it ends up in the name, which
        // isValidEntryName then refuses.
        const size_t blank = header.rfind(' ');
        unsigned long long size = 0;
        if (end == bytes.size() || blank == std::string::npos || !isValidEntryName(header.substr(0, blank)) ||
            !parseDecimal(header.substr(blank + 1), size)) {
            error = "bad entry header at byte " + std::to_string(at);
            return false;
        }
        at = end + 1;
        // The order matters: once size is known to fit in the remaining bytes, neither the second
        // subtraction nor at + size can wrap. With 14 bytes in all, at = 10 and size = 4, the data
        // fits but 14 - 10 - 4 leaves 0 bytes for the closing line break, so the entry is
        // truncated.
        if (size > bytes.size() - at || bytes.size() - at - size < 1 || bytes[at + size] != '\n') {
            error = "truncated entry " + header.substr(0, blank);
            return false;
        }
        entries.push_back({header.substr(0, blank),
                           std::vector<unsigned char>(bytes.begin() + static_cast<long>(at),
                                                      bytes.begin() + static_cast<long>(at + size))});
        at += size + 1;
    }
    if (entries.empty() || entries.front().name != "manifest") {
        error = "the archive does not begin with its manifest";
        return false;
    }
    return true;
}

// A repeated single-valued key overwrites the earlier value, while Property, File and Registry
// lines add up in order. After a failure manifest holds what was read before the bad line.
bool parseManifest(const std::string &text, Manifest &manifest, std::string &error) {
    manifest = Manifest();
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The first "=" ends the key, so values may contain more of them: "Property=DIR=a=b" gives
        // the key Property, and the inner split below gives DIR the value "a=b".
        const size_t eq = line.find('=');
        const std::string where = "manifest line " + std::to_string(number) + ": ";
        if (eq == std::string::npos || eq == 0) {
            error = where + "not a Key=Value line";
            return false;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "ProductCode") {
            if (!isProductCode(value)) {
                error = where + "not a product code: " + value;
                return false;
            }
            manifest.productCode = upper(value);
        } else if (key == "ProductName") {
            manifest.productName = value;
        } else if (key == "ProductVersion") {
            manifest.productVersion = value;
        } else if (key == "Manufacturer") {
            manifest.manufacturer = value;
        } else if (key == "Bits") {
            if (value != "32" && value != "64") {
                error = where + "Bits must be 32 or 64";
                return false;
            }
            manifest.bits = value == "64" ? 64 : 32;
        } else if (key == "RebootRequired") {
            manifest.rebootRequired = value == "1";
        } else if (key == "StatusKey") {
            manifest.statusKey = value;
        } else if (key == "Property") {
            const size_t inner = value.find('=');
            if (inner == std::string::npos || inner == 0) {
                error = where + "Property needs NAME=value";
                return false;
            }
            manifest.properties.emplace_back(upper(value.substr(0, inner)), value.substr(inner + 1));
        } else if (key == "File") {
            std::vector<std::string> parts = splitBar(value);
            if (parts.size() != 2 || !isValidEntryName(parts[0]) || parts[1].empty()) {
                error = where + "File needs <entry>|<target path>";
                return false;
            }
            manifest.files.push_back({parts[0], parts[1]});
        } else if (key == "Registry") {
            std::vector<std::string> parts = splitBar(value);
            // This is the REG_DWORD value, which hides the loop's line counter; where has already
            // taken in the line number.
            unsigned long long number = 0;
            if (parts.size() != 4) {
                error = where + "Registry needs <root>\\<key>|<name>|<type>|<data>";
                return false;
            }
            // Without a backslash the whole part becomes the root and the key stays empty, which
            // the check below refuses.
            const size_t slash = parts[0].find('\\');
            RegistryItem item{upper(parts[0].substr(0, slash)),
                              slash == std::string::npos ? "" : parts[0].substr(slash + 1), parts[1],
                              upper(parts[2]), parts[3]};
            if ((item.root != "HKLM" && item.root != "HKCU") || item.key.empty()) {
                error = where + "the root must be HKLM or HKCU, followed by a key";
                return false;
            }
            if (item.type != "REG_SZ" && item.type != "REG_EXPAND_SZ" && item.type != "REG_DWORD") {
                error = where + "unsupported value type " + parts[2];
                return false;
            }
            // The number is checked here, before properties are expanded, so bracketed data is
            // refused for this type. 4294967295 is the largest value accepted.
            if (item.type == "REG_DWORD" && (!parseDecimal(item.data, number) || number > 0xFFFFFFFFull)) {
                error = where + "a REG_DWORD needs a decimal number";
                return false;
            }
            manifest.registry.push_back(item);
        } else {
            error = where + "unknown key " + key;
            return false;
        }
    }
    if (manifest.productCode.empty()) {
        error = "the manifest names no ProductCode";
        return false;
    }
    return true;
}

// Fields at their defaults are left out, except Bits, which is always written. Comments and the
// original order of keys are not kept in a Manifest, so they do not come back.
std::string formatManifest(const Manifest &manifest) {
    std::ostringstream out;
    out << "ProductCode=" << manifest.productCode << "\n";
    if (!manifest.productName.empty())
        out << "ProductName=" << manifest.productName << "\n";
    if (!manifest.productVersion.empty())
        out << "ProductVersion=" << manifest.productVersion << "\n";
    if (!manifest.manufacturer.empty())
        out << "Manufacturer=" << manifest.manufacturer << "\n";
    out << "Bits=" << manifest.bits << "\n";
    if (manifest.rebootRequired)
        out << "RebootRequired=1\n";
    if (!manifest.statusKey.empty())
        out << "StatusKey=" << manifest.statusKey << "\n";
    for (const auto &[name, value] : manifest.properties)
        out << "Property=" << name << "=" << value << "\n";
    for (const FileItem &file : manifest.files)
        out << "File=" << file.entry << "|" << file.target << "\n";
    for (const RegistryItem &item : manifest.registry)
        out << "Registry=" << item.root << "\\" << item.key << "|" << item.name << "|" << item.type << "|"
            << item.data << "\n";
    return out.str();
}

std::string expandProperties(const std::string &text, const std::map<std::string, std::string> &properties) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Doubled brackets are tested first, or "[[" would be taken for the start of a property.
        // With DIR set to C:\T, "[[A]] [dir]\x" becomes "[A] C:\T\x".
        if (text.compare(i, 2, "[[") == 0 || text.compare(i, 2, "]]") == 0) {
            out += text[i];
            i += 2;
            continue;
        }
        const size_t close = text[i] == '[' ? text.find(']', i + 1) : std::string::npos;
        // A "[" that is never closed and a single "]" are copied as they are.
        if (close == std::string::npos) {
            out += text[i++];
            continue;
        }
        // The map is searched with an upper-cased name, so its keys must be upper case, as
        // parseManifest stores them. The value goes straight to out and is not scanned again, so
        // brackets inside it stay.
        auto found = properties.find(upper(text.substr(i + 1, close - i - 1)));
        if (found != properties.end())
            out += found->second;
        i = close + 1;
    }
    return out;
}

bool isProductCode(const std::string &text) {
    static const char pattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // X in the pattern stands for a hexadecimal digit of either case; the braces and hyphens
        // must match exactly.
        if (pattern[i] == 'X' ? !std::isxdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace orvpkg
