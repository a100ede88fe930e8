// The finder of out-of-date runtime versions: reads the maker's latest-version document (runtime
// families with their baseline versions and uninstall ranges), lists the runtimes the registry shows
// as installed and keeps those below their family's baseline; gives each its display name, removes
// one through the cleaner, tells whether a deployment rule set governs the machine, and owns the
// removal log that the cleaner writes when it cannot start msiexec.
#pragma once

#include "Windows.h"
#include "common/OrvikVersion.h"

#include <map>
#include <string>
#include <vector>

struct XmlNode;

// One installed runtime: its version record (five numbers and the registry's version text), the
// registry view it comes from, and flags (1 after construction; the finder adds
// InstalledRuntimeEntry::preselected).
class InstalledRuntimeEntry : public OrvikVersion {
public:
    static constexpr int preselected = 8;

    // Parses text as a runtime version (throws when it does not parse completely).
    InstalledRuntimeEntry(const std::string &text, bool is64);

    bool is64Bit() const { return is64 != 0; }
    int getFlags() const { return flags; }
    void setFlags(int value) { flags = value; }

    // The name the removal pages show, such as "Orvik(TM) 6 Update 20" or "Orvik 7 Update 45 (64-bit)".
    std::string getDisplayName() const;

private:
    int is64;
    int flags = 1;
};

// One runtime family of the latest-version document.
class VersionFamily {
public:
    VersionFamily(const std::string &id, const std::string &latest, const std::string &baseline,
                  const std::string &minVersion, const std::string &maxVersion);

    OrvikVersion getId() const { return id; }
    OrvikVersion getLatest() const { return latestVersion; }
    OrvikVersion getBaseline() const { return baselineVersion; }
    OrvikVersion getMinVersion() const { return minVersion; }
    OrvikVersion getMaxVersion() const { return maxVersion; }

private:
    OrvikVersion id;
    OrvikVersion latestVersion;
    OrvikVersion baselineVersion; // installed versions below it are out of date
    OrvikVersion minVersion;      // the preselection range, both ends included
    OrvikVersion maxVersion;
};

namespace orvscrub {

// a >= b and a <= b over the five numbers, the first differing one deciding.
bool versionAtLeast(const OrvikVersion &a, const OrvikVersion &b);
bool versionAtMost(const OrvikVersion &a, const OrvikVersion &b);

// The families of the latest-version document by id text ("1.8.0").
class VersionFamilies {
public:
    // False when the text is not XML (nothing read); true otherwise, also when it holds no families.
    // A version text in a family that does not parse throws.
    bool parse(const std::string &text);
    // The id and the four version texts of one family element, defaults applied; false when the node
    // has no children or no "id".
    static bool parseFamily(XmlNode *node, std::string &id, std::string &latest, std::string &baseline,
                            std::string &minVersion, std::string &maxVersion);

    // The family of a version ("1.6.0" for 1.6.0_20), or null.
    const VersionFamily *find(const std::string &versionText) const;
    // No family, or not below the family's baseline.
    bool isUpToDate(const std::string &versionText) const;
    // No family, or within the family's uninstall range.
    bool isInUninstallRange(const std::string &versionText) const;

    const std::map<std::string, VersionFamily> &getFamilies() const { return families; }

private:
    std::map<std::string, VersionFamily> families;
};

// The address of the latest-version document: the maker's web host, secure scheme, fixed path.
extern const char *const latestVersionUrl;
// The user agent of its request.
extern const char *const latestVersionUserAgent;

class OrvikScrub {
public:
    // Appends the installed runtimes older than their family's baseline, ascending; the installer's
    // own version (installerVersion) is never among them. Download and parse failures throw.
    static void findOutOfDate(std::vector<InstalledRuntimeEntry> &out, const std::string &installerVersion);
    // The latest-version document; any failure is an HttpConnection exception.
    static void fetchLatestVersionXml(std::string &out);
    // The installed runtimes, the 32-bit registry view's first.
    static void listInstalled(std::vector<InstalledRuntimeEntry> &out);
    // Uninstalls one version through the cleaner and logs the outcome; the cleaner's exceptions pass.
    static bool uninstallOVMVersion(const std::string &versionText, bool is64);
    // <Windows>\Meridane\Orvik\Deployment\DeploymentRuleSet.oar exists.
    static bool isDeploymentRuleSetPresent();
};

// The removal log "<temporary folder>OrvikScrub.log".
constexpr size_t scrubLogPathSize = 240; // characters of the path buffer, terminating zero included
// Writes the path into buffer (scrubLogPathSize characters); an empty text when it does not fit.
void getScrubLogPath(char *buffer);
// Opens the removal log; on failure writes "Create-File-Wrapper:<system message>" to standard error
// and returns INVALID_HANDLE_VALUE.
HANDLE openScrubLog(DWORD access, DWORD disposition);
// Writes the text's bytes (no terminating zero, no line end).
void writeScrubLog(const char *text, HANDLE file);

} // namespace orvscrub
