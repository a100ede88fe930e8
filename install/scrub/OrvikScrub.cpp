// The out-of-date version finder: latest-version document, installed runtimes, display names,
// deployment rule set and the removal log.
#include "scrub/OrvikScrub.h"

#include "common/FileUtils.h"
#include "common/InstalledRuntimes.h"
#include "common/Logger.h"
#include "common/NetUtils.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/XmlParser.h"
#include "common/tstrings.h"
#include "scrub/OCleaner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// The is64 inside the parentheses is the parameter, the one outside the member, which so holds
// exactly 0 or 1.
InstalledRuntimeEntry::InstalledRuntimeEntry(const std::string &text, bool is64)
    : OrvikVersion(text), is64(is64 ? 1 : 0) {}

// Picks a base name from the version numbers, then appends the update and the bitness. The cases
// are ordered, so each test relies on the earlier ones having failed. 1.6.0_01 becomes "Orvik(TM)
// Runtime Environment 6 Update 1", 1.7.0_05 becomes "Orvik(TM) 7 Update 5" and 1.7.0_06, past the
// limit, becomes "Orvik 7 Update 6".
std::string InstalledRuntimeEntry::getDisplayName() const {
    std::string name;
    if (minor() <= 4)
        name = "Orvik 2 Runtime Environment, SE v" + text;
    else if (minor() == 5)
        name = "O2SE Runtime Environment 5.0";
    else if (minor() == 6 && micro() == 0 && update() <= 1)
        name = "Orvik(TM) Runtime Environment 6";
    else if (minor() == 6 || (minor() == 7 && micro() == 0 && update() <= 5))
        name = "Orvik(TM) " + std::to_string(minor());
    else
        name = "Orvik " + std::to_string(minor());
    // Names up to minor 4 already carry the whole version text, so an update suffix would repeat
    // it. Update 0 adds nothing.
    if (minor() >= 5 && update() > 0)
        name += " Update " + std::to_string(update());
    if (is64Bit())
        name += " (64-bit)";
    return name;
}

VersionFamily::VersionFamily(const std::string &id, const std::string &latest, const std::string &baseline,
                             const std::string &minVersion, const std::string &maxVersion)
    : id(id), latestVersion(latest), baselineVersion(baseline), minVersion(minVersion),
      maxVersion(maxVersion) {}

namespace orvscrub {

const char *const latestVersionUrl = "https://www.orviksoft.com/applet/orvikLatestVersion.xml";
const char *const latestVersionUserAgent = "OrvikScrub";

// Negating the strict comparison makes the bound inclusive: equal versions pass here, and in
// versionAtMost too.
bool versionAtLeast(const OrvikVersion &a, const OrvikVersion &b) {
    return !a.lessThan(b);
}

bool versionAtMost(const OrvikVersion &a, const OrvikVersion &b) {
    return !b.lessThan(a);
}

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed parse does not reach xmlFreeTree.
struct TreeDeleter {
    void operator()(XmlNode *tree) const { xmlFreeTree(tree); }
};
using XmlTree = std::unique_ptr<XmlNode, TreeDeleter>;

// The text of an element's first child when that child is a text node.
bool childText(XmlNode *parent, const char *name, std::string &out) {
    // On every false return out stays untouched. parseFamily depends on that: it fills in the
    // defaults first and lets a missing or empty element leave them standing.
    XmlNode *element = parent != nullptr ? xmlFindElement(parent->firstChild, name) : nullptr;
    if (element == nullptr || element->firstChild == nullptr || !element->firstChild->isText)
        return false;
    out = element->firstChild->text;
    return true;
}

// Drops the update number, so 1.8.0_45 gives "1.8.0". The result has to match a family's id text
// character for character, since the ids serve as map keys just as the document spells them.
std::string familyKey(const OrvikVersion &version) {
    return tstrings::format("%d.%d.%d", version.major(), version.minor(), version.micro());
}

} // namespace

bool VersionFamilies::parseFamily(XmlNode *node, std::string &id, std::string &latest, std::string &baseline,
                                  std::string &minVersion, std::string &maxVersion) {
    if (node == nullptr || node->firstChild == nullptr)
        return false;
    const char *idText = xmlGetAttribute(node, "id");
    if (idText == nullptr)
        return false;
    // A family that gives nothing but its id uses that id as its latest and its baseline version.
    id = latest = baseline = idText;
    childText(node, "latestVersion", latest);
    childText(node, "baselineVersion", baseline);
    minVersion = id;
    // Has to come after latestVersion is read, as the default upper end is the final latest text.
    // With id "1.8.0", latest "1.8.0_45" and no ranges, the range runs from 1.8.0 to 1.8.0_45.
    maxVersion = latest;
    XmlNode *ranges = xmlFindElement(node->firstChild, "ranges");
    XmlNode *range = ranges != nullptr ? xmlFindElement(ranges->firstChild, "range") : nullptr;
    // Each bound is replaced separately, so a range naming just one of them keeps the default for
    // the other.
    if (range != nullptr) {
        childText(range, "minVersion", minVersion);
        childText(range, "maxVersion", maxVersion);
    }
    return true;
}

bool VersionFamilies::parse(const std::string &text) {
    // xmlParse gets a writable, zero-terminated copy. Declared before the tree, the buffer is
    // destroyed after it, so it stays alive for as long as the tree does.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // Freed on every way out, a version text that does not parse included.
    XmlTree tree(xmlParse(buffer.data()));
    if (!tree)
        return false;
    XmlNode *versions = xmlFindElement(tree.get(), "ovmVersions");
    XmlNode *first = versions != nullptr ? xmlFindElement(versions->firstChild, "family") : nullptr;
    // From the first "family" on, every following sibling that looks like a family is one.
    for (XmlNode *node = first; node != nullptr; node = node->nextSibling) {
        std::string id, latest, baseline, minVersion, maxVersion;
        if (!parseFamily(node, id, latest, baseline, minVersion, maxVersion))
            continue;
        // A repeated id replaces the earlier family. Building the VersionFamily parses its five
        // texts, and if one throws, the families stored before it remain in the map.
        families.insert_or_assign(id, VersionFamily(id, latest, baseline, minVersion, maxVersion));
    }
    return true;
}

// The pointer leads into the map, so it must not outlive this object.
const VersionFamily *VersionFamilies::find(const std::string &versionText) const {
    auto found = families.find(familyKey(OrvikVersion(versionText)));
    return found != families.end() ? &found->second : nullptr;
}

// With baseline 1.8.0_45, version 1.8.0_45 is up to date and 1.8.0_44 is not. A version of an
// unknown family counts as up to date, so findOutOfDate does not report it.
bool VersionFamilies::isUpToDate(const std::string &versionText) const {
    const VersionFamily *family = find(versionText);
    return family == nullptr || versionAtLeast(OrvikVersion(versionText), family->getBaseline());
}

// findOutOfDate asks this after isUpToDate has returned false, which implies a family, so the
// answer for a missing family does not arise there.
bool VersionFamilies::isInUninstallRange(const std::string &versionText) const {
    const VersionFamily *family = find(versionText);
    if (family == nullptr)
        return true;
    OrvikVersion version(versionText);
    return versionAtLeast(version, family->getMinVersion()) &&
           versionAtMost(version, family->getMaxVersion());
}

void OrvikScrub::fetchLatestVersionXml(std::string &out) {
    HttpConnection connection(latestVersionUrl);
    connection.setUserAgent(latestVersionUserAgent);
    out = connection.connect(true).saveToString();
}

void OrvikScrub::listInstalled(std::vector<InstalledRuntimeEntry> &out) {
    InstalledRuntimes runtimes;
    OrvikVersionList list = runtimes.getList(3);
    for (int i = 0; i < list.count; ++i)
        out.emplace_back(list.first[i]->version, list.first[i]->view != 1);
}

// Fetches and parses the document, lists the installed runtimes, then filters and sorts them. The
// entries are gathered in a local list, so a failed download or listing leaves out as it was.
void OrvikScrub::findOutOfDate(std::vector<InstalledRuntimeEntry> &out, const std::string &installerVersion) {
    std::string document;
    fetchLatestVersionXml(document);
    VersionFamilies families;
    families.parse(document); // a document that is not XML leaves no families: nothing is out of date
    OrvikVersion installer(installerVersion);
    std::vector<InstalledRuntimeEntry> installed;
    listInstalled(installed);
    for (InstalledRuntimeEntry &entry : installed) {
        // The installer's own version is dropped even when it lies below its family's baseline.
        if (entry.equals(installer) || families.isUpToDate(entry.getText()))
            continue;
        // The range decides preselection, not membership: an outdated version outside it is still
        // reported. Fresh entries have flags 1, so adding 8 once gives 9; a second addition would
        // give 17 and lose the mark.
        if (families.isInUninstallRange(entry.getText()))
            entry.setFlags(entry.getFlags() + InstalledRuntimeEntry::preselected);
        out.push_back(entry);
    }
    // Sorts the whole of out, including entries the caller had put there. Stability keeps equal
    // versions in listing order, so the 32-bit entry stays ahead of the 64-bit one.
    std::stable_sort(
        out.begin(), out.end(),
        [](const InstalledRuntimeEntry &a, const InstalledRuntimeEntry &b) { return a.lessThan(b); });
}

bool OrvikScrub::uninstallOVMVersion(const std::string &versionText, bool is64) {
    const char *const function = "orvscrub::OrvikScrub::uninstallOVMVersion";
    int bits = is64 ? 64 : 32;
    unsigned int exitCode = 0;
    if (OCleaner::uninstall(versionText.c_str(), bits, &exitCode)) {
        WPX_LOG(Logger::INFO_LEVEL, function,
                tstrings::format("%s %dbit successfully uninstalled", versionText.c_str(), bits));
        return true;
    }
    // A version the registry does not show leaves the code at 0, and its text says so.
    WPX_LOG(
        Logger::ERROR_LEVEL, function,
        tstrings::format("%s failed with %s",
                         tstrings::format("Failed to uninstall %s %dbit", versionText.c_str(), bits).c_str(),
                         formatSystemError(exitCode).c_str()));
    return false;
}

bool OrvikScrub::isDeploymentRuleSetPresent() {
    return pathExists(
        joinPath(SysInfo::getWindowsDir(), "\\Meridane\\Orvik\\Deployment\\DeploymentRuleSet.oar"));
}

void getScrubLogPath(char *buffer) {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH)
        std::strcpy(folder, "%TEMP%");
    // GetTempPathA ends its path with a backslash, so the file name is appended without a
    // separator.
    std::string path = std::string(folder) + "OrvikScrub.log";
    // A path that does not fit names no log at all rather than a cut one.
    if (path.size() >= scrubLogPathSize)
        path.clear();
    // At most 239 characters and the terminating zero are copied, which just fills the 240 of the
    // buffer. A cleared path copies the zero alone.
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

// The caller owns the returned handle and has to close it. An empty path from getScrubLogPath
// makes CreateFileA fail and is reported like other failures.
HANDLE openScrubLog(DWORD access, DWORD disposition) {
    char path[scrubLogPathSize];
    getScrubLogPath(path);
    HANDLE file =
        CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read before any other system call can overwrite it.
        DWORD error = GetLastError();
        // Starts empty, so if no system text is found the prefix is printed alone.
        char message[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                       sizeof message, nullptr);
        std::fprintf(stderr, "Create-File-Wrapper:%s", message);
        std::fflush(stderr);
    }
    return file;
}

void writeScrubLog(const char *text, HANDLE file) {
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

} // namespace orvscrub
