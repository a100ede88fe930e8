// Wording a language shares across the installer's string table, its dialog texts and the removal
// pages' string files: the setup caption that starts every page's title, and, in Chinese, the
// full-width colon and question mark.
#include "WinCodePage.h"
#include "Windows.h"
#include "res/DialogTexts.h"
#include "res/EndPagesStrings.h"
#include "res/StringTables.h"
#include "res/WizardPagesStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

const char *const kRemovalPages[] = {"orvikscrub", "orvikscrub_versions", "orvikscrub_progress",
                                     "orvikscrub_complete", "orvikscrub_drs"};

// The texts of a removal page's string file, by id, in the file's order.
std::vector<std::pair<std::string, std::string>> removalPageStrings(const std::string &page,
                                                                    const std::string &language) {
    const std::string name = page + "_" + language + ".wxl";
    std::vector<std::pair<std::string, std::string>> out;
    HRSRC found = FindResourceExA(nullptr, RT_HTML, name.c_str(), 1033);
    EXPECT_NE(found, nullptr) << name;
    if (found == nullptr)
        return out;
    const char *data = static_cast<const char *>(LockResource(LoadResource(nullptr, found)));
    const std::string text(data, SizeofResource(nullptr, found));
    static const std::regex element(R"re(<String Id="([^"]*)">([\s\S]*?)</String>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator();
         ++it)
        out.emplace_back((*it)[1].str(), (*it)[2].str());
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

std::string stringOf(const InstallerStringTable &table, UINT id) {
    for (const auto &[key, text] : table.strings)
        if (key == id)
            return wpx::utf16ToUtf8Lenient(text);
    ADD_FAILURE() << table.name << " has no string " << id;
    return "";
}

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The captions of a language's dialogs by template id (US English: the templates' own).
std::vector<std::pair<int, std::string>> dialogCaptions(const std::string &language) {
    std::vector<std::pair<int, std::string>> out;
    for (const wpx::DialogTemplate &dialog : englishDialogTemplates()) {
        std::u16string caption = dialog.caption;
        for (const InstallerDialogTexts &texts : installerDialogTexts())
            if (language == texts.name)
                caption = translatedDialog(dialog, texts.texts).caption;
        out.emplace_back(dialog.id, wpx::utf16ToUtf8Lenient(caption));
    }
    return out;
}

// The setup caption (the wizard's own boxes) begins, followed by " - ", the caption of every page
// that begins so in US English, the restart box's caption and every removal page's title.
TEST(TranslationWordingTest, EveryPageTitleBeginsWithTheLanguagesSetupCaption) {
    const InstallerStringTable &english = installerStringTables().front();
    const std::string englishPrefix = stringOf(english, IDS_SETUP_CAPTION) + " - ";
    std::vector<int> setupPages;
    for (const auto &[id, caption] : dialogCaptions("en"))
        if (startsWith(caption, englishPrefix))
            setupPages.push_back(id);
    ASSERT_FALSE(setupPages.empty());
    for (const InstallerStringTable &table : installerStringTables()) {
        SCOPED_TRACE(table.name);
        const std::string prefix = stringOf(table, IDS_SETUP_CAPTION) + " - ";
        EXPECT_PRED2(startsWith, stringOf(table, IDS_RESTART_BROWSER_CAPTION), prefix);
        for (const auto &[id, caption] : dialogCaptions(table.name)) {
            if (std::find(setupPages.begin(), setupPages.end(), id) != setupPages.end()) {
                EXPECT_PRED2(startsWith, caption, prefix) << "dialog " << id;
            }
        }
        for (const char *page : kRemovalPages) {
            for (const auto &[id, text] : removalPageStrings(page, table.name)) {
                if (id == "title") {
                    EXPECT_PRED2(startsWith, text, prefix) << page;
                }
            }
        }
    }
}

// Chinese texts punctuate with the full-width colon and question mark; web addresses keep theirs.
TEST(TranslationWordingTest, ChineseTextsHaveNoHalfWidthColonOrQuestionMark) {
    static const std::regex address(R"(https?://[^\s"<>]*)");
    auto check = [](const std::string &where, const std::string &text) {
        const std::string rest = std::regex_replace(text, address, "");
        EXPECT_EQ(rest.find_first_of(":?"), std::string::npos) << where << ": " << text;
    };
    for (const std::string language : {"zh_CN", "zh_TW"}) {
        SCOPED_TRACE(language);
        bool tableFound = false, dialogsFound = false;
        for (const InstallerStringTable &table : installerStringTables())
            if (language == table.name) {
                tableFound = true;
                for (const auto &[id, text] : table.strings)
                    check("string " + std::to_string(id), wpx::utf16ToUtf8Lenient(text));
            }
        for (const InstallerDialogTexts &texts : installerDialogTexts())
            if (language == texts.name) {
                dialogsFound = true;
                for (const DialogText &text : texts.texts)
                    check("dialog " + std::to_string(text.dialog) + "/" + std::to_string(text.control),
                          wpx::utf16ToUtf8Lenient(text.text));
            }
        EXPECT_TRUE(tableFound && dialogsFound);
        for (const char *page : kRemovalPages)
            for (const auto &[id, text] : removalPageStrings(page, language))
                check(std::string(page) + " " + id, text);
    }
}

} // namespace
