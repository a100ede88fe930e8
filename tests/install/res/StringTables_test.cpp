// The installer's string tables in its eleven UI languages: each holds every id of the English
// table and no other, no empty text, the same printf conversions in the same order, the same web
// addresses and as many line breaks; and a machine whose UI language is one of them loads its texts.
#include "TestMachine.h"
#include "WinCodePage.h"
#include "WinUser.h"
#include "res/StringTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The languages of the removal pages (install/res/html/*_<name>.wxl) with their Windows ids.
const std::map<std::string, WORD> kUiLanguages = {
    {"de", 0x0407}, {"en", 0x0409},    {"es", 0x040A}, {"fr", 0x040C},    {"it", 0x0410},    {"ja", 0x0411},
    {"ko", 0x0412}, {"pt_BR", 0x0416}, {"sv", 0x041D}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
};

std::vector<std::string> matches(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it)
        found.push_back(it->str());
    return found;
}

// The printf conversions of a text, in order ("%%" included: it changes what follows).
std::vector<std::string> conversions(const std::string &text) {
    static const std::regex conversion(
        R"(%(%|[-+ #0]*[0-9*]*(\.[0-9*]*)?(hh|h|ll|l|L|z|j|t|I64)?[diouxXeEfgGcsSp]))");
    return matches(text, conversion);
}

// The web addresses of a text, in order.
std::vector<std::string> addresses(const std::string &text) {
    static const std::regex address(R"(https?://[A-Za-z0-9./_%~#?=&+-]*[A-Za-z0-9/_%~#=&+-])");
    return matches(text, address);
}

size_t lineBreaks(const std::string &text) {
    return std::count(text.begin(), text.end(), '\n');
}

std::map<UINT, std::string> textsById(const InstallerStringTable &table) {
    std::map<UINT, std::string> texts;
    for (const auto &[id, text] : table.strings)
        texts[id] = wpx::utf16ToUtf8Lenient(text);
    return texts;
}

const InstallerStringTable *tableNamed(const std::string &name) {
    for (const InstallerStringTable &table : installerStringTables())
        if (name == table.name)
            return &table;
    return nullptr;
}

TEST(StringTablesTest, EveryUiLanguageHasATableUnderItsLanguageId) {
    std::map<std::string, WORD> found;
    for (const InstallerStringTable &table : installerStringTables())
        EXPECT_TRUE(found.emplace(table.name, table.language).second) << "two tables named " << table.name;
    EXPECT_EQ(found, kUiLanguages);
}

TEST(StringTablesTest, EveryTableHoldsTheEnglishIdsWithTheirConversionsAndAddresses) {
    const InstallerStringTable *english = tableNamed("en");
    ASSERT_NE(english, nullptr);
    const std::map<UINT, std::string> reference = textsById(*english);
    for (const InstallerStringTable &table : installerStringTables()) {
        SCOPED_TRACE(table.name);
        std::set<UINT> seen;
        for (const auto &[id, text] : table.strings)
            EXPECT_TRUE(seen.insert(id).second) << "id " << id << " given twice";
        const std::map<UINT, std::string> texts = textsById(table);
        for (const auto &[id, text] : texts) {
            EXPECT_TRUE(reference.count(id)) << "id " << id << " is not in the English table";
            EXPECT_FALSE(text.empty()) << "id " << id;
        }
        for (const auto &[id, englishText] : reference) {
            const auto it = texts.find(id);
            if (it == texts.end()) {
                ADD_FAILURE() << "id " << id << " is missing";
                continue;
            }
            EXPECT_EQ(conversions(it->second), conversions(englishText)) << "id " << id << ": " << it->second;
            EXPECT_EQ(addresses(it->second), addresses(englishText)) << "id " << id << ": " << it->second;
            EXPECT_EQ(lineBreaks(it->second), lineBreaks(englishText)) << "id " << id << ": " << it->second;
        }
    }
}

class StringTablesMachineTest : public wpxtest::MachineTest {};

// A machine of each UI language loads that language's texts; a regional variant without a table of
// its own loads its language's (Chinese ones their script's), and a language without a table loads
// English.
TEST_F(StringTablesMachineTest, TheUserInterfaceLanguageChoosesTheTable) {
    struct Case {
        std::string uiLanguages;
        std::string table;
    };
    const std::vector<Case> cases = {
        {"de-DE", "de"},    {"de-AT", "de"},    {"en-US", "en"},    {"es-ES", "es"},    {"es-MX", "es"},
        {"fr-FR", "fr"},    {"fr-CA", "fr"},    {"it-IT", "it"},    {"ja-JP", "ja"},    {"ko-KR", "ko"},
        {"pt-BR", "pt_BR"}, {"sv-SE", "sv"},    {"zh-CN", "zh_CN"}, {"zh-TW", "zh_TW"}, {"zh-SG", "zh_CN"},
        {"zh-HK", "zh_TW"}, {"zh-MO", "zh_TW"}, {"ru-RU", "en"},
    };
    const UINT id = 2004; // the error boxes' caption
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uiLanguages);
        machine().reprofile({{"UILanguages", c.uiLanguages}});
        const InstallerStringTable *table = tableNamed(c.table);
        ASSERT_NE(table, nullptr);
        char text[1024];
        ASSERT_GT(LoadStringA(nullptr, id, text, sizeof text), 0);
        EXPECT_EQ(text, textsById(*table).at(id));
    }
}

} // namespace
