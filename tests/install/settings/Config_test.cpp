// Configurations: key order, lookups, merge, erase and comparison.
#include "settings/Config.h"
#include "settings/SettingsException.h"

#include "SettingsCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>

using namespace settings_impl;

namespace {

using wpxtest::codeOf;

// Builds small configurations in memory and checks what can be asked of them and made from them.
// configOf turns a list of lines into entries and hands them to createConfig; the tests then look
// keys up, merge, erase and compare. Merging and erasing give a new configuration and leave their
// inputs as they were. Failures are checked by the code of the exception: 303 for an absent key,
// 301 for a key that has no value.
struct Line {
    const char *key;
    const char *text; // null: a key without value
    // Not used when text is null, because such a key gets no entry to carry a type.
    int32_t type = kUntypedText;
};

std::unique_ptr<IConfig> configOf(std::initializer_list<Line> lines) {
    // Entries are assigned by key, so a key listed twice keeps its last line. A null entry still
    // leaves the key present, which is what sets it apart from an absent one.
    ConfigEntries entries;
    for (const Line &line : lines)
        entries[line.key] = line.text ? std::make_unique<ConfigEntry>(line.text, line.type) : nullptr;
    return createConfig(std::move(entries));
}

std::unique_ptr<IConfig> nanConfig() {
    ConfigEntries entries;
    // Made from a double directly, so the case does not depend on how a text such as "nan" would
    // be read.
    entries["D"] = std::make_unique<ConfigEntry>(std::nan(""));
    return createConfig(std::move(entries));
}

std::vector<std::string> keysOf(const IConfig &config) {
    std::vector<std::string> keys;
    // getKeys gives views, so each key is copied; the returned list can then outlive the
    // configuration.
    for (std::string_view key : config.getKeys())
        keys.emplace_back(key);
    return keys;
}

TEST(Config, KeysAreOrderedByUnsignedBytes) {
    // The bytes of "\xC3\xA9" are above 0x7F. Compared as signed chars they would be negative and
    // come before "B"; as unsigned bytes they come last. "a" precedes "ab" as its prefix.
    const auto config = configOf({{"b", "1"}, {"B", "2"}, {"a", "3"}, {"\xC3\xA9", "4"}, {"ab", nullptr}});
    EXPECT_EQ(keysOf(*config), (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(Config, LookupsReportAbsentKeysAndKeysWithoutValue) {
    const auto config = configOf({{"F", nullptr}, {"N", "0x10", kInteger}, {"T", "yes", kBoolean}});
    EXPECT_FALSE(config->hasValue("F"));
    EXPECT_TRUE(config->hasValue("N"));
    // hasValue answers false only for a key that is present without value; for an absent key it
    // raises, like the getters.
    EXPECT_EQ(codeOf([&] { config->hasValue("X"); }), 303);
    // Puts every getter through the same two failures, so that none of them returns a default
    // instead of raising.
    for (const auto &get : std::vector<std::function<void(const std::string &)>>{
             [&](const std::string &k) { config->getType(k); },
             [&](const std::string &k) { config->getUtf8(k); },
             [&](const std::string &k) { config->getInteger(k); },
             [&](const std::string &k) { config->getDouble(k); },
             [&](const std::string &k) { config->getBoolean(k); },
             [&](const std::string &k) { config->getText(k); }}) {
        EXPECT_EQ(codeOf([&] { get("F"); }), 301);
        EXPECT_EQ(codeOf([&] { get("X"); }), 303);
    }
    EXPECT_EQ(config->getType("N"), kInteger);
    EXPECT_EQ(config->getInteger("N"), 16);
    EXPECT_EQ(config->getUtf8("N"), "0x10");
    EXPECT_EQ(config->getUtf8("T"), "yes"); // the text as given, not "true"
    EXPECT_EQ(config->getText("T"), "yes");
}

TEST(Config, MergeTakesEveryKeyOfBothAndTheSecondWins) {
    const auto a = configOf({{"A", "2"}, {"B", "3"}, {"X", "1"}});
    // A changes its type along with its value, from untyped "2" to the integer "0x1". X is present
    // here without value, and that also wins over the "1" of the first configuration.
    const auto b =
        configOf({{"A", "0x1", kInteger}, {"X", nullptr}, {"D", "1.5", kDouble}, {"E", "No", kBoolean}});
    const auto merged = mergeConfigs(*a, *b);
    EXPECT_EQ(keysOf(*merged), (std::vector<std::string>{"A", "B", "D", "E", "X"}));
    EXPECT_EQ(merged->getType("A"), kInteger);
    EXPECT_EQ(merged->getInteger("A"), 1);
    EXPECT_EQ(merged->getUtf8("A"), "0x1");
    EXPECT_EQ(merged->getUtf8("B"), "3");
    EXPECT_EQ(merged->getDouble("D"), 1.5);
    EXPECT_FALSE(merged->getBoolean("E"));
    EXPECT_EQ(merged->getUtf8("E"), "No");
    EXPECT_FALSE(merged->hasValue("X"));
    // The inputs are unchanged, and the merge shares nothing with them.
    EXPECT_TRUE(a->hasValue("X"));
    EXPECT_EQ(a->getUtf8("A"), "2");
    // Compares addresses, not contents: the two equal texts must be separate strings.
    EXPECT_NE(&merged->getUtf8("B"), &a->getUtf8("B"));
}

TEST(Config, EraseRemovesListedKeysOrNothingWhenOneIsAbsent) {
    const auto config = configOf({{"A", "1"}, {"B", nullptr}, {"C", "3"}});
    // B has no value but can be erased like A, since only the presence of the key counts.
    const auto erased = eraseKeys(*config, {"A", "B"});
    EXPECT_EQ(keysOf(*erased), (std::vector<std::string>{"C"}));
    EXPECT_EQ(keysOf(*config), (std::vector<std::string>{"A", "B", "C"}));
    // A is present, but the absent Z makes the whole call raise, so no partly erased configuration
    // is returned.
    EXPECT_EQ(codeOf([&] { eraseKeys(*config, {"A", "Z"}); }), 303);
}

TEST(Config, ComparisonFollowsTypesAndStoredValues) {
    struct Case {
        std::unique_ptr<IConfig> a, b;
        bool equal;
        const char *what;
    };
    // A plain array lets each row be built in place. A braced std::vector would have to copy its
    // rows, which the unique_ptr members do not allow.
    Case cases[] = {
        {configOf({}), configOf({}), true, "empty"},
        {configOf({{"N", "16", kInteger}}), configOf({{"N", "0x10", kInteger}}), true, "integers by value"},
        {configOf({{"N", "16"}}), configOf({{"N", "0x10"}}), false, "untyped by text"},
        {configOf({{"N", "1", kUtf8Text}}), configOf({{"N", "1"}}), false, "types differ"},
        {configOf({{"T", "yes", kBoolean}}), configOf({{"T", "1", kBoolean}}), true, "booleans by value"},
        {configOf({{"D", "1.0", kDouble}}), configOf({{"D", "1", kDouble}}), true, "doubles by value"},
        {nanConfig(), nanConfig(), false, "NaN"},
        {configOf({{"F", nullptr}, {"G", "1"}}), configOf({{"F", nullptr}, {"G", "2"}}), false,
         "later key differs"},
        {configOf({{"F", nullptr}, {"G", "1"}}), configOf({{"F", nullptr}, {"G", "1"}}), true, "same"},
        {configOf({{"F", nullptr}}), configOf({{"F", "1"}}), false, "one without value"},
        {configOf({{"A", "1"}}), configOf({{"A", "1"}, {"B", "1"}}), false, "more keys"},
        {configOf({{"A", "1"}}), configOf({{"a", "1"}}), false, "case of key"},
    };
    for (const Case &c : cases) {
        // Each pair is compared in both orders, so that a difference such as an extra key is
        // noticed on either side.
        EXPECT_EQ(configsEqual(*c.a, *c.b), c.equal) << c.what;
        EXPECT_EQ(configsEqual(*c.b, *c.a), c.equal) << c.what;
    }
    // NaN is not equal to itself, so comparing values alone would make this configuration differ
    // from itself.
    const auto nan = nanConfig();
    EXPECT_TRUE(configsEqual(*nan, *nan)); // the same configuration is equal to itself
}

} // namespace
