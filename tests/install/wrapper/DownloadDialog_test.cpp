// The download page's downloads without its window: the silent download end to end (configuration,
// sponsor library when offered, runtime and auto-update packages), the download thread's sequence
// with the banner, and the page's error codes.
#include "wrapper/DownloadDialog.h"

#include "TestHttpServer.h"
#include "WrapperTest.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/WrapperOnline.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using wpxtest::HttpStep;

// The banner picture the release publishes (tests/fixtures/OrvikBanner.jpg).
const unsigned char kBanner[] = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x02, 0x02,
    0x02, 0x03, 0x03, 0x03, 0x03, 0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x04, 0x08, 0x06, 0x06, 0x05,
    0x06, 0x09, 0x08, 0x0A, 0x0A, 0x09, 0x08, 0x09, 0x09, 0x0A, 0x0C, 0x0F, 0x0C, 0x0A, 0x0B, 0x0E,
    0x0B, 0x09, 0x09, 0x0D, 0x11, 0x0D, 0x0E, 0x0F, 0x10, 0x10, 0x11, 0x10, 0x0A, 0x0C, 0x12, 0x13,
    0x12, 0x10, 0x13, 0x0F, 0x10, 0x10, 0x10, 0xFF, 0xC9, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01,
    0x01, 0x01, 0x11, 0x00, 0xFF, 0xCC, 0x00, 0x06, 0x00, 0x10, 0x10, 0x05, 0xFF, 0xDA, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xD2, 0xCF, 0x20, 0xFF, 0xD9};

// Re-exports base members as public, so a test can run the thread procedure on its own thread and
// read the page's events and flags directly, with no window.
class DownloadPage : public CDownloadDialog {
public:
    using CDownloadDialog::cancelEvent;
    using CDownloadDialog::configParsedEvent;
    using CDownloadDialog::doneEvent;
    using CDownloadDialog::DownloadThreadProc;
    using CDownloadDialog::failurePosted;
    using CDownloadDialog::IsSponsorOffered;
    // The zero timeout turns the wait into a plain question: a set event gives WAIT_OBJECT_0, an
    // unset one WAIT_TIMEOUT, and the test does not block. On an auto-reset event a successful
    // wait would also reset it.
    static bool isSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
};

// Wires one page to a local server and to buffers the fixture owns. The page is given raw
// pointers, so tests read its results from baseUrl, options and sponsorPath, and these have to
// outlive the page's use of them.
class DownloadDialogTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        // The sponsor's site is one of the maker's, reached on the test server's port.
        machine().reprofile(
            {{"HostMap", "dl.test=127.0.0.1,sp.orvik.com=127.0.0.1:" + std::to_string(server.port())},
             {"TimeScale", "100"}});
        // The sponsor library and the banner land in this folder although the test passes no path
        // for either; the two packages get full paths through msiPath and auPath.
        SetPackageFolder(kFolder);
        // CreateDirectoryA makes just the last component of a path, so each level needs its own
        // call, parent first. It also fails when the folder exists, so the machine must start
        // without these folders.
        ASSERT_TRUE(CreateDirectoryA("C:\\Users\\user\\AppData\\LocalLow\\Meridane", nullptr));
        ASSERT_TRUE(CreateDirectoryA("C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik", nullptr));
        ASSERT_TRUE(CreateDirectoryA(kFolder, nullptr));
        ASSERT_TRUE(CreateDirectoryA("C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\AU", nullptr));

        // This pointer is good while configUrl is unchanged. Tests that need another address point
        // the page at another string instead of assigning to this one.
        page.configUrl = configUrl.c_str();
        page.baseUrl = baseUrl;
        page.options = options;
        page.msiName = "ovm1.8.0_93full";
        page.msiPath = kMsi;
        page.auPath = kAu;
        page.sponsorPath = sponsorPath;
        page.sponsorsEnabled = 1;
        page.silent = 1;

        // The first step of a script answers the HEAD, later steps answer the GETs, and the last
        // one repeats. A single step therefore serves both requests for a file.
        server.script("/cfg/orvinstall.xml",
                      {HttpStep().withBody(config("SPWEB=http://sp.orvik.com/sponsor "))});
        server.script("/pkgs/ovm1.8.0_93full.msi", {HttpStep().withBody("runtime package")});
        server.script("/pkgs/upagent.msi", {HttpStep().withBody("auto-update package")});
        server.script("/sponsor/orvik_sp.dll", {HttpStep().withBody("sponsor library")});
        server.script(
            "/pkgs/OrvikBanner_en.jpg",
            {HttpStep().withBody(std::string(reinterpret_cast<const char *>(kBanner), sizeof kBanner))});
    }

    // The msi-url becomes the page's base URL and the online options are merged into its option
    // string. Extra elements go inside the information element, beside those two.
    std::string config(const std::string &onlineOptions, const std::string &extra = "") {
        return "<orvik-update><information version=\"1.0\" xml:lang=\"en\"><msi-url>" +
               server.url("dl.test", "/pkgs") + "</msi-url><online-options>" + onlineOptions +
               "</online-options>" + extra + "</information></orvik-update>";
    }
    std::string file(const char *windowsPath) { return wpxtest::readHostFile(machine().host(windowsPath)); }
    bool exists(const char *windowsPath) { return std::filesystem::exists(machine().host(windowsPath)); }
    // HEAD requests are left out, so a file fetched at the first try gives one entry and a
    // repeated GET would show as a duplicate. Comparing the whole list checks order, omissions and
    // retries together.
    std::vector<std::string> gets() {
        std::vector<std::string> targets;
        for (const auto &request : server.requests())
            if (request.method == "GET")
                targets.push_back(request.target);
        return targets;
    }
    // Starting from -1, which neither outcome uses, proves that a 0 or 1 found afterwards was
    // written by this call and not left by an earlier one.
    int silentDownload(int downloadOnly = 0) {
        ignoreNbi = -1;
        return page.DownloadSilently(downloadOnly, &ignoreNbi);
    }

    static constexpr const char *kFolder = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93";
    static constexpr const char *kMsi =
        "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93\\ovm1.8.0_93full.msi";
    static constexpr const char *kAu = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\AU\\upagent.msi";
    static constexpr const char *kSponsor =
        "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93\\orvik_sp.dll";
    static constexpr const char *kBannerPath =
        "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93\\OrvikBanner.jpg";

    // Declaration order matters here: configUrl's initializer asks the server for its address, so
    // the server must exist first, and the page comes after the buffers it points into, so it is
    // destroyed before them.
    wpxtest::TestHttpServer server;
    std::string configUrl = server.url("dl.test", "/cfg/orvinstall.xml");
    char baseUrl[CDownloadDialog::baseUrlSize] = {};
    char options[CDownloadDialog::optionsSize] = "/qn";
    char sponsorPath[CDownloadDialog::sponsorPathSize] = {};
    DownloadPage page;
    int ignoreNbi = -1;
};

TEST_F(DownloadDialogTest, SilentDownloadFetchesConfigurationSponsorRuntimeAndAutoUpdate) {
    ASSERT_EQ(1, silentDownload());
    // The configuration has no ignore-nbi element, and the page reports that as 0 instead of
    // leaving the caller's value alone.
    EXPECT_EQ(0, ignoreNbi);
    EXPECT_EQ(server.url("dl.test", "/pkgs"), baseUrl);
    // Downloaded options go in front of the "/qn" already in the caller's buffer. The blank
    // between them is the one that ends the option text in SetUp.
    EXPECT_STREQ("SPWEB=http://sp.orvik.com/sponsor /qn", options);
    EXPECT_EQ(1, page.sponsorsEnabled);
    // The buffer was empty before the call; the page fills in the library's full path for the
    // caller.
    EXPECT_STREQ(kSponsor, sponsorPath);
    EXPECT_EQ("sponsor library", file(kSponsor));
    EXPECT_EQ("runtime package", file(kMsi));
    EXPECT_EQ("auto-update package", file(kAu));
    EXPECT_FALSE(exists("C:\\Users\\user\\AppData\\Local\\Temp\\orvinstall.cfg")) << "read, then deleted";
    EXPECT_EQ((std::vector<std::string>{"/cfg/orvinstall.xml", "/sponsor/orvik_sp.dll",
                                        "/pkgs/ovm1.8.0_93full.msi", "/pkgs/upagent.msi"}),
              gets());
    EXPECT_FALSE(exists(kBannerPath)); // no banner without the page
    EXPECT_EQ(0, page.GetErrorCode());
    EXPECT_TRUE(wpx::readUiTranscript().empty());
}

// Each row breaks one condition of an offer and keeps the others: the page's flag, a non-empty
// SPWEB value, an accepted host, and no DISABLE in the registry. The registry row has to be last,
// because its seeded value stays and would refuse the other rows for the wrong reason.
TEST_F(DownloadDialogTest, SponsorIsDownloadedOnlyWhenOfferedByATrustedUrlAndNotDisabled) {
    struct Case {
        const char *name;
        std::string options;
        int sponsorsEnabled;
        const char *registry; // HKLM Software\OrvikSoft SPONSORS
    };
    const Case cases[] = {
        {"sponsors off", "SPWEB=http://sp.orvik.com/sponsor", 0, nullptr},
        {"no SPWEB", "ADDLOCAL=ALL", 1, nullptr},
        {"empty SPWEB", "SPWEB= X=1", 1, nullptr},
        {"untrusted host", "SPWEB=http://sp.example.test/sponsor", 1, nullptr},
        {"disabled in the registry", "SPWEB=http://sp.orvik.com/sponsor", 1, "DISABLE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.registry != nullptr)
            seed(std::string("[") + kSoftware32 + "OrvikSoft]\n\"SPONSORS\"=\"" + c.registry + "\"\n");
        char url[2048];
        DownloadPage probe;
        probe.sponsorsEnabled = c.sponsorsEnabled;
        EXPECT_FALSE(probe.IsSponsorOffered(c.options.c_str(), url));
    }
    // Any other registry text leaves the offer on; the value ends at the first blank.
    seed(std::string("[") + kSoftware32 + "OrvikSoft]\n\"SPONSORS\"=\"ENABLE\"\n");
    // The ENABLE just seeded replaces the DISABLE left by the last row, without which the calls
    // below would be refused too.
    char url[2048];
    page.sponsorsEnabled = 1;
    EXPECT_TRUE(page.IsSponsorOffered("A=1 SPWEB=http://sp.orvik.com/s B=2", url));
    EXPECT_STREQ("http://sp.orvik.com/s", url);

    // A silent download without an offer fetches no sponsor library and turns the flag off.
    server.script("/cfg/orvinstall.xml",
                  {HttpStep().withBody(config("SPWEB=http://sp.example.test/sponsor "))});
    // A missing offer is no failure: the run still returns 1 and goes straight from the
    // configuration to the runtime package. The flag, 1 since SetUp, becomes 0, which tells the
    // caller that there is no library.
    ASSERT_EQ(1, silentDownload());
    EXPECT_EQ(0, page.sponsorsEnabled);
    EXPECT_EQ(
        (std::vector<std::string>{"/cfg/orvinstall.xml", "/pkgs/ovm1.8.0_93full.msi", "/pkgs/upagent.msi"}),
        gets());
}

// The download worker reports 721 for a 404, and the page shifts that by file: 721 + 300 = 1021
// for the sponsor library, 721 + 100 = 821 for the runtime and 721 + 500 = 1221 for the
// auto-update package. A configuration that cannot be fetched gives 881.
TEST_F(DownloadDialogTest, SilentFailuresGiveTheirOffsetCodes) {
    struct Case {
        const char *failing;
        int code;
        // The GETs up to and including the failing one, which shows that a silent run stops at its
        // first failure, the sponsor library's included.
        std::vector<std::string> gets;
    };
    const Case cases[] = {
        {"/sponsor/orvik_sp.dll", 1021, {"/cfg/orvinstall.xml", "/sponsor/orvik_sp.dll"}},
        {"/pkgs/ovm1.8.0_93full.msi",
         821,
         {"/cfg/orvinstall.xml", "/sponsor/orvik_sp.dll", "/pkgs/ovm1.8.0_93full.msi"}},
        {"/pkgs/upagent.msi",
         1221,
         {"/cfg/orvinstall.xml", "/sponsor/orvik_sp.dll", "/pkgs/ovm1.8.0_93full.msi", "/pkgs/upagent.msi"}},
        {"/cfg/orvinstall.xml", 881, {"/cfg/orvinstall.xml"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        // A server and a page of its own keep each row's request list and error code apart from
        // the others. The new server has another port, so the host map must be pointed at it
        // before any download.
        wpxtest::TestHttpServer failing;
        machine().reprofile(
            {{"HostMap", "dl.test=127.0.0.1,sp.orvik.com=127.0.0.1:" + std::to_string(failing.port())}});
        std::string url = failing.url("dl.test", "/cfg/orvinstall.xml");
        failing.script(
            "/cfg/orvinstall.xml",
            {HttpStep().withBody("<orvik-update><information version=\"1.0\" xml:lang=\"en\"><msi-url>" +
                                 failing.url("dl.test", "/pkgs") +
                                 "</msi-url><online-options>SPWEB=http://sp.orvik.com/sponsor"
                                 "</online-options></information></orvik-update>")});
        for (const char *path : {"/sponsor/orvik_sp.dll", "/pkgs/ovm1.8.0_93full.msi", "/pkgs/upagent.msi"})
            failing.script(path, {HttpStep().withBody("bytes")});
        // This has to follow the scripts above, since it replaces one of them, in the last row the
        // configuration's own. The HEAD still succeeds and the GET gets the 404, so it is the
        // transfer that fails and not the length query.
        failing.script(c.failing, {HttpStep(), HttpStep().withStatus(404)});

        DownloadPage fresh;
        char base[CDownloadDialog::baseUrlSize] = {};
        char opts[CDownloadDialog::optionsSize] = {};
        char sponsor[CDownloadDialog::sponsorPathSize] = {};
        fresh.configUrl = url.c_str();
        fresh.baseUrl = base;
        fresh.options = opts;
        fresh.sponsorPath = sponsor;
        fresh.msiName = "ovm1.8.0_93full";
        fresh.msiPath = kMsi;
        fresh.auPath = kAu;
        fresh.sponsorsEnabled = 1;
        fresh.silent = 1;
        int nbi = -1;
        EXPECT_EQ(0, fresh.DownloadSilently(0, &nbi));
        EXPECT_EQ(c.code, fresh.GetErrorCode());
        std::vector<std::string> seen;
        for (const auto &request : failing.requests())
            if (request.method == "GET")
                seen.push_back(request.target);
        EXPECT_EQ(c.gets, seen);
    }
}

TEST_F(DownloadDialogTest, IgnoreNbiEndsADownloadOnlyRunAfterTheConfiguration) {
    server.script("/cfg/orvinstall.xml", {HttpStep().withBody(config("", "<ignore-nbi>1</ignore-nbi>"))});
    // The run counts as a success although no package was fetched; ignoreNbi is what tells the
    // caller why. The runtime file checked further down can therefore come only from the second
    // run.
    ASSERT_EQ(1, silentDownload(1));
    EXPECT_EQ(1, ignoreNbi);
    EXPECT_EQ((std::vector<std::string>{"/cfg/orvinstall.xml"}), gets());
    // Outside a download-only run the packages still come.
    ASSERT_EQ(1, silentDownload(0));
    EXPECT_EQ(1, ignoreNbi);
    EXPECT_EQ("runtime package", file(kMsi));
}

// An empty configUrl skips the configuration step, so the caller must have filled baseUrl
// beforehand. An empty auPath likewise leaves out the auto-update package, and one GET remains.
TEST_F(DownloadDialogTest, WithoutConfigurationUrlThePackagesComeFromTheGivenBaseUrl) {
    page.configUrl = "";
    std::strcpy(baseUrl, server.url("dl.test", "/pkgs").c_str());
    page.auPath = "";
    ASSERT_EQ(1, silentDownload());
    EXPECT_EQ((std::vector<std::string>{"/pkgs/ovm1.8.0_93full.msi"}), gets());
    EXPECT_EQ("runtime package", file(kMsi));
    EXPECT_EQ(0, page.sponsorsEnabled); // "/qn" offers no sponsor
}

// Here the transfer works but the document has no information element, so the code is 880, not the
// 881 of a configuration that never arrived.
TEST_F(DownloadDialogTest, RejectedConfigurationStopsTheSilentDownloadWith880) {
    server.script("/cfg/orvinstall.xml", {HttpStep().withBody("<orvik-update/>")});
    EXPECT_EQ(0, silentDownload());
    EXPECT_EQ(880, page.GetErrorCode());
    EXPECT_EQ((std::vector<std::string>{"/cfg/orvinstall.xml"}), gets());
    EXPECT_TRUE(wpx::readUiTranscript().empty());
}

// Called directly, the procedure runs to its end before the checks start. DownloadSilently gives
// up on a failed sponsor library; the thread records 1021, posts no failure and goes on to both
// packages.
TEST_F(DownloadDialogTest, TheDownloadThreadKeepsGoingAfterASponsorFailureAndKeepsOnlyAGoodBanner) {
    server.script("/sponsor/orvik_sp.dll", {HttpStep(), HttpStep().withStatus(404)});
    EXPECT_EQ(0u, DownloadPage::DownloadThreadProc(&page));
    EXPECT_TRUE(DownloadPage::isSet(page.doneEvent));
    EXPECT_TRUE(DownloadPage::isSet(page.configParsedEvent));
    EXPECT_FALSE(page.failurePosted);
    EXPECT_EQ(1021, page.GetErrorCode());
    EXPECT_EQ("auto-update package", file(kAu));
    // The banner is saved without the language suffix of its name on the server, and its bytes
    // must match exactly.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(kBanner), sizeof kBanner), file(kBannerPath));
    EXPECT_EQ(
        (std::vector<std::string>{"/cfg/orvinstall.xml", "/pkgs/OrvikBanner_en.jpg", "/sponsor/orvik_sp.dll",
                                  "/pkgs/ovm1.8.0_93full.msi", "/pkgs/upagent.msi"}),
        gets());

    // A picture of another digest is not kept.
    DownloadPage second;
    // With no configuration of its own, the second page relies on the base URL that the first run
    // left in the shared buffer.
    second.configUrl = "";
    second.baseUrl = baseUrl;
    second.options = options;
    second.msiName = "ovm1.8.0_93full";
    second.msiPath = kMsi;
    second.auPath = "";
    second.sponsorPath = sponsorPath;
    second.silent = 1;
    server.script("/pkgs/OrvikBanner_en.jpg", {HttpStep().withBody("a different picture")});
    EXPECT_EQ(0u, DownloadPage::DownloadThreadProc(&second));
    // The first run left a good picture at this path. Its absence now shows that the new one was
    // fetched over it and then deleted, not that the banner was skipped.
    EXPECT_FALSE(exists(kBannerPath));
    EXPECT_FALSE(second.failurePosted);
}

// A failed runtime package, unlike a failed sponsor library, ends the sequence: the failure is
// posted and the auto-update package, next in order, is not fetched. The done event is set after a
// failure and after a cancel alike, so whoever waits on it is released.
TEST_F(DownloadDialogTest, TheDownloadThreadReportsFailuresAndStopsOnCancel) {
    server.script("/pkgs/ovm1.8.0_93full.msi", {HttpStep(), HttpStep().withStatus(404)});
    EXPECT_EQ(0u, DownloadPage::DownloadThreadProc(&page));
    EXPECT_TRUE(page.failurePosted);
    EXPECT_FALSE(page.IsCancelledByUser());
    EXPECT_EQ(821, page.GetErrorCode());
    EXPECT_TRUE(DownloadPage::isSet(page.doneEvent));
    EXPECT_FALSE(exists(kAu));

    // With the cancel event set nothing is downloaded and nothing is posted.
    DownloadPage cancelled;
    cancelled.configUrl = "";
    cancelled.baseUrl = baseUrl;
    cancelled.options = options;
    cancelled.sponsorPath = sponsorPath;
    // Set before the procedure starts, so it must return before it needs a package name or path;
    // this page was given none.
    SetEvent(cancelled.cancelEvent);
    size_t before = server.requests().size();
    EXPECT_EQ(0u, DownloadPage::DownloadThreadProc(&cancelled));
    EXPECT_TRUE(DownloadPage::isSet(cancelled.doneEvent));
    EXPECT_FALSE(cancelled.failurePosted);
    EXPECT_EQ(before, server.requests().size());
}

TEST_F(DownloadDialogTest, AConfigurationThatCannotBeDownloadedShowsItsBoxUnlessSilent) {
    // The flag decides about boxes, not the method's name: DownloadSilently shows one when silent
    // is 0. The URL string below is a local that must live through the call, as the page gets just
    // its pointer.
    page.silent = 0;
    std::string missing = server.url("dl.test", "/cfg/missing.xml");
    page.configUrl = missing.c_str();
    EXPECT_EQ(0, silentDownload());
    EXPECT_EQ(881, page.GetErrorCode());
    auto boxes = wpx::readUiTranscript();
    ASSERT_EQ(1u, boxes.size()); // the worker fetched the configuration without boxes of its own
    EXPECT_EQ("Error - Orvik Installer", boxes[0].caption);
    EXPECT_EQ("Unable to download " + missing + " for installation.", boxes[0].text);
}

} // namespace
