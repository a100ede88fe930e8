/*
 * Checks the table of supported locales, the lookups by Windows language id and the choice of the
 * default locale. fromLangId and tryFromLangId match the ids of the table itself, while
 * isSupported follows other rules and accepts neutral ids such as 0x0007. The expected defaults
 * are what isSupported gives for the first accepted id of preferredLanguages, with English when
 * none is accepted.
 */
#include "CommonTest.h"
#include "common/Locales.h"
#include "common/SysInfo.h"

#include <gmock/gmock.h>

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

class LocalesTest : public CommonTest {};

class NameCollector : public Locale::LocaleObserver {
public:
    // stopAfter is the number of names after which visit asks forEach to stop.
    explicit NameCollector(size_t stopAfter) : stopAfter(stopAfter) {}
    bool visit(Locale locale) override {
        names.push_back(locale.getName());
        // Returning false ends the walk. With stopAfter 3, the third call stores its name and then
        // returns false, so exactly three names remain.
        return names.size() < stopAfter;
    }
    std::vector<std::string> names;

private:
    size_t stopAfter;
};

TEST_F(LocalesTest, TableOrderNamesAndAliases) {
    // 100 is more than the 11 table entries, so this walk runs to the end.
    NameCollector all(100);
    Locale::forEach(all);
    EXPECT_THAT(all.names, ElementsAreArray(
                               {"en", "zh_CN", "ja", "zh_TW", "de", "es", "fr", "it", "ko", "pt_BR", "sv"}));
    NameCollector three(3);
    Locale::forEach(three);
    EXPECT_EQ(3u, three.names.size());

    EXPECT_EQ(Locale::en(), Locale());
    // zh_CN has the alias "zh"; zh_TW and pt_BR have none and fall back to their names.
    EXPECT_EQ("zh", Locale::zh_CN().getAliasOrName());
    EXPECT_EQ("zh_TW", Locale::zh_TW().getAliasOrName());
    EXPECT_EQ("pt_BR", Locale::pt_BR().getAliasOrName());
    EXPECT_EQ(1053, Locale::sv().getLangId());
}

TEST_F(LocalesTest, LangIdLookups) {
    EXPECT_EQ(Locale::de(), Locale::fromLangId(1031));
    EXPECT_EQ(Locale::zh_CN(), Locale::fromLangId(0x0804));
    Locale found = Locale::ja();
    // The table lookup does not map 0x0C04 to a related Chinese locale, although isSupported below
    // accepts the same id for zh_TW.
    EXPECT_FALSE(Locale::tryFromLangId(0x0C04, found));
    EXPECT_EQ(Locale::ja(), found); // untouched without a match
    try {
        Locale::fromLangId(0x0C04);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        // The message prints the id in decimal: 0x0C04 is 3076.
        EXPECT_THAT(e.what(), HasSubstr("at Locale::fromLangId(): unsupported locale langId: 3076"));
    }

    // German and English count only through their neutral ids, so 0x0007 is accepted and 0x0407 is
    // not. Portuguese is the reverse: 0x0416 counts and the neutral 0x0016 does not. Among the
    // Chinese ids 0x0C04 and 0x7C04 lead to zh_TW, 0x0004 and 0x1004 to zh_CN.
    struct Case {
        WORD id;
        bool supported;
        Locale locale;
    } cases[] = {
        {0x0C04, true, Locale::zh_TW()}, {0x7C04, true, Locale::zh_TW()}, {0x0004, true, Locale::zh_CN()},
        {0x1004, true, Locale::zh_CN()}, {0x0007, true, Locale::de()},    {0x0416, true, Locale::pt_BR()},
        {0x0009, true, Locale::en()},    {0x0407, false, Locale()},       {0x0409, false, Locale()},
        {0x0016, false, Locale()},       {0x0000, false, Locale()},       {0x0019, false, Locale()},
    };
    for (const Case &c : cases) {
        Locale out;
        EXPECT_EQ(c.supported, Locale::isSupported(c.id, out)) << std::hex << c.id;
        if (c.supported) {
            EXPECT_EQ(c.locale, out) << std::hex << c.id;
        }
    }
}

TEST_F(LocalesTest, DefaultFromPreferredLanguages) {
    struct Case {
        const char *osVersion;
        const char *languages;
        std::vector<WORD> preferred;
        Locale expected;
    } cases[] = {
        // Vista and later: the user's languages with their neutral parents merged in.
        {"10.0", "de-DE,en-US", {0x0407, 0x0007, 0x0409, 0x0009}, Locale::de()},
        {"6.0", "en-GB", {0x0809, 0x0009}, Locale::en()},
        {"6.1", "zh-HK", {0x0C04, 0x7C04}, Locale::zh_TW()},
        {"10.0", "zh-SG", {0x1004, 0x0004}, Locale::zh_CN()},
        {"10.0", "pt-PT,pt-BR", {0x0816, 0x0016, 0x0416}, Locale::pt_BR()},
        {"10.0", "ru-RU", {0x0419, 0x0019}, Locale::en()},
        {"10.0", "sv-SE,ja-JP", {0x041D, 0x001D, 0x0411, 0x0011}, Locale::sv()},
        // Older systems: thread locale, user and system UI language, 1033; specific ids only.
        {"5.1", "de-DE", {0x0407, 0x0407, 0x0407, 1033}, Locale::en()},
        {"5.1", "ja-JP", {0x0411, 0x0411, 0x0411, 1033}, Locale::en()},
        {"5.1", "zh-CN", {0x0804, 0x0804, 0x0804, 1033}, Locale::zh_CN()},
        {"5.2", "zh-TW", {0x0404, 0x0404, 0x0404, 1033}, Locale::zh_TW()},
        {"5.1", "pt-BR", {0x0416, 0x0416, 0x0416, 1033}, Locale::pt_BR()},
    };
    for (const Case &c : cases) {
        machine().reprofile({{"OsVersion", c.osVersion}, {"UILanguages", c.languages}});
        // The id list is checked before the locale derived from it. For "pt-PT,pt-BR" it is
        // 0x0816, 0x0016, 0x0416, and the last one selects pt_BR.
        EXPECT_THAT(Locale::preferredLanguages(), ElementsAreArray(c.preferred)) << c.languages;
        // On 5.1 German ends up as English: the list holds 0x0407 and 1033 but no neutral id.
        // Chinese and Brazilian Portuguese still match there, because their specific ids are
        // accepted.
        EXPECT_EQ(c.expected.getName(), Locale::getDefault().getName()) << c.osVersion << " " << c.languages;
    }
}

TEST_F(LocalesTest, LogsWhichWayTheLanguagesWereRead) {
    machine().reprofile({{"OsVersion", "10.0"}});
    // Called for its log record alone; the list is not needed.
    Locale::preferredLanguages();
    machine().reprofile({{"OsVersion", "5.1"}});
    Locale::preferredLanguages();
    std::string log = readLog();
    size_t vista = log.find("PreferredUILanguages: Vista+");
    size_t xp = log.find("PreferredUILanguages: XP fallback");
    ASSERT_NE(std::string::npos, vista);
    ASSERT_NE(std::string::npos, xp);
    // Both records are in one log, so their positions show that each call took the branch of the
    // version set just before it.
    EXPECT_LT(vista, xp);
}

} // namespace
