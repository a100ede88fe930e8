// Message boxes answered from the UI script and kept in the transcript, the string tables by
// language and buffer size, and the command line split by the Windows rules.
#include "TestMachine.h"
#include "WinBrowseFolder.h"
#include "WinCmdLine.h"
#include "WinError.h"
#include "WinUser.h"
#include "WinUserTexts.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

class WinUserTest : public wpxtest::MachineTest {};

TEST_F(WinUserTest, BoxesGoToTheTranscriptWithScriptedOrFirstButtonAnswers) {
    wpx::setUiScript({"IDNO", "IDIGNORE", "7"});
    EXPECT_EQ(MessageBoxA(nullptr, "Remove?\nReally", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    // IDIGNORE is no button of an OK box: the first button answers.
    EXPECT_EQ(MessageBoxA(nullptr, "tab\there \\ end", "Error", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "again", "Question", MB_YESNOCANCEL), IDNO);
    // The script is used up: the first button.
    EXPECT_EQ(MessageBoxA(nullptr, "last", nullptr, MB_RETRYCANCEL), IDRETRY);

    const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, "MessageBox");
    EXPECT_EQ(records[0].caption, "Question");
    EXPECT_EQ(records[0].text, "Remove?\nReally");
    EXPECT_EQ(records[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(records[0].answer, IDNO);
    EXPECT_EQ(records[1].text, "tab\there \\ end");
    EXPECT_EQ(records[1].answer, IDOK);
    EXPECT_EQ(records[2].answer, IDNO);
    EXPECT_EQ(records[3].caption, "Error");
    EXPECT_EQ(records[3].answer, IDRETRY);
}

TEST_F(WinUserTest, StringsLoadByIdWithinTheBuffer) {
    char text[1024];
    EXPECT_EQ(LoadStringA(nullptr, IDS_CONFIG_ERROR_CAPTION, text, sizeof text), 32);
    EXPECT_STREQ(text, "Orvik Installation Not Completed");
    EXPECT_EQ(LoadStringA(nullptr, IDS_CONFIG_ERROR_CAPTION, text, 6), 5);
    EXPECT_STREQ(text, "Orvik");
    char16_t wide[8];
    EXPECT_EQ(LoadStringW(nullptr, IDS_CONFIG_ERROR_CAPTION, wide, 8), 7);
    EXPECT_EQ(std::u16string(wide), u"Orvik I");

    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(LoadStringA(nullptr, 9999, text, sizeof text), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_STREQ(text, "");
}

TEST_F(WinUserTest, StringsFollowTheUserLanguageAndFallBackToEnglish) {
    wpx::registerStringTable(0x0407, {{64001, u"Gr\u00fc\u00dfe"}});
    wpx::registerStringTable(0x0409, {{64001, u"Greetings"}, {64002, u"English only"}});
    char text[64];
    machine().reprofile({{"UILanguages", "de-AT"}});
    EXPECT_EQ(LoadStringA(nullptr, 64001, text, sizeof text), 7); // the primary language, in UTF-8
    EXPECT_STREQ(text, "Gr\xc3\xbc\xc3\x9f"
                       "e");
    EXPECT_EQ(LoadStringA(nullptr, 64001, text, 4), 2); // the two bytes of the u are not cut apart
    EXPECT_STREQ(text, "Gr");
    EXPECT_GT(LoadStringA(nullptr, 64002, text, sizeof text), 0);
    EXPECT_STREQ(text, "English only");
    machine().reprofile({{"UILanguages", "fr-FR"}});
    EXPECT_GT(LoadStringA(nullptr, 64001, text, sizeof text), 0);
    EXPECT_STREQ(text, "Greetings");
}

std::vector<std::u16string> split(const std::u16string &line) {
    int count = -1;
    LPWSTR *words = CommandLineToArgvW(line.c_str(), &count);
    EXPECT_NE(words, nullptr);
    std::vector<std::u16string> out;
    for (int i = 0; words != nullptr && i < count; ++i)
        out.emplace_back(words[i]);
    LocalFree(words);
    return out;
}

TEST_F(WinUserTest, CommandLinesSplitByTheWindowsRules) {
    using Words = std::vector<std::u16string>;
    EXPECT_EQ(
        split(u"\"C:\\Program Files\\setup.exe\" /s INSTALLDIR=\"C:\\My Dir\"  /l \"C:\\a b.log\""),
        (Words{u"C:\\Program Files\\setup.exe", u"/s", u"INSTALLDIR=C:\\My Dir", u"/l", u"C:\\a b.log"}));
    EXPECT_EQ(split(u"C:\\x\\setup.exe a\\\\\\\"b \"c\"\"d e\\f"),
              (Words{u"C:\\x\\setup.exe", u"a\\\"b", u"c\"d", u"e\\f"}));
    EXPECT_EQ(split(u"setup.exe \"\" COUNTRYOVERRIDE=\u00e9t\u00e9"),
              (Words{u"setup.exe", u"", u"COUNTRYOVERRIDE=\u00e9t\u00e9"}));
    EXPECT_EQ(split(u"").size(), 1u); // the program alone

    // Runs of quotes: "" inside a quoted part is a quote and ends the part.
    const struct {
        std::u16string line;
        Words words;
    } quoteRuns[] = {
        {u"exe three\"\"\"quotes next", {u"exe", u"three\"quotes", u"next"}},
        {u"exe four\"\"\"\" quotes\" next 4%3=1", {u"exe", u"four\" quotes", u"next", u"4%3=1"}},
        {u"exe \"two\"\"quotes next", {u"exe", u"two\"quotes", u"next"}},
        {u"exe \"two\"\" next", {u"exe", u"two\"", u"next"}},
        {u"exe \"four\"\"\"\"quotes next", {u"exe", u"four\"quotes", u"next"}},
        {u"\"a b\"c d", {u"a b", u"c", u"d"}}, // the program ends at its closing quote
    };
    for (const auto &c : quoteRuns)
        EXPECT_EQ(split(c.line), c.words) << std::string(c.line.begin(), c.line.end());

    int count = 0;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WinUserTest, OwnCommandLineSplitsBackIntoTheProgramsArguments) {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::u16string> expected;
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        expected.push_back(std::u16string(argument.begin(), argument.end()));
    const std::vector<std::u16string> words = split(GetCommandLineW());
    ASSERT_EQ(words.size(), expected.size());
    EXPECT_EQ(words.front().rfind(u"Z:\\", 0), 0u); // the program, outside the machine
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_EQ(words[i], expected[i]);
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

// The machine draws its box buttons in the user's UI language; every button of a box keeps a key of
// its own, so that each can be typed.
TEST_F(WinUserTest, BoxButtonsSpeakTheUserInterfaceLanguageWithAKeyEach) {
    struct Case {
        LANGID language;
        int button;
        std::string label, key;
    };
    const Case cases[] = {
        {0x0409, IDYES, "Yes", "y"},
        {0x0409, IDCANCEL, "Cancel", "c"},
        {0x0407, IDYES, "Ja", "j"},
        {0x0407, IDNO, "Nein", "n"},
        {0x0C07, IDRETRY, "Wiederholen", "w"},                     // de-AT: German, by its neutral parent
        {0x0411, IDYES, "\u306f\u3044(Y)", "y"},                   // the accelerator in brackets
        {0x0411, IDCANCEL, "\u30ad\u30e3\u30f3\u30bb\u30eb", "c"}, // no accelerator: the table's key
        {0x0C04, IDIGNORE, "\u7565\u904e(I)", "i"},                // zh-HK: Traditional Chinese
        {0x1004, IDRETRY, "\u91cd\u8bd5(R)", "r"},                 // zh-SG: Simplified Chinese
        {0x0816, IDNO, "N\u00e3o", "n"},                           // pt-PT: the Portuguese of the tables
        {0x0410, IDIGNORE, "Ignora", "g"},
        {0x0419, IDNO, "No", "n"}, // a language without texts: English
    };
    for (const Case &c : cases) {
        const wpx::ButtonText text = wpx::boxButtonText(c.button, c.language);
        EXPECT_EQ(text.label, c.label) << std::hex << c.language << " " << std::dec << c.button;
        EXPECT_EQ(text.key, c.key) << std::hex << c.language << " " << std::dec << c.button;
    }
    const std::vector<std::vector<int>> boxes = {
        {IDOK},        {IDOK, IDCANCEL},   {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL}};
    EXPECT_EQ(wpx::userTextLanguages().size(), 11u);
    for (LANGID language : wpx::userTextLanguages())
        for (const std::vector<int> &buttons : boxes) {
            std::set<std::string> keys;
            for (int button : buttons) {
                const wpx::ButtonText text = wpx::boxButtonText(button, language);
                EXPECT_FALSE(text.label.empty() || text.label.find('&') != std::string::npos) << text.label;
                EXPECT_EQ(text.key.size(), 1u) << std::hex << language << " " << text.label;
                keys.insert(text.key);
            }
            EXPECT_EQ(keys.size(), buttons.size()) << "two buttons share a key in " << std::hex << language;
        }

    // The machine's language is the first UI language of its profile; the box's answers keep their
    // names in the transcript.
    machine().reprofile({{"UILanguages", "de-DE,en-US"}});
    EXPECT_EQ(wpx::boxButtonText(IDYES).label, "Ja");
    EXPECT_EQ(wpx::browseForFolderCaption(), "Ordner suchen");
    wpx::setUiScript({"IDNO"});
    EXPECT_EQ(MessageBoxA(nullptr, "Wirklich?", "Frage", MB_YESNO), IDNO);
    wpx::setUiScript({});
    ASSERT_EQ(wpx::readUiTranscript().size(), 1u);
    EXPECT_EQ(wpx::uiAnswerName(wpx::readUiTranscript()[0].answer), "IDNO");
}

// The folder browser, rooted at the drives, gives only absolute folders of the drives the machine
// has: a path on another drive, a path that is not <drive>:\..., one holding a character Windows
// forbids in names or a control character, and one with a . or .. part are refused, and the browser
// stays open for the next answer; a folder not made yet on an existing drive is taken.
TEST_F(WinUserTest, FolderBrowserGivesOnlyAbsoluteFoldersOfTheMachinesDrives) {
    struct Case {
        std::vector<std::string> script;
        std::string chosen; // empty: the browser ended without a folder
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {{"browse: D:\\Orvik", "browse: C:\\Apps\\Orvik"}, "C:\\Apps\\Orvik", {"D:\\Orvik"}},
        {{"browse: e:\\", "browse: \\\\?\\Q:\\x", "browse: c:\\New"}, "c:\\New", {"e:\\", "\\\\?\\Q:\\x"}},
        {{"browse: D:\\Orvik"}, "", {"D:\\Orvik"}}, // no further answer: as a cancel
        {{"browse: c:\\"}, "c:\\", {}},             // the drive itself
        {{"browse: \\Apps", "browse: Apps\\Orvik", "browse: relative\\path", "browse: ..\\..\\Windows",
          "browse: C:foo", "browse: C:", "browse: \\\\srv\\share\\Orvik", "browse: C:\\Apps\\Orvik"},
         "C:\\Apps\\Orvik",
         {"\\Apps", "Apps\\Orvik", "relative\\path", "..\\..\\Windows", "C:foo",
          "C:", "\\\\srv\\share\\Orvik"}},
        {{"browse: C:\\a<b>|c", "browse: C:\\a\\b:c", "browse: C:\\\"x\"", "browse: C:\\x?", "browse: C:\\*",
          "browse: C:\\a\tb", "browse: C:\\a\x7f", "browse: C:/Apps", "browse: C:\\New Folder"},
         "C:\\New Folder",
         {"C:\\a<b>|c", "C:\\a\\b:c", "C:\\\"x\"", "C:\\x?", "C:\\*", "C:\\a\tb", "C:\\a\x7f", "C:/Apps"}},
        {{"browse: C:\\a\\..\\..\\..\\b", "browse: C:\\a\\.\\b", "browse: C:\\..", "browse: C:\\a\\\\b",
          "browse: C:\\a\\b"},
         "C:\\a\\b",
         {"C:\\a\\..\\..\\..\\b", "C:\\a\\.\\b", "C:\\..", "C:\\a\\\\b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.front());
        wpx::setUiScript(c.script);
        const size_t before = wpx::readUiTranscript().size();
        char name[MAX_PATH] = {};
        BROWSEINFOA info = {};
        info.pszDisplayName = name;
        info.lpszTitle = "Change Destination Folder";
        info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS;
        LPITEMIDLIST item = SHBrowseForFolderA(&info);
        char path[MAX_PATH] = {};
        EXPECT_EQ(SHGetPathFromIDListA(item, path) != FALSE, !c.chosen.empty());
        EXPECT_EQ(path, c.chosen);
        if (item != nullptr)
            CoTaskMemFree(item);
        const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
        std::vector<std::string> refused;
        for (size_t i = before; i < records.size(); ++i)
            if (records[i].kind == "BrowseForFolderRefused")
                refused.push_back(records[i].text);
        EXPECT_EQ(refused, c.refused);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().kind, "BrowseForFolder");
    }
}

} // namespace
