// The installer configuration XML ("orvinstall.cfg"): the base URL of the packages, msiexec options,
// the status-ping and country-lookup URLs and the sponsor data, in "information" blocks per
// language under the root "orvik-update".
#include "wrapper/DownloadDialog.h"

#include "common/Locales.h"
#include "common/Logger.h"
#include "common/XmlParser.h"
#include "common/tstrings.h"
#include "res/DownloadStrings.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/WrapperOnline.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes of the file that are read; the rest is ignored.
constexpr DWORD configReadLimit = 20480;
// Characters of the configuration text shown in the syntax box.
constexpr size_t syntaxBoxTextLimit = 1024;

std::string readConfigText(const char *path) {
    std::vector<char> buffer(configReadLimit + 1, '\0');
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    DWORD total = 0;
    while (total < configReadLimit) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data() + total, configReadLimit - total, &got, nullptr) || got == 0)
            break;
        total += got;
    }
    CloseHandle(file);
    return std::string(buffer.data(), total);
}

// The text of the child element's first child node; null when the element is absent or has no text.
const char *childText(XmlNode *element, const char *name) {
    XmlNode *child = xmlFindElement(element->firstChild, name);
    if (child == nullptr || child->firstChild == nullptr || !child->firstChild->isText)
        return nullptr;
    const char *text = child->firstChild->text;
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

bool equals(const char *text, const char *expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

// One "information" block applied to the outputs.
class ConfigApplier {
public:
    ConfigApplier(char *baseUrl, size_t baseUrlSize, char *options, size_t optionsSize, int *ignoreNbi,
                  HANDLE parsedEvent)
        : baseUrl(baseUrl), baseUrlSize(baseUrlSize), options(options), optionsSize(optionsSize),
          ignoreNbi(ignoreNbi), parsedEvent(parsedEvent) {}

    // Whether the block held a base URL; message is set when a value was refused.
    bool apply(XmlNode *block) {
        if (childText(block, "ignore-nbi") != nullptr)
            *ignoreNbi = 1;
        if (const char *version = childText(block, "version"))
            recordNewVersion(version);
        const char *msiUrl = childText(block, "msi-url");
        if (msiUrl == nullptr)
            return false;
        if (std::strlen(msiUrl) >= baseUrlSize)
            return refuse("Configuration parsing error: installer url exceeds maximum size");
        std::strcpy(baseUrl, msiUrl);
        if (const char *online = childText(block, "online-options"))
            if (!mergeOptions(online))
                return true;
        postStatus = false;
        const char *postStatusUrl = childText(block, "post-status");
        if (postStatusUrl != nullptr && !equals(postStatusUrl, "0")) {
            if (!SetPostStatusUrl(postStatusUrl))
                return refuse("Configuration parsing error: postStatusURL");
            postStatus = true;
        }
        if (const char *checksum = childText(block, "sponsor-info"))
            if (!SetSponsorChecksum(checksum))
                return refuse("Configuration parsing error: sponsorChecksum");
        if (const char *preference = childText(block, "sponsor-preference"))
            SetSponsorPreference(preference);
        if (const char *lookup = childText(block, "cntry-lookup"))
            if (!SetCountryLookupUrl(lookup))
                return refuse("Configuration parsing error: countryLookupURL");
        SetEvent(parsedEvent);
        return true;
    }

    const char *message = nullptr;
    bool postStatus = false;

private:
    bool refuse(const char *text) {
        message = text;
        return true;
    }

    static void recordNewVersion(const char *version) {
        char current[256];
        DWORD size = sizeof current;
        if (!ReadPolicyValue(nullptr, "NewOVMVersion", current, &size))
            WritePolicyValue(nullptr, "NewOVMVersion", version);
    }

    // The block's options merged into the option text; false after a refusal.
    bool mergeOptions(const char *online) {
        size_t onlineLength = std::strlen(online);
        size_t previousLength = std::strlen(options);
        if (previousLength < 2) {
            if (onlineLength >= optionsSize)
                return !refuse("Configuration parsing error: installer options exceeds maximum size");
            std::strcpy(options, online);
        } else if (!IsAutoUpdateLaunch()) {
            if (onlineLength + previousLength >= optionsSize)
                return !refuse(
                    "Configuration parsing error: installer options exceeds maximum size (not orvik update)");
            std::memmove(options + onlineLength, options, previousLength + 1);
            std::memcpy(options, online, onlineLength);
        } else if (IsOverrideAllowed()) {
            if (onlineLength >= optionsSize)
                return !refuse("Configuration parsing error: installer options exceeds maximum size (orvik "
                               "update, override)");
            std::strcpy(options, online);
        }
        return true;
    }

    char *baseUrl;
    size_t baseUrlSize;
    char *options;
    size_t optionsSize;
    int *ignoreNbi;
    HANDLE parsedEvent;
};

// Scans the "information" blocks of the root: true when the last one applied held a base URL.
// Otherwise reason says why the document is refused.
bool scanBlocks(XmlNode *root, const std::string &language, ConfigApplier &applier, std::string &reason) {
    bool failed = true;
    reason = "no information block of version 1.0 for the language '" + language + "'" +
             (language == "en" ? "" : " or 'en'");
    for (XmlNode *node = root->firstChild; node != nullptr; node = node->nextSibling) {
        if (node->isText || !equals(node->text, "information"))
            continue;
        if (!equals(xmlGetAttribute(node, "version"), "1.0"))
            continue;
        const char *blockLanguage = xmlGetAttribute(node, "xml:lang");
        bool ownLanguage = equals(blockLanguage, language.c_str());
        if (!ownLanguage && !equals(blockLanguage, "en"))
            continue;
        failed = !applier.apply(node);
        if (applier.message != nullptr) {
            reason = applier.message;
            return false;
        }
        reason = "the information block has no msi-url";
        // A block in the user's own language is the last word; an "en" block may be overridden.
        if (ownLanguage)
            break;
    }
    return !failed;
}

// Whether the tree is a configuration document at all; otherwise reason says why not.
bool isConfigDocument(const XmlNode *tree, std::string &reason) {
    if (tree == nullptr || tree->isText) {
        reason = "it has no root element";
        return false;
    }
    if (!equals(tree->text, "orvik-update")) {
        reason = std::string("the root element is <") + tree->text + ">, not <orvik-update>";
        return false;
    }
    return true;
}

} // namespace

HRESULT CDownloadDialog::ParseConfig(const char *path, char *baseUrlOut, size_t baseUrlOutSize,
                                     char *optionsOut, size_t optionsOutSize, int *ignoreNbi) {
    *ignoreNbi = 0;
    std::string text = readConfigText(path);
    std::string language = Locale::getDefault().getAliasOrName();

    ConfigApplier applier(baseUrlOut, baseUrlOutSize, optionsOut, optionsOutSize, ignoreNbi,
                          configParsedEvent);
    std::vector<char> document(text.begin(), text.end());
    document.push_back('\0');
    XmlNode *tree = xmlParse(document.data());
    std::string reason;
    bool accepted = isConfigDocument(tree, reason) && scanBlocks(tree, language, applier, reason);
    xmlFreeTree(tree);

    SetPostStatus(applier.postStatus ? 1 : 0);
    if (accepted)
        return S_OK;
    if (applier.message != nullptr)
        WPX_LOG(Logger::INFO_LEVEL, "CDownloadDialog::ParseConfig", applier.message);
    WPX_LOG(Logger::ERROR_LEVEL, "CDownloadDialog::ParseConfig",
            tstrings::format("Configuration XML refused: %s (%u bytes read from %s)", reason.c_str(),
                             static_cast<unsigned>(text.size()), path));
    if (!silent) {
        char caption[1024];
        if (LoadStringA(nullptr, IDS_DL_CONFIG_SYNTAX_CAPTION, caption, sizeof caption) <= 0)
            caption[0] = '\0';
        std::string shown = text.substr(0, syntaxBoxTextLimit) + "....";
        MessageBoxA(PageWindow(), shown.c_str(), caption, MB_ICONERROR);
    }
    errorCode = ConfigRejected;
    return E_FAIL;
}
