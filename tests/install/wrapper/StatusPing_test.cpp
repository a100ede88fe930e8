// The status ping against a local HTTPS server: the exact documents of typical pings read back from
// the server's request log, the cases in which no ping is sent, the registry state a ping changes,
// and the masked token in the log.
#include "TestHttpServer.h"
#include "WrapperTest.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"
#include "config/InstallConfigData.h"
#include "wrapper/UpdateConf.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// This path is written without the 32-bit prefix that the seeded registry texts use. The tests
// read the visitor id and the method back from it after WritePolicyValue or a ping has changed
// them.
const char *const kPolicy = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy";
const char *const kVendor = "SOFTWARE\\OrvikSoft";
const std::string kProductionUrl = std::string(ORVIK_ANALYTICS_ENDPOINT) + "/b/ss";
const std::string kStagingHost = "ping.orviksoft.com";
const std::string kLookalikeHost = std::string(ORVIK_ANALYTICS_ENDPOINT).substr(8) + ".test.orviksoft.com";
// 16 hex digits, a dash and a number, 19 characters in all. The ping code accepts this form as it
// stands, whereas a value such as "short-id" is replaced by a new id.
const std::string kVisitor = "0123456789abcdef-42";
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <request> ";

std::string productionToken() {
    // Lower-case hex without leading zeros, so the length depends on the value. The log test
    // therefore takes the number of mask characters from this string instead of a fixed count.
    return tstrings::format("%x", static_cast<unsigned>(ORVIK_ANALYTICS_TOKEN));
}

// The value of the first element of that tag, or "(absent)".
std::string element(const std::string &document, const std::string &tag) {
    // An empty element gives "" and a missing one gives "(absent)", so the tests can tell a blank
    // value from one that was left out.
    const size_t open = document.find("<" + tag + ">");
    if (open == std::string::npos)
        return "(absent)";
    // The 2 covers the angle brackets of the opening tag. For "evar8" in "<evar8>US</evar8>" found
    // at 0, start is 7, the closing tag is found at 9, and the 2 characters between them are "US".
    const size_t start = open + tag.size() + 2;
    // Without a closing tag, find gives npos and the count becomes huge, so substr returns the
    // rest of the document.
    return document.substr(start, document.find("</" + tag + ">", start) - start);
}

// Fixture that maps the production, staging and lookalike hosts to one local server, so the tests
// can use the real URLs with their normal TLS name checks. It also stores a known visitor id,
// which makes the expected documents predictable.
class StatusPingTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        // The visitor id is worked out once per process, so without this reset a test would send
        // the id that an earlier test left behind.
        ResetStatusPingIdentity();
        const std::string caFile = machine().dir() + "/ca.pem";
        // The CA file has to exist before the profile below names it as the one to trust.
        ca.writeCertificate(caFile);
        const std::string target = "127.0.0.1:" + std::to_string(server.port());
        // HostMap is a comma-separated list of host=address pairs. All three hosts lead to the
        // same port, so only the URL itself tells the ping code which site it is talking to.
        machine().reprofile(
            {{"HostMap", std::string(ORVIK_ANALYTICS_ENDPOINT).substr(8) + "=" + target + "," + kStagingHost +
                             "=" + target + "," + kLookalikeHost + "=" + target},
             {"CaFile", caFile}});
        // One step per path is enough for tests that send several pings to the same path. A test
        // that needs another answer scripts the path again, as the one with status 500 does.
        for (const char *path : {"/b/ss", "/stat"})
            server.script(path, {wpxtest::HttpStep().withBody("accepted")});
        // Written last, once the machine has its final profile. A failure here is fatal, so the
        // test body does not run without the known id.
        ASSERT_TRUE(WritePolicyValue(nullptr, "VisitorId", kVisitor.c_str()));
    }
    // The flow's closing ping of a 32-bit installation.
    int closingPing(const std::string &url, int result, const char *method = "orvdl",
                    const char *fromVersion = "1.8.0_71", const char *bits = "32bit") {
        // The argument order matters because most values are plain numbers or strings. Here result
        // is the ninth argument and ends up in the products element, fromVersion becomes evar3
        // there, and bits becomes evar31 and evar32.
        return SendHeadRequest(url.c_str(), method, "ic", "US", "1.8.0_93-b27", fromVersion, "1.8.0_93-b27",
                               0, result, 0, -1, "2.8.71.5", "2.8.93.27", "", bits, 0, 0, nullptr, "YY", 0,
                               0);
    }
    // The check for an empty list is needed because back() on an empty vector is undefined. A test
    // that expected a ping then fails on "(none)" with a readable message.
    std::string lastDocument() {
        const auto requests = server.requests();
        return requests.empty() ? "(none)" : requests.back().body;
    }
    // Returns the raw bytes of the value, so an expected string has to go through storedText
    // before it is compared.
    std::string text(const std::string &name) {
        std::string bytes;
        return rawValue(HKEY_LOCAL_MACHINE, kPolicy, name, bytes) ? bytes : "(none)";
    }

    // Must stay declared before the server: members are initialised in declaration order, and the
    // server's initialiser calls ca.issue. The certificate names all three hosts, so each of them
    // passes the client's name check.
    wpxtest::TestCertificateAuthority ca;
    wpxtest::TestHttpServer server{
        ca.issue({std::string(ORVIK_ANALYTICS_ENDPOINT).substr(8), kStagingHost, kLookalikeHost})};
};

TEST_F(StatusPingTest, ClosingPingOfASuccessfulInstallation) {
    // An installed 1.8.0_60 is present, yet evar3 is expected to be 1.8.0_71, because a
    // from-version given by the caller wins over what the registry holds.
    seed(std::string("[") + kSoftware32 + "OrvikSoft\\Orvik Runtime Environment\\1.8.0_60]\n");
    ASSERT_EQ(closingPing(kProductionUrl, 0), 1);

    // Fatal on purpose, since the next line indexes the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    const wpxtest::RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/b/ss");
    EXPECT_EQ(request.header("User-Agent").value_or(""), "orvupdate");
    // {V} stands for the visitor id, {T} for the production token.
    std::string expected =
        "<sc_xml_ver>1.0</sc_xml_ver><reportsuiteid>meridaneinstallstat</reportsuiteid><visitorid>{V}</"
        "visitorid>"
        "<prop21>{V}</prop21><prop20>{T}</prop20><pagename>ic</pagename><evar42>YY</evar42><evar24>0</evar24>"
        "<evar25>0</evar25><evar2>1.8.0_93-b27</evar2><evar15>1.8.0_93-b27</evar15><evar40>-1</evar40>"
        "<evar26>0</evar26><evar27>2.8.93.27</evar27><evar28>2.8.71.5</evar28><evar4>i586</evar4>"
        "<evar5>amd64</evar5><evar6>10.0</evar6><evar7>orvdl</evar7><evar8>US</evar8>"
        "<events>event6,event7</events><evar17>1</evar17><evar18>false</evar18><evar19>0</evar19>"
        "<evar29>0</evar29><evar30>-1</evar30><evar31>32bit</evar31><evar50>B00000</evar50>"
        "<products>;ovm|0;;;;evar3=1.8.0_71|evar32=32bit</products></request>";
    // Puts the id in place of each {V}, 3 characters at a time. The loop ends because the id
    // itself contains no {V}.
    for (size_t at; (at = expected.find("{V}")) != std::string::npos;)
        expected.replace(at, 3, kVisitor);
    expected.replace(expected.find("{T}"), 3, productionToken());
    // Comparing the whole body fixes the order of the elements as well as their values.
    EXPECT_EQ(request.body, kHead + expected);
    // A success keeps the visitor and counts the machine.
    EXPECT_EQ(text("VisitorId"), storedText(kVisitor));
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics", "MachineCount"), 1);
}

TEST_F(StatusPingTest, LogShowsEveryValueButTheToken) {
    ASSERT_EQ(closingPing(kProductionUrl, 0), 1);
    const std::string log = readLog();
    EXPECT_THAT(log, HasSubstr("Pings enabled"));
    // The log writes each element as $name#value. The token is replaced by as many X characters as
    // it has digits, so its length stays visible but not its value.
    EXPECT_THAT(log, HasSubstr("Ping Values: $sc_xml_ver#1.0$reportsuiteid#meridaneinstallstat$visitorid#" +
                               kVisitor + "$prop21#" + kVisitor + "$prop20#" +
                               std::string(productionToken().size(), 'X') + "$pagename#ic$evar42#YY"));
    EXPECT_THAT(log, HasSubstr("$evar8#US$events#event6,event7$evar17#1"));
    EXPECT_THAT(log, HasSubstr("$products#;ovm|0;;;;evar3=1.8.0_71|evar32=32bit"));
    // The leading # ties the search to the place of a value, so the same digits elsewhere in the
    // log, in a time for instance, do not fail the test.
    EXPECT_THAT(log, Not(HasSubstr("#" + productionToken())));
    EXPECT_THAT(log, HasSubstr("LogHeadRequestBuffer"));
}

TEST_F(StatusPingTest, FailurePingToAStagingAddressWithASuite) {
    // The ping below passes no method, so this stored one is used and shows up as evar7.
    ASSERT_TRUE(WritePolicyValue(nullptr, "Method", "orvie"));
    // 1.8.0_93 is the version being installed and must not be reported as the old one, which
    // leaves 1.8.0_60 for evar3.
    seed(std::string("[") + kSoftware32 + "OrvikSoft\\Orvik Runtime Environment\\1.8.0_60]\n[" + kSoftware32 +
         "OrvikSoft\\Orvik Runtime Environment\\1.8.0_93]\n");
    // The part after the comma is not sent as part of the address: the server sees "/stat", and
    // "orvikdevsuite" becomes the report suite.
    const std::string url = "https://" + kStagingHost + "/stat,orvikdevsuite";
    ASSERT_EQ(SendHeadRequest(url.c_str(), nullptr, "ic", "DE", "1.8.0_93-b27", nullptr, "X", 0, -62, -99, -1,
                              nullptr, "2.8.93.27", "", "32bit 64bit", 0, 0, "ignored", nullptr, 12029, 7),
              1);
    const std::string document = lastDocument();
    EXPECT_EQ(server.requests().back().target, "/stat");
    EXPECT_EQ(element(document, "reportsuiteid"), "orvikdevsuite");
    EXPECT_EQ(element(document, "prop20"), "qelmitraxuvob");
    // Missing values do not all look alike. A null here becomes "XX", as does the one-letter "X"
    // behind evar15, while the null behind evar28 stays an empty element.
    EXPECT_EQ(element(document, "evar42"), "XX");
    EXPECT_EQ(element(document, "evar24"), "12029");
    EXPECT_EQ(element(document, "evar25"), "7");
    EXPECT_EQ(element(document, "evar15"), "XX");
    EXPECT_EQ(element(document, "evar26"), "-99");
    EXPECT_EQ(element(document, "evar28"), "");
    EXPECT_EQ(element(document, "evar7"), "orvie");
    EXPECT_EQ(element(document, "evar8"), "DE");
    EXPECT_EQ(element(document, "evar17"), "1");
    EXPECT_EQ(element(document, "evar18"), "ZZ");
    EXPECT_EQ(element(document, "evar31"), "32bit 64bit");
    // The newest other version stands in for the missing old version; the 64-bit line has none.
    EXPECT_EQ(element(document, "products"),
              ";ovm|-62;;;;evar3=1.8.0_60|evar32=32bit,;ovm|-62;;;;evar3=XX|evar32=64bit");
    // A failed installation forgets the visitor and the method.
    EXPECT_EQ(text("VisitorId"), "(none)");
    EXPECT_EQ(text("Method"), "(none)");
    // A failure counts an attempt here, where a success counts the machine under MachineCount.
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics", "InstallAttempts"), 1);
}

// Three tokens are in use: one for the production host, one for other HTTPS hosts of the maker and
// one for plain HTTP.
TEST_F(StatusPingTest, TokenFollowsTheAddress) {
    struct Case {
        std::string url;
        std::string token;
        // The expected return value, which also decides whether the server must have seen a
        // request.
        int result;
    };
    const std::vector<Case> cases = {
        {kProductionUrl, productionToken(), 1},
        {"https://" + kStagingHost + "/stat", "qelmitraxuvob", 1},
        // A host that only begins with the production host's name is another host.
        {"https://" + kLookalikeHost + "/stat", "qelmitraxuvob", 1},
        // Plain HTTP is refused by the client; the document is built and logged all the same.
        {"http://" + kStagingHost + "/stat", "zikrovelbatumy", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The request log grows over all cases, so each one is measured against the count before
        // it.
        const size_t before = server.requests().size();
        EXPECT_EQ(SendHeadRequest(c.url.c_str(), "orvdl", "zz", "US", "1.8.0_93-b27", nullptr, nullptr, 0, 0,
                                  0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0),
                  c.result);
        if (c.result == 1) {
            ASSERT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(element(lastDocument(), "prop20"), c.token);
        } else {
            EXPECT_EQ(server.requests().size(), before);
        }
    }
    EXPECT_THAT(readLog(), HasSubstr("Http is disabled"));
    // The HTTP token never reaches the server, so only its mask can be checked. It has 14
    // characters, and the $ after the mask keeps the 13-character mask of the staging cases from
    // matching.
    EXPECT_THAT(readLog(), HasSubstr("$prop20#XXXXXXXXXXXXXX$pagename#zz"));
}

TEST_F(StatusPingTest, OtherPagesCarryTheirOwnElements) {
    seed(std::string("[") + kPolicy32 + "]\n\"NotifyInstall\"=dword:00000001\n");
    ASSERT_EQ(SendHeadRequest(kProductionUrl.c_str(), "orvau", "ua", "US", "1.8.0_93-b27", nullptr, nullptr,
                              0, 0, 0, 0, nullptr, nullptr, nullptr, "64bit", 0, 0, nullptr, nullptr, 0, 0),
              1);
    std::string document = lastDocument();
    // On this page a zero result and a zero eighth argument are written as "_0". The second ping
    // below shows that other numbers are written plainly, 1603 as evar9 and 5 as evar10.
    EXPECT_THAT(document, HasSubstr("<evar8>US</evar8><events>event2</events><evar9>_0</evar9>"
                                    "<evar10>_0</evar10><evar11>nbi</evar11></request>"));
    EXPECT_EQ(element(document, "evar15"), "(absent)");

    ASSERT_EQ(SendHeadRequest(kProductionUrl.c_str(), "orvau", "ua", "US", "1.8.0_93-b27", nullptr, nullptr,
                              5, 1603, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0,
                              0),
              1);
    document = lastDocument();
    EXPECT_EQ(element(document, "evar9"), "1603");
    EXPECT_EQ(element(document, "evar10"), "5");

    ASSERT_EQ(SendHeadRequest(kProductionUrl.c_str(), "orvau", "ud", "US", "1.8.0_93-b27", nullptr, nullptr,
                              0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0),
              1);
    // This page has only its event after the country, without evar9 to evar11.
    EXPECT_THAT(lastDocument(), HasSubstr("<evar8>US</evar8><events>event1</events></request>"));

    // An unknown page ends after the country; the metrics stay untouched.
    ASSERT_EQ(SendHeadRequest(kProductionUrl.c_str(), "orvau", "other", "US", "1.8.0_93-b27", nullptr,
                              nullptr, 0, 1603, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                              nullptr, 0, 0),
              1);
    EXPECT_THAT(lastDocument(), HasSubstr("<evar8>US</evar8></request>"));
    // Holds for all four pings above, including the two with result 1603: only the closing page
    // "ic" touches the counters in these tests.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics"));
    // The result 1603 would have removed the visitor id on a closing ping, but on these pages it
    // stays.
    EXPECT_EQ(text("VisitorId"), storedText(kVisitor));
}

TEST_F(StatusPingTest, ResultAdjustments) {
    struct Case {
        const char *name;
        std::string seedText; // registry text seeded before the ping
        int result;
        std::string products;
    };
    const std::string vendor = std::string("[") + kSoftware32 + "OrvikSoft]\n";
    // The key has no values; its mere presence marks the cancellation.
    const std::string fiuCancel = "[HKEY_CURRENT_USER\\Software\\OrvikSoft\\FIUCancel]\n";
    const std::string retry = "[HKEY_CURRENT_USER\\Software\\MicroSoft\\Windows\\CurrentVersion\\RunOnce]\n"
                              "\"OrvikInstallRetry\"=\"C:\\\\Temp\\\\orvsetup.exe /retry\"\n";
    // The number after "ovm|" is the adjusted result. 1603 alone stays 1603, becomes -128 if the
    // install status is "exists", and becomes -139 if the cancel key and a waiting retry are both
    // present. A status such as "upgrade" leaves the number alone and is appended to the end of
    // the element.
    const std::vector<Case> cases = {
        {"user abort code", "", 1638, ";ovm|-128;;;;evar3=1.8.0_71|evar32=32bit"},
        {"failure over an existing install", vendor + "\"InstallStatus\"=\"exists\"\n", 1603,
         ";ovm|-128;;;;evar3=1.8.0_71|evar32=32bit"},
        {"failure of a new install", "", 1603, ";ovm|1603;;;;evar3=1.8.0_71|evar32=32bit"},
        {"cancelled in the first-install UI", fiuCancel, 1602, ";ovm|-138;;;;evar3=1.8.0_71|evar32=32bit"},
        {"cancelled with a retry waiting", fiuCancel + retry, 1603,
         ";ovm|-139;;;;evar3=1.8.0_71|evar32=32bit"},
        {"another status is reported", vendor + "\"InstallStatus\"=\"upgrade\"\n", 0,
         ";ovm|0;;;;evar3=1.8.0_71|evar32=32bit" + std::string("upgrade")},
    };
    // The cases share one machine and run in this order, so each relies on the ping before it
    // having removed its markers. If "exists" were left over from the second case, the third would
    // report -128 instead of 1603.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.seedText.empty())
            seed(c.seedText);
        ASSERT_EQ(closingPing(kProductionUrl, c.result), 1);
        EXPECT_EQ(element(lastDocument(), "products"), c.products);
        // Markers are taken away by the ping.
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\OrvikSoft\\FIUCancel"));
        EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kVendor, "InstallStatus"));
    }
    // -128 removes the attempt counter instead of counting.
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics", "InstallAttempts"), -1);
}

TEST_F(StatusPingTest, ReinstallSendsNothingAndChangesNothing) {
    seed(std::string("[") + kSoftware32 + "OrvikSoft]\n\"InstallStatus\"=\"reinstall\"\n");
    // The return value is 1 although nothing is sent. Only a failed sending gives 0, so the
    // request count below is what proves that no ping went out.
    EXPECT_EQ(closingPing(kProductionUrl, 0), 1);
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_THAT(readLog(), HasSubstr("No pings: reinstall"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics", "MachineCount"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics", "InstallAttempts"));
    // The status marker is used up even when the ping is skipped, so a later ping does not see it.
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kVendor, "InstallStatus"));
    EXPECT_EQ(text("VisitorId"), storedText(kVisitor));
}

TEST_F(StatusPingTest, DeclineCountsButSendsNothing) {
    seed(std::string("[") + kSoftware32 + "OrvikSoft]\n\"InstallStatus\"=\"decline\"\n");
    ASSERT_TRUE(WritePolicyValue(nullptr, "Method", "orvdl"));
    // The null method leaves the stored one as the only source. Both it and the visitor id are
    // removed afterwards, as after a failure, although the result is 0 and the machine is counted.
    EXPECT_EQ(closingPing(kProductionUrl, 0, nullptr), 1);
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_THAT(readLog(), HasSubstr("No pings: decline"));
    EXPECT_EQ(text("VisitorId"), "(none)");
    EXPECT_EQ(text("Method"), "(none)");
    EXPECT_EQ(dwordValue(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics", "MachineCount"), 1);
}

TEST_F(StatusPingTest, UrlsOutsideTheMakersSitesGetNoPing) {
    // In the last address the text before the @ is user information and the real host is
    // sstats.orviksoft.com. It is refused all the same.
    for (const char *url :
         {"", "https://stats.example.com/b/ss", "https://evil.example@sstats.orviksoft.com/b"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(closingPing(url, 0), 1);
        EXPECT_THAT(readLog(), HasSubstr(std::string("No pings: unallowed url: ") + url));
    }
    // A null address takes the same path as a refused one and is logged as "(null)".
    EXPECT_EQ(SendHeadRequest(nullptr, "orvdl", "ic", "US", "1.8.0_93-b27", nullptr, nullptr, 0, 0, 0, 0,
                              nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0),
              1);
    EXPECT_THAT(readLog(), HasSubstr("No pings: unallowed url: (null)"));
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics"));
}

TEST_F(StatusPingTest, SendingFailureIsZeroAndTheDocumentIsStillLogged) {
    // Replaces the "accepted" answer that SetUp scripted for this path.
    server.script("/b/ss", {wpxtest::HttpStep().withStatus(500)});
    EXPECT_EQ(closingPing(kProductionUrl, 0), 0);
    // The request did arrive, and exactly once: an error status is not followed by another try.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_THAT(readLog(), HasSubstr("Http error, status: 500"));
    EXPECT_THAT(readLog(), HasSubstr("Ping Values: $sc_xml_ver#1.0"));
}

// On a machine without a server, so that the child process forks from a single thread: a ping that
// was sent would fail there (result 0) and log its document.
class DisabledPingTest : public WrapperTest {};

// The child's exit code carries the outcome: 2 if the configuration was not accepted, 1 if the
// ping returned anything but 1, and 0 if both went as expected.
TEST_F(DisabledPingTest, NothingIsBuiltOrSent) {
    // The configuration is process-wide: it is changed in a child process only.
    EXPECT_EXIT(
        {
            if (installConfigData()._LoadConfigSettings(nullptr,
                                                        {"C:\\setup.exe", "WEB_ANALYTICS=Disable"}) != 0)
                std::exit(2);
            const int result =
                SendHeadRequest(kProductionUrl.c_str(), "orvdl", "ic", "US", "1.8.0_93-b27", nullptr, nullptr,
                                0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0);
            std::exit(result == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent reads the log that the child wrote. The child's changed configuration does not
    // come back with it, so later tests still run with pings enabled.
    EXPECT_THAT(readLog(), HasSubstr("Pings disabled."));
    EXPECT_THAT(readLog(), Not(HasSubstr("Ping Values")));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\OvmMetrics"));
    // No visitor id is made up and stored when pings are disabled.
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, kPolicy, "VisitorId"));
}

TEST_F(StatusPingTest, NewVisitorIdIsMadeOnceAndKept) {
    // Overwrites the id from SetUp with one that is not accepted, so the first ping has to make a
    // new one.
    ASSERT_TRUE(WritePolicyValue(nullptr, "VisitorId", "short-id"));
    ASSERT_EQ(closingPing(kProductionUrl, 0), 1);
    const std::string id = element(lastDocument(), "visitorid");
    EXPECT_EQ(element(lastDocument(), "prop21"), id);
    ASSERT_GE(id.size(), 17u);
    const size_t dash = id.find('-');
    ASSERT_NE(dash, std::string::npos);
    // The dash sits in the middle. With 17 characters it is at 8, between two halves of 8 digits;
    // with 18 it is still at 8, and the second half has 9.
    EXPECT_EQ(dash, (id.size() - 1) / 2);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(text("VisitorId"), storedText(id));

    // Worked out once per process: a changed value is not read again.
    ASSERT_TRUE(WritePolicyValue(nullptr, "VisitorId", "fedcba9876543210-1"));
    ASSERT_EQ(closingPing(kProductionUrl, 0), 1);
    EXPECT_EQ(element(lastDocument(), "visitorid"), id);
}

TEST_F(StatusPingTest, BrowserFacts) {
    // The user's choice decides evar29, and the two installed browser keys decide the digits of
    // evar50, which is "B00000" when neither is there.
    seed("[HKEY_CURRENT_"
         "USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice]\n"
         "\"Progid\"=\"FirefoxURL\"\n"
         "[" +
         std::string(kSoftware32) +
         "Clients\\StartMenuInternet\\FIREFOX.EXE]\n"
         "[" +
         std::string(kSoftware32) + "Clients\\StartMenuInternet\\Google Chrome]\n");
    ASSERT_EQ(closingPing(kProductionUrl, 0), 1);
    EXPECT_EQ(element(lastDocument(), "evar29"), "2");
    EXPECT_EQ(element(lastDocument(), "evar50"), "B01100");
}

TEST_F(StatusPingTest, DocumentLargerThanItsBufferStillCloses) {
    // The from-version appears only in the products element, so 1500 characters make that one
    // element too long while those before it still fit.
    const std::string longVersion(1500, '9');
    ASSERT_EQ(SendHeadRequest(kProductionUrl.c_str(), "orvdl", "ic", "US", "1.8.0_93-b27",
                              longVersion.c_str(), "1.8.0_93-b27", 0, 0, 0, -1, "2.8.71.5", "2.8.93.27", "",
                              "32bit", 0, 0, nullptr, "YY", 0, 0),
              1);
    const std::string document = lastDocument();
    EXPECT_LT(document.size(), 2048u);
    // The closing tag is 10 characters long. Finding it at the very end shows that room is kept
    // for it, so the document stays well formed even when an element is dropped.
    EXPECT_EQ(document.substr(document.size() - 10), "</request>");
    // The products element does not fit and is left out whole.
    EXPECT_EQ(element(document, "products"), "(absent)");
    EXPECT_EQ(element(document, "evar50"), "B00000");
}

// Each case on a machine of its own Windows version, read by SysInfo as at start-up.
TEST(DefaultBrowserTest, AnswerOfEachRegistryLayout) {
    const std::string choice =
        "[HKEY_CURRENT_"
        "USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice]\n";
    const std::string command = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\http\\shell\\open\\command]\n";
    const std::string dde =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\http\\shell\\open\\ddeexec\\Application]\n";
    struct Case {
        const char *osVersion;
        std::string registry;
        int browser;
    };
    // The expected codes are 0 for no answer, 1 for Internet Explorer, 2 for Firefox and 3 for any
    // other name. In the older layout a command naming chrome.exe outweighs the IExplore entry
    // beside it and gives 3, while a command naming iexplore.exe with no such entry gives 0.
    const std::vector<Case> cases = {
        {"10.0", "", 0},
        {"10.0", choice + "\"Progid\"=\"FirefoxURL\"\n", 2},
        {"10.0", choice + "\"Progid\"=\"IE.HTTP\"\n", 1},
        {"10.0", choice + "\"Progid\"=\"ChromeHTML\"\n", 3},
        {"10.0", choice + "\"Progid\"=\"ie.http\"\n", 3}, // names compare with case
        {"10.0", choice, 0},                              // no Progid
        // Without a user choice the older layout answers.
        {"10.0", dde + "@=\"IExplore\"\n", 1},
        {"6.1",
         command + "@=\"\\\"C:\\\\Chrome\\\\chrome.exe\\\" -- \\\"%1\\\"\"\n" + dde + "@=\"IExplore\"\n", 3},
        {"5.1", dde + "@=\"Firefox\"\n", 2},
        {"5.1", dde + "@=\"Opera\"\n", 3},
        {"5.1", command + "@=\"iexplore.exe\"\n", 0},
        // Before Vista the user's choice is not consulted.
        {"5.1", choice + "\"Progid\"=\"FirefoxURL\"\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.osVersion) + " " + c.registry);
        // Lives for one case only, so no registry text carries over to the next. SysInfo has to be
        // initialised after it, because that is when the Windows version is read.
        wpxtest::TestMachine fresh(std::map<std::string, std::string>{{"OsVersion", c.osVersion}});
        SysInfoImpl::initialize();
        std::string error;
        ASSERT_TRUE(c.registry.empty() || wpx::registryImport(c.registry, error)) << error;
        EXPECT_EQ(GetDefaultBrowser(), c.browser);
    }
    // Without this, SysInfo would keep the version 5.1 of the last case for the tests that follow
    // in the same process.
    wpxtest::TestMachine usual;
    SysInfoImpl::initialize();
}

TEST(LogHeadRequestBufferTest, EmptyElementsAndAnUnclosedToken) {
    wpxtest::TestMachine machine;
    Logger::getInstance()->setFileName("orvsched.log");
    // The declaration and the outer tag do not appear in the log line, here with the tag in
    // capitals. The 6 characters of "secret" become 6 X.
    LogHeadRequestBuffer("<?xml version=\"1.0\"?> <REQUEST> <a>1</a><b></b><prop20>secret</prop20><c>x y</c>"
                         "</REQUEST>");
    // A document cut off inside the token must not reveal it either: with no closing tag,
    // everything up to the end counts as the value, and "cut-secret" becomes 10 X.
    LogHeadRequestBuffer("<request> <prop20>cut-secret");
    const std::string log = wpxtest::readHostFile(machine.host(Logger::getInstance()->getFilePath()));
    // "x y" splits into a value and a name whose value is empty.
    EXPECT_THAT(log, HasSubstr("Ping Values: $a#1$b#$prop20#XXXXXX$c#x$y#\r\n"));
    EXPECT_THAT(log, HasSubstr("Ping Values: $prop20#XXXXXXXXXX\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("secret")));
}

} // namespace
