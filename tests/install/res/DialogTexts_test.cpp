// The dialog templates in the installer's UI languages: every language translates each caption and
// control text of the US English templates and nothing else, keeps their link markers, mnemonics
// and web addresses, and a machine of that language makes its dialogs from its own templates.
#include "TestMachine.h"
#include "res/DialogTexts.h"
#include "res/StringTables.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Key = std::pair<int, int>; // dialog, control (kDialogCaption for the caption)

// Counts matches that don't overlap, as each search resumes past the last match. The part must not
// be empty: the search would then resume at the same place and never end.
size_t occurrences(const std::u16string &text, const std::u16string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The web addresses of a text (ASCII), in order.
std::vector<std::u16string> addresses(const std::u16string &text) {
    std::vector<std::u16string> found;
    for (size_t at = text.find(u"http"); at != std::u16string::npos; at = text.find(u"http", at + 1)) {
        size_t end = at;
        // An address ends at a space, a control character, a quote or the first non-ASCII
        // character, so Japanese text may follow it directly. An ASCII full stop or "<" right
        // behind it still counts as part of it.
        while (end < text.size() && text[end] > u' ' && text[end] < 0x80 && text[end] != u'"')
            ++end;
        found.push_back(text.substr(at, end - at));
    }
    return found;
}

// Empty captions and controls get no entry, so a key in this map means there is a text to
// translate. Controls of one dialog that share an id leave only the last one's text.
std::map<Key, std::u16string> englishTexts() {
    std::map<Key, std::u16string> texts;
    for (const wpx::DialogTemplate &dialog : englishDialogTemplates()) {
        if (!dialog.caption.empty())
            texts[{dialog.id, kDialogCaption}] = dialog.caption;
        for (const wpx::DialogControl &control : dialog.controls)
            if (!control.text.empty())
                texts[{dialog.id, control.id}] = control.text;
    }
    return texts;
}

TEST(DialogTextsTest, EveryStringTableLanguageButEnglishHasDialogTexts) {
    std::set<std::pair<std::string, WORD>> dialogLanguages, stringLanguages;
    for (const InstallerDialogTexts &language : installerDialogTexts())
        EXPECT_TRUE(dialogLanguages.insert({language.name, language.language}).second) << language.name;
    // 0x0409 is US English, whose texts are the templates themselves. The sets compare name and id
    // together, so a right name under a wrong id fails too.
    for (const InstallerStringTable &table : installerStringTables())
        if (table.language != 0x0409)
            stringLanguages.insert({table.name, table.language});
    EXPECT_EQ(dialogLanguages, stringLanguages);
}

TEST(DialogTextsTest, EveryLanguageTranslatesEachEnglishTextKeepingLinksMnemonicsAndAddresses) {
    const std::map<Key, std::u16string> english = englishTexts();
    for (const InstallerDialogTexts &language : installerDialogTexts()) {
        SCOPED_TRACE(language.name);
        std::map<Key, std::u16string> texts;
        // This pass finds keys given twice, unknown to English or empty; the pass over the English
        // texts below finds missing ones. On a duplicate, emplace keeps the first text, and that
        // is the one compared later.
        for (const DialogText &text : language.texts) {
            const Key key{text.dialog, text.control};
            EXPECT_TRUE(texts.emplace(key, text.text).second)
                << "dialog " << text.dialog << " control " << text.control << " given twice";
            EXPECT_TRUE(english.count(key)) << "dialog " << text.dialog << " has no text " << text.control;
            EXPECT_FALSE(text.text.empty()) << "dialog " << text.dialog << " control " << text.control;
        }
        for (const auto &[key, englishText] : english) {
            const auto it = texts.find(key);
            if (it == texts.end()) {
                ADD_FAILURE() << "dialog " << key.first << " control " << key.second << " is not translated";
                // Without this the end iterator would be dereferenced below.
                continue;
            }
            const std::u16string &text = it->second;
            EXPECT_EQ(occurrences(text, u"<l>"), occurrences(englishText, u"<l>"))
                << key.first << "/" << key.second;
            EXPECT_EQ(occurrences(text, u"</l>"), occurrences(englishText, u"</l>"))
                << key.first << "/" << key.second;
            // Counts characters, not mnemonics: a literal "&&" counts as two on either side.
            EXPECT_EQ(occurrences(text, u"&"), occurrences(englishText, u"&"))
                << key.first << "/" << key.second;
            // The vectors compare element by element, so the addresses must also come in the same
            // order.
            EXPECT_TRUE(addresses(text) == addresses(englishText)) << key.first << "/" << key.second;
        }
    }
}

class DialogTextsMachineTest : public wpxtest::MachineTest {};

TEST_F(DialogTextsMachineTest, DialogsAreMadeFromTheTemplateOfTheUserInterfaceLanguage) {
    struct Case {
        std::string uiLanguages;
        std::string texts; // the name of the language's texts; empty: the US English template
    };
    // Regional variants share texts: zh-SG expects the zh_CN ones and zh-HK the zh_TW ones. No
    // texts exist for Russian, so ru-RU expects English.
    const std::vector<Case> cases = {
        {"de-DE", "de"},    {"ja-JP", "ja"}, {"pt-BR", "pt_BR"}, {"zh-SG", "zh_CN"},
        {"zh-HK", "zh_TW"}, {"en-GB", ""},   {"ru-RU", ""},
    };
    const std::map<Key, std::u16string> english = englishTexts();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uiLanguages);
        machine().reprofile({{"UILanguages", c.uiLanguages}});
        // Starts from English and overlays the language's texts. A case that matches no language
        // name keeps the plain English copy.
        std::map<Key, std::u16string> expected = english;
        for (const InstallerDialogTexts &language : installerDialogTexts())
            if (c.texts == language.name)
                for (const DialogText &text : language.texts)
                    expected[{text.dialog, text.control}] = text.text;
        wpx::DialogTemplate welcome;
        // The lookup has to come after reprofile, since it is the new UI language that should
        // choose the template. A failed lookup ends the test here, before the captions are
        // compared.
        ASSERT_TRUE(wpx::findDialogTemplate(IDD_WELCOME, welcome));
        EXPECT_TRUE(welcome.caption == expected.at({IDD_WELCOME, kDialogCaption}));
        for (const wpx::DialogControl &control : welcome.controls) {
            // Controls without text have no key in the expected map, and at() would throw for
            // them.
            if (!control.text.empty()) {
                EXPECT_TRUE(control.text == expected.at({IDD_WELCOME, control.id})) << control.id;
            }
        }
    }
}

} // namespace
