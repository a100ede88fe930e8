// The installer configuration XML read into the download page's buffers and the flow state: which
// "information" blocks apply for the user's language, how options merge, and what is refused.
#include "wrapper/DownloadDialog.h"

#include "WrapperTest.h"
#include "config/InstallConfigData.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/WrapperOnline.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens up configParsedEvent to the tests. parsed() waits with a zero time-out, so it reports the
// event's state at once instead of blocking.
class ConfigPage : public CDownloadDialog {
public:
    using CDownloadDialog::configParsedEvent;
    bool parsed() const { return WaitForSingleObject(configParsedEvent, 0) == WAIT_OBJECT_0; }
};

// The children go in as raw markup, and element() does not escape its text either, so a & or < in
// a value would change the document. Version 1.0 is the one ParseConfig applies.
std::string block(const std::string &lang, const std::string &children, const std::string &version = "1.0") {
    return "<information version=\"" + version + "\" xml:lang=\"" + lang + "\">" + children +
           "</information>";
}
std::string element(const std::string &name, const std::string &text) {
    return "<" + name + ">" + text + "</" + name + ">";
}
std::string document(const std::string &blocks) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- installer configuration -->\n<orvik-update>" +
           blocks + "</orvik-update>";
}

// Tests drive ParseConfig through parse(), which writes the XML to the machine's disk and has it
// read into baseUrl, options and ignoreNbi. The buffers are not cleared between calls: what
// options holds is input as well, standing for the command line's options that the configuration
// is merged with. Some results go to state outside the page, such as the post-status URL and the
// policy values, so a second parse in a test meets what the first one left.
class DownloadConfigTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        page.silent = 1;
        baseUrl[0] = '\0';
        options[0] = '\0';
    }
    // Writes the configuration and parses it into the buffers; the result of ParseConfig.
    HRESULT parse(const std::string &text) {
        wpxtest::writeHostFile(machine().host(kConfig), text);
        return page.ParseConfig(kConfig, baseUrl, sizeof baseUrl, options, sizeof options, &ignoreNbi);
    }
    // Whether a log record's text is exactly this line.
    bool logHasLine(const std::string &line) {
        std::string log = readLog();
        // The ": " comes before the text in a log record, and a line break has to follow it.
        // Without the second check a message would also be found inside a longer one: "installer
        // options exceeds maximum size" begins the variant ending in "(not orvik update)".
        for (size_t at = log.find(": " + line); at != std::string::npos; at = log.find(": " + line, at + 1)) {
            size_t end = at + 2 + line.size();
            if (end < log.size() && (log[end] == '\r' || log[end] == '\n'))
                return true;
        }
        return false;
    }
    std::string policy(const char *name) {
        char value[512];
        DWORD size = sizeof value;
        return ReadPolicyValue(nullptr, name, value, &size) ? std::string(value) : "<none>";
    }

    static constexpr const char *kConfig = "C:\\Users\\user\\AppData\\Local\\Temp\\orvinstall.cfg";
    ConfigPage page;
    char baseUrl[CDownloadDialog::baseUrlSize];
    char options[CDownloadDialog::optionsSize];
    // Neither 0 nor 1, so a later 1 must have come from ParseConfig.
    int ignoreNbi = -1;
};

TEST_F(DownloadConfigTest, AnEnglishBlockAppliesForEveryLanguageWithAllItsValues) {
    const std::string config =
        document(block("en", element("msi-url", "https://dl.orvik.com/ovm") +
                                 element("online-options", "SPWEB=http://sp.orvik.com/x ") +
                                 element("post-status", "https://ping.orvik.com/status") +
                                 element("cntry-lookup", "https://geo.orvik.com/c") +
                                 element("sponsor-info", "0123abcd") + element("sponsor-preference", "ask") +
                                 element("ignore-nbi", "yes") + element("version", "1.8.0_93")));
    for (const char *languages : {"en-US", "de-DE", "ja-JP"}) {
        SCOPED_TRACE(languages);
        machine().reprofile({{"UILanguages", languages}});
        // ParseConfig puts its options in front of those already there, so without clearing, the
        // second round would find the text twice.
        baseUrl[0] = options[0] = '\0';
        // Takes back the signal of the previous round; otherwise parsed() could be true without
        // this parse having set it.
        ResetEvent(page.configParsedEvent);
        ASSERT_EQ(S_OK, parse(config));
        EXPECT_STREQ("https://dl.orvik.com/ovm", baseUrl);
        EXPECT_STREQ("SPWEB=http://sp.orvik.com/x ", options);
        EXPECT_EQ(1, ignoreNbi);
        EXPECT_TRUE(page.parsed());
        EXPECT_EQ(1, IsPostStatusOn());
        EXPECT_STREQ("https://ping.orvik.com/status", GetPostStatusUrl());
        EXPECT_STREQ("https://geo.orvik.com/c", GetCountryLookupUrl());
        EXPECT_STREQ("0123abcd", GetSponsorChecksum());
        EXPECT_STREQ("ask", GetSponsorPreference());
        EXPECT_EQ(0, page.GetErrorCode());
    }
    EXPECT_EQ("1.8.0_93", policy("NewOVMVersion"));
    // A version already recorded stays.
    ASSERT_TRUE(WritePolicyValue(nullptr, "NewOVMVersion", "1.8.0_99"));
    // The configuration still says 1.8.0_93, so the recorded 1.8.0_99 surviving means that
    // ParseConfig writes the version only where none is recorded.
    ASSERT_EQ(S_OK, parse(config));
    EXPECT_EQ("1.8.0_99", policy("NewOVMVersion"));
}

TEST_F(DownloadConfigTest, TheUsersOwnBlockEndsTheScanAndOverridesAnEarlierEnglishOne) {
    machine().reprofile({{"UILanguages", "de-DE"}});
    const std::string en =
        block("en", element("msi-url", "https://en/base") + element("online-options", "EN=1 "));
    const std::string de =
        block("de", element("msi-url", "https://de/base") + element("online-options", "DE=1 "));

    std::strcpy(options, "/qn CMD=1");
    // With the German block first the scan stops there, so EN=1 never gets into the options.
    ASSERT_EQ(S_OK, parse(document(de + en)));
    EXPECT_STREQ("https://de/base", baseUrl);
    EXPECT_STREQ("DE=1 /qn CMD=1", options);

    std::strcpy(options, "/qn CMD=1");
    // Now both blocks apply, and each puts its options before what is there: first EN=1 /qn CMD=1,
    // then DE=1 EN=1 /qn CMD=1. The base URL is replaced rather than joined.
    ASSERT_EQ(S_OK, parse(document(en + de)));
    EXPECT_STREQ("https://de/base", baseUrl);
    EXPECT_STREQ("DE=1 EN=1 /qn CMD=1", options);

    // Blocks of other languages and versions are passed over.
    std::strcpy(options, "");
    // Only the last block qualifies: the first is French, the second has version 2.0, the third
    // has no version attribute. A German block that is passed over does not end the scan.
    ASSERT_EQ(S_OK, parse(document(
                        block("fr", element("msi-url", "https://fr")) +
                        block("de", element("msi-url", "https://v2"), "2.0") +
                        "<information xml:lang=\"de\"><msi-url>https://noversion</msi-url></information>" +
                        block("de", element("msi-url", "https://de/only")))));
    EXPECT_STREQ("https://de/only", baseUrl);
}

TEST_F(DownloadConfigTest, AnOwnBlockWithoutBaseUrlFailsAfterAValidEnglishOne) {
    machine().reprofile({{"UILanguages", "de-DE"}});
    // An empty msi-url element counts as no base URL. The English block alone would do, but once
    // the user's own block is there it must be complete too.
    const std::string config =
        document(block("en", element("msi-url", "https://en/base")) +
                 block("de", element("online-options", "DE=1") + element("msi-url", "")));
    EXPECT_EQ(E_FAIL, parse(config));
    EXPECT_EQ(880, page.GetErrorCode());
    EXPECT_STREQ("https://en/base", baseUrl); // what the applied block copied stays
    EXPECT_TRUE(page.parsed());               // set by the English block
    EXPECT_TRUE(wpx::readUiTranscript().empty());

    // Interactive: the syntax box shows the start of the configuration text.
    page.silent = 0;
    // The padding takes the text past 1024 characters, so the box has to cut it and add the four
    // dots.
    const std::string longConfig = config + "<!--" + std::string(1200, 'p') + "-->";
    EXPECT_EQ(E_FAIL, parse(longConfig));
    auto boxes = wpx::readUiTranscript();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Ung\u00fcltige Syntax der Konfigurationsdatei", boxes[0].caption); // the German table's
    EXPECT_EQ(longConfig.substr(0, 1024) + "....", boxes[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), boxes[0].type & 0xF0);
}

TEST_F(DownloadConfigTest, DocumentsWithoutAnApplicableBlockAreRefused) {
    machine().reprofile({{"UILanguages", "de-DE"}});
    // From the third case on, each document breaks one condition and keeps the rest in order, for
    // instance version 1.1 in an otherwise valid English block.
    const std::pair<const char *, std::string> cases[] = {
        {"not xml", "this is not a configuration"},
        {"empty", ""},
        {"other root", "<orvik-config>" + block("en", element("msi-url", "https://x")) + "</orvik-config>"},
        {"other language", document(block("fr", element("msi-url", "https://x")))},
        {"other version", document(block("en", element("msi-url", "https://x"), "1.1"))},
        {"no base url", document(block("en", element("online-options", "X=1")))},
        {"names are case-sensitive", document("<Information version=\"1.0\" xml:lang=\"en\">" +
                                              element("msi-url", "https://x") + "</Information>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // A new page for each case, since the error code and the event could otherwise carry over
        // from the one before.
        ConfigPage fresh;
        fresh.silent = 1;
        wpxtest::writeHostFile(machine().host(kConfig), c.second);
        EXPECT_EQ(E_FAIL,
                  fresh.ParseConfig(kConfig, baseUrl, sizeof baseUrl, options, sizeof options, &ignoreNbi));
        EXPECT_EQ(880, fresh.GetErrorCode());
        EXPECT_FALSE(fresh.parsed());
        EXPECT_EQ(0, IsPostStatusOn());
    }
    ConfigPage missing;
    missing.silent = 1;
    EXPECT_EQ(E_FAIL, missing.ParseConfig("C:\\nowhere.cfg", baseUrl, sizeof baseUrl, options, sizeof options,
                                          &ignoreNbi));
    EXPECT_EQ(880, missing.GetErrorCode());
}

TEST_F(DownloadConfigTest, PostStatusIsOnOnlyWithAUrlInTheLastAppliedBlock) {
    machine().reprofile({{"UILanguages", "de-DE"}});
    const std::string ping = element("post-status", "https://ping.orvik.com/s");
    ASSERT_EQ(S_OK, parse(document(block("en", element("msi-url", "u") + ping))));
    EXPECT_EQ(1, IsPostStatusOn());
    EXPECT_STREQ("https://ping.orvik.com/s", GetPostStatusUrl());

    ASSERT_EQ(S_OK, parse(document(block("en", element("msi-url", "u") + element("post-status", "0")))));
    EXPECT_EQ(0, IsPostStatusOn());
    // Both blocks apply, and the German one, without the element, comes last: it undoes what the
    // English one set.
    ASSERT_EQ(S_OK, parse(document(block("en", element("msi-url", "u") + ping) +
                                   block("de", element("msi-url", "u")))));
    EXPECT_EQ(0, IsPostStatusOn());
    ASSERT_TRUE(WritePolicyValue(nullptr, "PostStatusUrl", "https://old"));
    ASSERT_EQ(S_OK, parse(document(block("de", element("msi-url", "u")))));
    EXPECT_EQ("<none>", policy("PostStatusUrl"));
}

TEST_F(DownloadConfigTest, OverLongValuesAreRefusedWithTheirMessage) {
    // previousOptions is put into the options buffer before the parse. Only the third case needs
    // it: 1500 characters from the XML and 600 already there would each fit, but together they
    // make 2100.
    struct Case {
        std::string children;
        std::string previousOptions;
        const char *message;
    };
    const std::string longText(2048, 'a');
    const Case cases[] = {
        {element("msi-url", longText), "", "Configuration parsing error: installer url exceeds maximum size"},
        {element("msi-url", "u") + element("online-options", longText), "",
         "Configuration parsing error: installer options exceeds maximum size"},
        {element("msi-url", "u") + element("online-options", std::string(1500, 'o')), std::string(600, 'c'),
         "Configuration parsing error: installer options exceeds maximum size (not orvik update)"},
        {element("msi-url", "u") + element("post-status", std::string(256, 'p')), "",
         "Configuration parsing error: postStatusURL"},
        {element("msi-url", "u") + element("sponsor-info", std::string(1024, 's')), "",
         "Configuration parsing error: sponsorChecksum"},
        {element("msi-url", "u") + element("cntry-lookup", std::string(256, 'c')), "",
         "Configuration parsing error: countryLookupURL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ConfigPage fresh;
        fresh.silent = 1;
        std::strcpy(options, c.previousOptions.c_str());
        wpxtest::writeHostFile(machine().host(kConfig), document(block("en", c.children)));
        EXPECT_EQ(E_FAIL,
                  fresh.ParseConfig(kConfig, baseUrl, sizeof baseUrl, options, sizeof options, &ignoreNbi));
        EXPECT_EQ(880, fresh.GetErrorCode());
        EXPECT_FALSE(fresh.parsed());
        EXPECT_TRUE(logHasLine(c.message)) << readLog();
    }
    // Just below the limits is accepted.
    ASSERT_EQ(S_OK, parse(document(block("en", element("msi-url", std::string(2047, 'u')) +
                                                   element("post-status", std::string(255, 'p'))))));
    EXPECT_EQ(2047u, std::strlen(baseUrl));
}

TEST_F(DownloadConfigTest, OptionsOfAnAutoUpdateLaunchReplaceTheCommandLineOnesUnlessOverrideIsOff) {
    const std::string config =
        document(block("en", element("msi-url", "u") + element("online-options", "XML=1")));
    // With the method ORVAU the XML options take the place of the buffer's content instead of
    // being joined to it.
    SetInstallMethod("ORVAU");
    std::strcpy(options, "CMD=1");
    ASSERT_EQ(S_OK, parse(config));
    EXPECT_STREQ("XML=1", options);
    std::strcpy(options, "C"); // fewer than 2 characters: always replaced
    ASSERT_EQ(S_OK, parse(config));
    EXPECT_STREQ("XML=1", options);

    // The switch is kept in shared configuration data and stays in force for the rest of the test.
    // It makes an auto-update launch keep the command line's options and drop those of the XML.
    ASSERT_EQ(0, installConfigData()._LoadConfigSettings(nullptr, {"C:\\setup.exe", "-no_override"}));
    std::strcpy(options, "CMD=1");
    ASSERT_EQ(S_OK, parse(config));
    EXPECT_STREQ("CMD=1", options);
    // The buffer still holds CMD=1 from the parse before. For another install method the options
    // are merged even though -no_override is still set.
    SetInstallMethod("orvother");
    ASSERT_EQ(S_OK, parse(config));
    EXPECT_STREQ("XML=1CMD=1", options); // joined as they are, without a separator
}

TEST_F(DownloadConfigTest, OnlyTheFirst20480BytesAreRead) {
    machine().reprofile({{"UILanguages", "de-DE"}});
    std::string head = "<orvik-update>" + block("en", element("msi-url", "https://first")) + "<!--";
    // The filler is sized so that the comment's closing mark ends on byte 20480: head, filler and
    // the three characters of -->. The German block starts at byte 20481 and is not seen. The text
    // that is read also lacks the closing root tag, and the parse still succeeds.
    std::string config = head + std::string(20480 - head.size() - 3, 'p') + "-->" +
                         block("de", element("msi-url", "https://beyond")) + "</orvik-update>";
    ASSERT_EQ(S_OK, parse(config));
    EXPECT_STREQ("https://first", baseUrl);
    // The same document within the limit applies the later block.
    std::string shortConfig =
        head + "-->" + block("de", element("msi-url", "https://beyond")) + "</orvik-update>";
    ASSERT_EQ(S_OK, parse(shortConfig));
    EXPECT_STREQ("https://beyond", baseUrl);
}

} // namespace
