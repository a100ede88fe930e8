// The status ping: one XML request document per report, posted to the analytics endpoint and
// logged with the analytics token masked.
#include "wrapper/UpdateConf.h"

#include "common/AllUtils.h"
#include "common/HandleGuards.h"
#include "common/Logger.h"
#include "common/NetUtils.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/browsers.h"
#include "common/tstrings.h"
#include "config/InstallConfigData.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifndef ORVIK_ANALYTICS_ENDPOINT
#error                                                                                                       \
    "ORVIK_ANALYTICS_ENDPOINT (the production analytics endpoint's scheme and host) must be set by the build"
#endif
#ifndef ORVIK_ANALYTICS_TOKEN
#error "ORVIK_ANALYTICS_TOKEN (the number behind the production analytics token) must be set by the build"
#endif

namespace {

// Capacity of the whole document: the opening text, the elements, the closing tag and the
// terminating zero share these 2048 bytes.
const size_t kDocumentSize = 2048;
const char *const kDocumentStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <request> ";
const char *const kDocumentEnd = "</request>";
const char *const kDefaultReportSuite = "meridaneinstallstat";
const char *const kStagingToken = "qelmitraxuvob";
const char *const kPlainHttpToken = "zikrovelbatumy";

// Worked out once per process.
bool identityKnown = false;
// Both texts are meaningful only while identityKnown is true; workOutIdentity fills them and
// ResetStatusPingIdentity empties them.
std::string visitorId;
std::string newestOtherVersion;

const char *textOrNull(const char *text) {
    return text ? text : "(null)";
}

// Seconds since 1970 on the machine's clock.
uint64_t currentTime() {
    // FILETIME counts 100 ns ticks since 1601, so the 1970 offset is taken off first and the rest
    // divided by 10,000,000. A clock set before 1970 gives 0, because the unsigned subtraction
    // would otherwise wrap to a huge number.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t epoch = 116444736000000000ull; // 1970-01-01 in 100 ns units since 1601
    return ticks > epoch ? (ticks - epoch) / 10000000ull : 0;
}

// Must run before visitorId or newestOtherVersion is used. A visitor id kept in the policy values
// is taken over, so several processes report the same one; without it a new id is made from the
// tick count and the clock and stored for the next process.
void workOutIdentity() {
    if (identityKnown)
        return;
    char stored[32] = {};
    DWORD size = sizeof(stored);
    // A stored text that comes back shorter than 16 is not accepted as an id and gets replaced by
    // a new one.
    if (ReadPolicyValue(nullptr, "VisitorId", stored, &size) && size >= 16) {
        visitorId = stored;
    } else {
        const uint64_t now = currentTime();
        // Hexadecimal without leading zeros, so the length varies. Ticks 0x1a2b3c4 and time
        // 0x65000000 give "1a2b3c4", "65000000" and "0", together 16 characters, which are split
        // below into "1a2b3c46-50000000".
        std::string text = tstrings::format("%lx%lx%lx", static_cast<unsigned long>(GetTickCount()),
                                            static_cast<unsigned long>(now & 0xFFFFFFFFu),
                                            static_cast<unsigned long>(now >> 32));
        // Soon after a system start the tick count has few digits. With ticks 0x5000 the text has
        // 4 + 8 + 1 = 13 characters, and three "f" bring it to 16.
        if (text.size() < 16)
            text += std::string("ffffffff").substr(0, 16 - text.size());
        // With the dash the id has at least 17 characters when the text was filled to 16, so it
        // passes the length check above when it is read back. Three parts of at most 8 digits and
        // the dash make 25, which fits the 32-byte read buffer.
        const size_t half = text.size() / 2;
        visitorId = text.substr(0, half) + "-" + text.substr(half);
        WritePolicyValue(nullptr, "VisitorId", visitorId.c_str());
    }
    char newest[128] = {};
    // At most 29 characters of the version are kept; "XX" marks that no other version was found.
    newestOtherVersion = FindNewestOtherOvmVersion(newest) ? std::string(newest).substr(0, 29) : "XX";
    identityKnown = true;
}

// The production endpoint's address, followed by the end of the URL or by what may follow a host.
bool isProductionEndpoint(const std::string &url) {
    // A plain prefix comparison comes first, then the character behind the prefix decides. The
    // comma counts as an end of the address because a status URL may carry a report suite behind
    // one.
    const std::string endpoint = ORVIK_ANALYTICS_ENDPOINT;
    if (url.compare(0, endpoint.size(), endpoint) != 0)
        return false;
    // A longer host that merely starts with the endpoint's name is another host.
    return url.size() == endpoint.size() || std::strchr("/:,?#", url[endpoint.size()]) != nullptr;
}

// The order of the tests matters: a URL without https gets the plain token even if the production
// test would accept it, so the production token is not chosen for it. The staging token is what
// remains for other https addresses.
std::string analyticsToken(const std::string &url) {
    if (url.find("https://") == std::string::npos)
        return kPlainHttpToken;
    // The number is written as lower-case hexadecimal without leading zeros, after being cut to 32
    // bits.
    if (isProductionEndpoint(url))
        return tstrings::format("%x", static_cast<unsigned>(static_cast<uint32_t>(ORVIK_ANALYTICS_TOKEN)));
    return kStagingToken;
}

std::string reportSuiteOf(const std::string &url, const char *reportSuite) {
    const size_t comma = url.find(',');
    if (comma != std::string::npos)
        return url.substr(comma + 1);
    return reportSuite ? reportSuite : kDefaultReportSuite;
}

// The ping document: elements are left out when they would not fit, and the closing tag always does.
class PingDocument {
public:
    // The buffer must hold a terminated text from the start, since elements are appended behind
    // what is already there.
    PingDocument() { std::strcpy(buffer, kDocumentStart); }
    void add(const char *tag, const std::string &value) {
        // The limit passed on is 2048 - 10 = 2038, which holds back the length of "</request>".
        // Without this reserve the unchecked strcat in close() could write past the buffer.
        appendXmlElement(buffer, kDocumentSize - std::strlen(kDocumentEnd), tag, value.c_str());
    }
    void add(const char *tag, int value) { add(tag, tstrings::format("%d", value)); }
    // Call it once, after the last add(): a second call appends another closing tag, and a later
    // element would land behind the end of the request. The returned pointer refers to the member
    // buffer and is valid as long as the document object lives.
    const char *close() {
        std::strcat(buffer, kDocumentEnd);
        return buffer;
    }

private:
    char buffer[kDocumentSize] = {};
};

// A null value deletes the entry. The next process then starts with a new visitor id, while this
// one keeps the id in memory until ResetStatusPingIdentity is called.
void deleteVisitorIdAndMethod() {
    WritePolicyValue(nullptr, "VisitorId", nullptr);
    WritePolicyValue(nullptr, "Method", nullptr);
}

// Result 0, version "1.8" and "32bit" give ";ovm|0;;;;evar3=1.8|evar32=32bit". The empty fields
// between the semicolons hold their positions and must stay.
std::string productLine(int result, const std::string &version, const char *bits) {
    return tstrings::format(";ovm|%d;;;;%s=%s|%s=%s", result, "evar3", version.c_str(), "evar32", bits);
}

// One product line for each bitness named in bits, joined by a comma. Needs workOutIdentity to
// have run, since newestOtherVersion stands in for a missing, one-character or "NA" fromVersion.
std::string productsText(int result, const char *fromVersion, const char *otherBitsVersion,
                         const std::string &bits, const std::string &status) {
    const std::string line32 =
        fromVersion && std::strlen(fromVersion) >= 2 && std::strcmp(fromVersion, "NA") != 0
            ? fromVersion
            : newestOtherVersion;
    const std::string line64 = otherBitsVersion && *otherBitsVersion ? otherBitsVersion : "XX";
    std::string products;
    // With both "32bit" and "64bit" in the text the 32-bit line comes first. A text that names
    // neither is reported as 64-bit.
    if (bits.find("32bit") != std::string::npos) {
        products = productLine(result, line32, "32bit");
        if (bits.find("64bit") != std::string::npos)
            products.append(",").append(productLine(result, line64, "64bit"));
    } else {
        products = productLine(result, line64, "64bit");
    }
    // "exists" is left out here because it only steers the result code in sendHeadRequest.
    // "reinstall" and "decline" do not arrive here, as that function returns before the products
    // are built.
    if (!status.empty() && status != "exists")
        products += status;
    return products;
}

bool pingsEnabled() {
    try {
        return GetBoolConfigValue(WEB_ANALYTICS);
    } catch (const std::exception &e) {
        // Without an answer no ping leaves the machine.
        logException(WPX_SOURCE_LOCATION("SendHeadRequest"), e);
        return false;
    }
}

// A null value name reads the key's default value. A missing key, a failed read, a value longer
// than 2056 bytes and a type that is not text give the empty string, so callers cannot tell these
// cases apart.
std::string readDefaultValue(HKEY root, const char *path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    OwnedRegKey held(key);
    char data[2056 + 1] = {};
    // One byte is held back for the zero written below: the registry may hold text without a
    // terminator, and RegQueryValueExA returns it as it is stored.
    DWORD size = sizeof(data) - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    data[size < sizeof(data) ? size : sizeof(data) - 1] = '\0';
    return data;
}

// The default browser as the older systems record it: the http open command and its DDE application.
int defaultBrowserFromClasses() {
    // The command line is looked at before the DDE entry, so a command naming chrome.exe is
    // decided without the second key. The codes are those of GetDefaultBrowser: 1, 2 and 3 for a
    // browser, 0 when nothing could be read.
    if (readDefaultValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command").find("chrome.exe") !=
        std::string::npos)
        return 3;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "http\\shell\\open\\ddeexec\\Application", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    OwnedRegKey held(key);
    char data[2056 + 1] = {};
    DWORD size = sizeof(data) - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) !=
        ERROR_SUCCESS)
        return 0;
    data[size < sizeof(data) ? size : sizeof(data) - 1] = '\0';
    const std::string application = data;
    // The comparison is exact, including case. Another name, or an empty one, counts as 3.
    if (application == "IExplore")
        return 1;
    if (application == "Firefox")
        return 2;
    return 3;
}

// Splits at "<", ">" and blanks, dropping empty tokens.
std::vector<std::string> documentTokens(const std::string &text) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        // "<evar4>i586</evar4>" becomes "evar4", "i586" and "/evar4". The slash stays on the
        // closing name, and LogHeadRequestBuffer relies on it to tell closing tags apart.
        if (c == '<' || c == '>' || c == ' ') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // Text behind the last separator has nothing after it to push it, so it is added here.
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

} // namespace

// The next report works the identity out again. The stored policy value is not touched, so an id
// that is still stored comes back.
void ResetStatusPingIdentity() {
    identityKnown = false;
    visitorId.clear();
    newestOtherVersion.clear();
}

// Returns 1 for Internet Explorer, 2 for Firefox, 3 for another browser and 0 when the choice
// cannot be read. The user's own choice is preferred where the system records one; the class
// entries serve older systems and users without a recorded choice.
int GetDefaultBrowser() {
    if (SysInfo::getWindowsVersionClass() < 2)
        return defaultBrowserFromClasses();
    HKEY user = nullptr;
    // Opens the hive of the user the thread is running as, which under impersonation can differ
    // from the process's cached HKEY_CURRENT_USER.
    if (RegOpenCurrentUser(KEY_READ, &user) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldUser(user);
    HKEY choice = nullptr;
    const LONG status = RegOpenKeyExA(
        user, "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice", 0,
        KEY_READ, &choice);
    // Only a missing key means that no choice was recorded. Other errors, such as denied access,
    // give 0 instead of an answer from the class entries that might not be the user's.
    if (status == ERROR_FILE_NOT_FOUND)
        return defaultBrowserFromClasses();
    if (status != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldChoice(choice);
    char progId[1024] = {};
    DWORD size = sizeof(progId) - 1;
    DWORD type = 0;
    if (RegQueryValueExA(choice, "Progid", nullptr, &type, reinterpret_cast<LPBYTE>(progId), &size) !=
        ERROR_SUCCESS)
        return 0;
    progId[size < sizeof(progId) ? size : sizeof(progId) - 1] = '\0';
    const std::string name = progId;
    // The ProgId must match exactly; one that is not listed here, an empty one included, counts as
    // 3.
    if (name == "FirefoxURL")
        return 2;
    if (name == "IE.HTTP")
        return 1;
    return 3;
}

// The text has a fixed length of six, with the digits in the order Internet Explorer, Firefox,
// Chrome. With the first and the last installed it is "B10100"; the final two digits are constant.
std::string GetBrowserPresence(bool view32) {
    std::string presence = "B";
    for (int id : {browsers::InternetExplorer, browsers::Firefox, browsers::Chrome})
        presence += browsers::isInstalled(id, view32) ? "1" : "0";
    return presence + "00";
}

void LogHeadRequestBuffer(const char *document) {
    if (document == nullptr)
        return;
    // The masking works on a copy, so the caller's document keeps its token.
    std::string copy = document;
    const std::string marker = "prop20";
    const size_t open = copy.find(marker);
    if (open != std::string::npos) {
        // In "<prop20>abc</prop20>" open is 1, valueStart 7 and the second marker 13. The two
        // characters before it are "</", so valueEnd becomes 11 and positions 8 to 10 turn into
        // "XXX".
        const size_t valueStart = copy.find('>', open);
        if (valueStart != std::string::npos) {
            const size_t next = copy.find(marker, valueStart);
            // Without its closing tag the token runs to the end: all of it is masked.
            size_t valueEnd = next == std::string::npos ? copy.size() : next;
            if (next != std::string::npos && next >= 2 && copy.compare(next - 2, 2, "</") == 0)
                valueEnd = next - 2;
            for (size_t i = valueStart + 1; i < valueEnd; ++i)
                copy[i] = 'X';
        }
    }
    // Splitting must come after the masking, or the token would reach the log line.
    const std::vector<std::string> tokens = documentTokens(copy);
    size_t index = 0;
    // Skips the XML declaration. Without a request element the index runs past the end, the loop
    // below does nothing and the line holds only its heading.
    while (index < tokens.size() && !tstrings::equals(tokens[index], "request", true))
        ++index;
    std::string line = "Ping Values: ";
    bool nameExpected = true;
    for (++index; index < tokens.size(); ++index) {
        const std::string &token = tokens[index];
        // Names get "$" and values "#", so "<evar4>i586</evar4>" is logged as "$evar4#i586". A
        // closing tag met while a value is still due means an empty element: "<evar8></evar8>"
        // gives "$evar8#", which keeps names and values in step.
        if (token.find('/') == std::string::npos) {
            line += (nameExpected ? "$" : "#") + token;
            nameExpected = !nameExpected;
        } else if (!nameExpected) {
            line += "#"; // an element without a value
            nameExpected = true;
        }
    }
    WPX_LOG(Logger::INFO_LEVEL, "LogHeadRequestBuffer", line);
}

// urlLength lets the caller cut off a report suite without copying the address. Exceptions are
// logged and become 0, so none from the connection reaches the caller.
int PostStatusPing(const char *statusUrl, size_t urlLength, const char *document) {
    int result = 0;
    try {
        HttpConnection connection(std::string(statusUrl, urlLength));
        connection.setUserAgent("orvupdate")
            .setMethod(HttpConnection::POST)
            .setRequestBody(document, static_cast<int>(std::strlen(document)))
            .setInteractive(true);
        HttpConnection::Response response = connection.connect(true);
        // The answer's text is not used, but the ping counts as sent only once the answer has been
        // read without an exception.
        response.saveToString();
        result = 1;
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("SendHeadRequest"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("SendHeadRequest"));
    }
    // Outside the try block, so the values are logged for a failed post as well.
    LogHeadRequestBuffer(document);
    return result;
}

namespace {

// Returns 1 when the ping was sent and also when none was due: pings disabled, URL refused,
// reinstall or decline. 0 comes from a failed post. Page "ic" reports a completed installation and
// consumes the recorded status; "ud" and "ua" only add their events, and another page sends just
// the common elements.
int sendHeadRequest(const char *statusUrl, const char *method, const char *pageName, const char *country,
                    const char *version, const char *fromVersion, const char *evar15, int evar10, int result,
                    int auResult, int evar30, const char *evar28, const char *evar27,
                    const char *otherBitsVersion, const char *bitsText, const char *reportSuite,
                    const char *evar42, int evar24, int evar25) {
    // Asked before anything else, so with pings disabled no visitor id is stored and the recorded
    // installation status stays in place.
    if (!pingsEnabled()) {
        WPX_LOG(Logger::INFO_LEVEL, "SendHeadRequest", "Pings disabled.");
        return 1;
    }
    WPX_LOG(Logger::INFO_LEVEL, "SendHeadRequest", "Pings enabled");
    if (statusUrl == nullptr || *statusUrl == '\0' || !isTrustedUrl(statusUrl)) {
        WPX_LOG(Logger::ERROR_LEVEL, "SendHeadRequest",
                std::string("No pings: unallowed url: ") + textOrNull(statusUrl));
        return 1;
    }
    // Comes after the URL check, so a refused URL creates no id, and before the document, which
    // needs the id.
    workOutIdentity();
    const std::string url = statusUrl;
    const std::string page = pageName ? pageName : "";
    const bool installComplete = page == "ic";
    const std::string bits = bitsText ? bitsText : SysInfo::is32BitInstaller() ? "32bit" : "64bit";

    PingDocument document;
    document.add("sc_xml_ver", "1.0");
    document.add("reportsuiteid", reportSuiteOf(url, reportSuite));
    document.add("visitorid", visitorId);
    document.add("prop21", visitorId);
    document.add("prop20", analyticsToken(url));
    document.add("pagename", page);
    document.add("evar42", evar42 ? evar42 : "XX");
    document.add("evar24", evar24);
    document.add("evar25", evar25);
    document.add("evar2", version ? version : "");
    if (installComplete) {
        document.add("evar15", evar15 && std::strlen(evar15) >= 2 ? evar15 : "XX");
        document.add("evar40", TakeOfferedSponsorCount());
        document.add("evar26", auResult);
        document.add("evar27", evar27 ? evar27 : "");
        document.add("evar28", evar28 ? evar28 : "");
    }
    document.add("evar4", SysInfo::is32BitInstaller() ? "i586" : "amd64");
    document.add("evar5", SysInfo::getArchName());
    document.add("evar6", SysInfo::getOsName());
    // The argument wins over the stored method, and "XX" stands for neither. The stored value has
    // to be read here because deleteVisitorIdAndMethod may remove it further down.
    std::string installMethod = "XX";
    if (method) {
        installMethod = method;
    } else {
        char stored[20] = {};
        DWORD size = sizeof(stored);
        if (ReadPolicyValue(nullptr, "Method", stored, &size))
            installMethod = stored;
    }
    document.add("evar7", installMethod);
    document.add("evar8", country ? country : "");

    if (installComplete) {
        document.add("events", "event6,event7");
        char statusText[512] = {};
        // A failed read may leave something in the buffer, so it is emptied explicitly. The status
        // is copied and then cleared before the early returns, so that a later report does not
        // find it again.
        if (!ReadOrvikSoftValue("InstallStatus", statusText, sizeof(statusText)))
            statusText[0] = '\0';
        const std::string status = statusText;
        ClearInstallStatus();
        // Leaves before the metrics are updated and before the visitor id could be deleted.
        if (status == "reinstall") {
            WPX_LOG(Logger::INFO_LEVEL, "SendHeadRequest", "No pings: reinstall");
            return 1;
        }
        // Status "exists" turns 1602 and 1603 into -128; 1638 becomes -128 under any status. After
        // that change the cancel test below no longer matches, so such a result takes the general
        // branch and still deletes the id.
        int adjusted = result;
        if ((status == "exists" && (adjusted == 1602 || adjusted == 1603)) || adjusted == 1638)
            adjusted = -128;
        // Taken for every completed report that gets this far, whatever the result is. With a
        // cancel by the user, 1602 becomes -139 while a retry is pending and -138 otherwise.
        const bool cancelledByUser = TakeFIUCancel() == 1;
        if (cancelledByUser && (adjusted == 1602 || adjusted == 1603)) {
            adjusted = IsInstallRetryPending() ? -139 : -138;
            deleteVisitorIdAndMethod();
        } else if (adjusted != 0 || status == "decline") {
            deleteVisitorIdAndMethod();
        }
        // The buffers are passed without their sizes, so they must stay large enough for what
        // GetUpdatedOvmMetrics writes. It receives the adjusted result, not the original one.
        char machineCounted[6] = {};
        char updateCount[12] = {};
        char installAttempts[12] = {};
        GetUpdatedOvmMetrics(version ? version : "", adjusted, machineCounted, updateCount, installAttempts);
        document.add("evar17", installAttempts);
        document.add("evar18", machineCounted);
        document.add("evar19", updateCount);
        document.add("evar29", GetDefaultBrowser());
        document.add("evar30", evar30);
        document.add("evar31", bits);
        document.add("evar50", GetBrowserPresence(SysInfo::is32BitInstaller()));
        // Checked only here, so a declined installation still passes through the metrics and loses
        // its visitor id, unlike a reinstall.
        if (status == "decline") {
            WPX_LOG(Logger::INFO_LEVEL, "SendHeadRequest", "No pings: decline");
            return 1;
        }
        document.add("products", productsText(adjusted, fromVersion, otherBitsVersion, bits, status));
    } else if (page == "ud") {
        document.add("events", "event1");
    } else if (page == "ua") {
        document.add("events", "event2");
        // A zero is written as "_0" in both elements, other numbers as plain decimals.
        document.add("evar9", result == 0 ? std::string("_0") : tstrings::format("%d", result));
        document.add("evar10", evar10 == 0 ? std::string("_0") : tstrings::format("%d", evar10));
        // A missing NotifyInstall value counts the same as zero and gives "nbd".
        DWORD notify = 0;
        document.add("evar11",
                     ReadPolicyDword(nullptr, "NotifyInstall", &notify) && notify != 0 ? "nbi" : "nbd");
    }
    const char *text = document.close();
    const size_t comma = url.find(',');
    return PostStatusPing(statusUrl, comma == std::string::npos ? url.size() : comma, text);
}

} // namespace

int SendHeadRequest(const char *statusUrl, const char *method, const char *pageName, const char *country,
                    const char *version, const char *fromVersion, const char *evar15, int evar10, int result,
                    int auResult, int evar30, const char *evar28, const char *evar27,
                    const char *otherBitsVersion, const char *bitsText, const char * /*unused16*/,
                    const char * /*unused17*/, const char *reportSuite, const char *evar42, int evar24,
                    int evar25) {
    // The outer guard for exceptions thrown while the document is being built; PostStatusPing
    // already handles those of the connection. They are logged and end in 0.
    try {
        return sendHeadRequest(statusUrl, method, pageName, country, version, fromVersion, evar15, evar10,
                               result, auResult, evar30, evar28, evar27, otherBitsVersion, bitsText,
                               reportSuite, evar42, evar24, evar25);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("SendHeadRequest"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("SendHeadRequest"));
    }
    return 0;
}
