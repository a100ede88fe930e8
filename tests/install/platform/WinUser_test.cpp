// Message boxes answered from the UI script and kept in the transcript, the string tables by
// language and buffer size, and the command line split by the Windows rules.
#include "TestMachine.h"
#include "WinCmdLine.h"
#include "WinError.h"
#include "WinUser.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Queues answers with setUiScript, lets MessageBoxA take them in order, and reads back with
// readUiTranscript what each box showed and how it was answered. The string tests go through
// LoadStringA and LoadStringW, with tables registered by the test and the user languages changed
// between calls. Both command-line tests rest on the split helper, which copies the result of
// CommandLineToArgvW into a vector. Where a call is expected to fail, the last error is set to 0
// beforehand, so the code read afterwards has to come from that call.
class WinUserTest : public wpxtest::MachineTest {};

TEST_F(WinUserTest, BoxesGoToTheTranscriptWithScriptedOrFirstButtonAnswers) {
    wpx::setUiScript({"IDNO", "IDIGNORE", "7"});
    EXPECT_EQ(MessageBoxA(nullptr, "Remove?\nReally", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    // IDIGNORE is no button of an OK box: the first button answers.
    EXPECT_EQ(MessageBoxA(nullptr, "tab\there \\ end", "Error", MB_OK | MB_ICONERROR), IDOK);
    // An answer may also be a number: 7 is the value of IDNO. Getting it here shows that the
    // unsuitable IDIGNORE was used up by the box before and not kept for this one.
    EXPECT_EQ(MessageBoxA(nullptr, "again", "Question", MB_YESNOCANCEL), IDNO);
    // The script is used up: the first button.
    EXPECT_EQ(MessageBoxA(nullptr, "last", nullptr, MB_RETRYCANCEL), IDRETRY);

    const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
    // An assertion that stops the test, because the checks below index the records up to 3.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, "MessageBox");
    EXPECT_EQ(records[0].caption, "Question");
    EXPECT_EQ(records[0].text, "Remove?\nReally");
    // The whole flag word is recorded, the icon bits as well as the buttons.
    EXPECT_EQ(records[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(records[0].answer, IDNO);
    // Tab and backslash have to survive being written to the transcript and read back, as does the
    // line break in the first record.
    EXPECT_EQ(records[1].text, "tab\there \\ end");
    EXPECT_EQ(records[1].answer, IDOK);
    EXPECT_EQ(records[2].answer, IDNO);
    // The last box was given a null caption, and the record shows the default title of a message
    // box instead.
    EXPECT_EQ(records[3].caption, "Error");
    EXPECT_EQ(records[3].answer, IDRETRY);
}

TEST_F(WinUserTest, StringsLoadByIdWithinTheBuffer) {
    char text[1024];
    // The result counts characters without the terminator.
    EXPECT_EQ(LoadStringA(nullptr, IDS_CONFIG_ERROR_CAPTION, text, sizeof text), 32);
    EXPECT_STREQ(text, "Orvik Installation Not Completed");
    // Six bytes leave room for five characters and the terminator, so the text is cut and still
    // ends properly.
    EXPECT_EQ(LoadStringA(nullptr, IDS_CONFIG_ERROR_CAPTION, text, 6), 5);
    EXPECT_STREQ(text, "Orvik");
    char16_t wide[8];
    // The wide form counts its buffer in characters, not bytes: 8 gives 7 and the terminator.
    EXPECT_EQ(LoadStringW(nullptr, IDS_CONFIG_ERROR_CAPTION, wide, 8), 7);
    EXPECT_EQ(std::u16string(wide), u"Orvik I");

    SetLastError(0);
    EXPECT_EQ(LoadStringA(nullptr, 9999, text, sizeof text), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The buffer still held "Orvik" from the call above, so an empty text shows that a missing id
    // clears it.
    EXPECT_STREQ(text, "");
}

TEST_F(WinUserTest, StringsFollowTheUserLanguageAndFallBackToEnglish) {
    wpx::registerStringTable(0x0407, {{64001, u"Gr\u00fc\u00dfe"}});
    wpx::registerStringTable(0x0409, {{64001, u"Greetings"}, {64002, u"English only"}});
    char text[64];
    // Austrian German is language 0x0C07. It shares its low ten bits, the primary language 0x07,
    // with 0x0407, so that table answers.
    machine().reprofile({{"UILanguages", "de-AT"}});
    EXPECT_EQ(LoadStringA(nullptr, 64001, text, sizeof text), 7); // the primary language, in UTF-8
    // The literal is broken before the e, since a hex escape takes in all hex digits that follow
    // it.
    EXPECT_STREQ(text, "Gr\xc3\xbc\xc3\x9f"
                       "e");
    // Three bytes fit before the terminator, but the third would be the first half of a two-byte
    // letter, so 2 are written.
    EXPECT_EQ(LoadStringA(nullptr, 64001, text, 4), 2); // the two bytes of the u are not cut apart
    EXPECT_STREQ(text, "Gr");
    // The fallback works per string: the German table exists but has no 64002.
    EXPECT_GT(LoadStringA(nullptr, 64002, text, sizeof text), 0);
    EXPECT_STREQ(text, "English only");
    machine().reprofile({{"UILanguages", "fr-FR"}});
    EXPECT_GT(LoadStringA(nullptr, 64001, text, sizeof text), 0);
    EXPECT_STREQ(text, "Greetings");
}

// Gives the words as copies, since the block they point into is freed before returning. A null
// result fails the check and yields an empty vector.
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
    // Quotes may open in the middle of a word, as in INSTALLDIR=, and two blanks in a row make no
    // empty word.
    EXPECT_EQ(
        split(u"\"C:\\Program Files\\setup.exe\" /s INSTALLDIR=\"C:\\My Dir\"  /l \"C:\\a b.log\""),
        (Words{u"C:\\Program Files\\setup.exe", u"/s", u"INSTALLDIR=C:\\My Dir", u"/l", u"C:\\a b.log"}));
    // Three backslashes before a quote give one backslash and a plain quote, so the word is a\"b.
    // The backslash in e\f stands before no quote and stays as it is.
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
    // In the row with four quotes, the first opens a part, the next two give a quote and end it,
    // and the fourth opens another. The blank after it is therefore kept, until the quote after
    // "quotes" closes that part.
    for (const auto &c : quoteRuns)
        EXPECT_EQ(split(c.line), c.words) << std::string(c.line.begin(), c.line.end());

    int count = 0;
    SetLastError(0);
    EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WinUserTest, OwnCommandLineSplitsBackIntoTheProgramsArguments) {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::u16string> expected;
    // The arguments in this file each end in a zero byte. They are widened byte by byte, which
    // matches the wide words for ASCII arguments.
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        expected.push_back(std::u16string(argument.begin(), argument.end()));
    const std::vector<std::u16string> words = split(GetCommandLineW());
    ASSERT_EQ(words.size(), expected.size());
    // The first word is checked by its drive alone, because it is a Windows path and not the text
    // in expected[0]; the loop starts at 1 for that reason.
    EXPECT_EQ(words.front().rfind(u"Z:\\", 0), 0u); // the program, outside the machine
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_EQ(words[i], expected[i]);
    // Compares pointers: repeated calls give the same string.
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

} // namespace
