// Validators: type rules, folder-name rules, fixed values, unknown keys and how rules replace
// one another.
#include "settings/ConfigValidator.h"
#include "settings/SettingsException.h"

#include <gtest/gtest.h>

using namespace settings_impl;

namespace {

// Runs validators made by ValidatorBuilder against single key and value pairs. Each test gives the
// builder some rules, takes a validator from it and sends pairs through check, which turns a
// returned entry or a thrown exception into an Outcome. Where a pair is accepted, the tests also
// look at the entry's type, text or integer. A validator is a snapshot of its builder, so tests
// that change rules midway create a new validator before checking again.
enum Outcome { kOk, kBadKey, kBadValue };

// What the validator makes of (key, value): the entry or the kind of rejection.
Outcome check(const ConfigValidator &validator, const std::string &key, const std::string &value,
              std::unique_ptr<ConfigEntry> *entry = nullptr) {
    try {
        auto made = validator.validate(key, value);
        // The caller's pointer is written only on success. After a rejection it still holds
        // whatever it held before, so loops that test it for null need a new pointer for each
        // case.
        if (entry)
            *entry = std::move(made);
        return kOk;
    } catch (const ConfigValidator::InavlidKeyError &) {
        return kBadKey;
    } catch (const ConfigValidator::InavlidValueError &) {
        return kBadValue;
    } catch (const settings::Exception &) {
        return kBadValue; // a failed reading; the parser reports it as an invalid value
    }
}

TEST(ConfigValidator, NewBuilderRejectsEveryKeyAndUnknownKeysCanBeAllowed) {
    ValidatorBuilder builder;
    // A new builder has no rules and does not allow unknown keys, so the key is refused before its
    // value matters.
    EXPECT_EQ(check(*builder.createValidator(), "ANY", "1"), kBadKey);
    builder.allowUnknownKeys(true);
    // Allowing unknown keys must not loosen a key that has a rule: ANY passes with any text, while
    // N still has to read as an integer and refuses "abc".
    builder.setIntegerValidator("N");
    const auto validator = builder.createValidator();
    std::unique_ptr<ConfigEntry> entry;
    ASSERT_EQ(check(*validator, "ANY", "x", &entry), kOk);
    EXPECT_EQ(entry->getType(), kUntypedText);
    EXPECT_EQ(entry->getText(), "x");
    EXPECT_EQ(check(*validator, "N", "abc"), kBadValue);
}

TEST(ConfigValidator, TypeRulesAcceptWhatReadsAsTheirType) {
    ValidatorBuilder builder;
    builder.setUtf8Validator("S");
    builder.setIntegerValidator("I");
    builder.setBooleanValidator("B");
    builder.setDoubleValidator("D");
    const auto validator = builder.createValidator();
    struct Case {
        const char *key, *value;
        Outcome outcome;
        int32_t type;
    };
    // Rejected rows carry type 0 only to fill the field, as no entry is made to compare it with.
    // For integers, "12abc" passes because it starts with digits, "abc" has none, and 2147483648
    // is one above the largest int32_t. "\xC3" is the first byte of a two-byte sequence with
    // nothing after it, so it is not UTF-8.
    const Case cases[] = {
        {"S", "any text \xC3\xA9", kOk, kUtf8Text},
        {"S", "", kOk, kUtf8Text},
        {"S", "\xC3", kBadValue, 0},
        {"I", "0x10", kOk, kInteger},
        {"I", "12abc", kOk, kInteger},
        {"I", "abc", kBadValue, 0},
        {"I", "2147483648", kBadValue, 0},
        {"B", "Yes", kOk, kBoolean},
        {"B", "0", kOk, kBoolean},
        {"B", "maybe", kBadValue, 0},
        {"D", "2.5", kOk, kDouble},
        {"D", "x", kBadValue, 0},
        {"s", "1", kBadKey, 0}, // keys are compared exactly
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that it is null again for each case; otherwise a rejected
        // row would be compared with the entry of the row before.
        std::unique_ptr<ConfigEntry> entry;
        ASSERT_EQ(check(*validator, c.key, c.value, &entry), c.outcome) << c.key << "=" << c.value;
        if (entry) {
            EXPECT_EQ(entry->getType(), c.type);
            // The entry keeps the text as given, whatever its type: "0x10" stays "0x10" and does
            // not become "16".
            EXPECT_EQ(entry->getText(), c.value);
        }
    }
}

TEST(ConfigValidator, FolderNamesMustBeAbsoluteAndValid) {
    ValidatorBuilder builder;
    // The flag decides whether the folder-name check applies: false enforces it for DIR, true
    // waives it for ANY. Every name in the table goes to both keys, so each rejection under DIR is
    // shown to come from the check itself.
    builder.setDirnameValidator("DIR", false);
    builder.setDirnameValidator("ANY", true);
    const auto validator = builder.createValidator();
    const std::pair<const char *, Outcome> cases[] = {
        {"C:\\Program Files\\Orvik", kOk},
        {"d:/x/y", kOk},
        {"C:", kOk},
        {"Z:\\a/b\\", kOk},
        {"Program Files\\Orvik", kBadValue}, // relative
        {"\\Program Files", kBadValue},      // no drive
        {"\\\\server\\share", kBadValue},
        {"C:\\dir\\CON\\x", kBadValue}, // reserved device name
        {"C:\\dir\\a<b", kBadValue},
        {"C:\\dir\\a|b", kBadValue},
        {"C:\\dir\\a\tb", kBadValue},
        {"C:\\dir\\a:b", kBadValue},
        {"1:\\dir", kBadValue},
        {"", kBadValue},
    };
    for (const auto &[value, outcome] : cases) {
        std::unique_ptr<ConfigEntry> entry;
        ASSERT_EQ(check(*validator, "DIR", value, &entry), outcome) << value;
        if (entry) {
            EXPECT_EQ(entry->getType(), kUtf8Text);
            EXPECT_EQ(entry->getText(), value); // kept as written
        }
        EXPECT_EQ(check(*validator, "ANY", value), kOk) << value;
    }
    // Even an unchecked value must be UTF-8 to make a text entry.
    EXPECT_EQ(check(*validator, "DIR", "\xFF"), kBadValue);
    EXPECT_EQ(check(*validator, "ANY", "\xFF"), kBadValue);
    // The drive prefix adds 3 bytes: 3 + 257 = 260 is the first length refused, and 3 + 256 = 259
    // is the longest one accepted.
    EXPECT_EQ(check(*validator, "DIR", std::string(257, 'a').insert(0, "C:\\")), kBadValue); // 260 bytes
    EXPECT_EQ(check(*validator, "DIR", std::string(256, 'a').insert(0, "C:\\")), kOk);       // 259 bytes
}

TEST(ConfigValidator, FixedValuesMatchExactlyOrIgnoringCase) {
    // Each record holds a text, the integer it stands for and its flags. Two texts may share an
    // integer, as "3" and "H" both give 3. With flags 1 the text must match exactly, so "M" is
    // found and "m" is not.
    const std::vector<FixedValue> levels = {{"1", 1, 1}, {"2", 2, 1}, {"3", 3, 1}, {"4", 4, 1},
                                            {"L", 1, 1}, {"M", 2, 1}, {"H", 3, 1}, {"VH", 4, 1}};
    ValidatorBuilder builder;
    builder.setFixedValueValidator("LEVEL", levels);
    std::unique_ptr<ConfigEntry> entry;
    ASSERT_EQ(check(*builder.createValidator(), "LEVEL", "M", &entry), kOk);
    EXPECT_EQ(entry->getType(), kInteger);
    // The integer comes from the matching record, not from reading the text, which here is no
    // number at all.
    EXPECT_EQ(entry->getInteger(), 2);
    EXPECT_EQ(entry->getText(), "M");
    EXPECT_EQ(check(*builder.createValidator(), "LEVEL", "m"), kBadValue);
    EXPECT_EQ(check(*builder.createValidator(), "LEVEL", "5"), kBadValue);

    // The same texts again with flags 0: an update of each record, now matching ignoring case.
    std::vector<FixedValue> caseless = levels;
    // The loop variable must be a reference; with a copy the flags in the list would stay at 1 and
    // "vh" would be refused.
    for (FixedValue &record : caseless)
        record.flags = 0;
    builder.setFixedValueValidator("LEVEL", caseless);
    ASSERT_EQ(check(*builder.createValidator(), "LEVEL", "vh", &entry), kOk);
    EXPECT_EQ(entry->getInteger(), 4);
    EXPECT_EQ(entry->getText(), "vh"); // the incoming text
}

TEST(ConfigValidator, FixedValueRecordsUpdateByTextAndTheLastMatchWins) {
    ValidatorBuilder builder;
    // Without kMatchExactly the record matches in any case, and kStoreRecordText puts the record's
    // own spelling into the entry: "ENABLE" comes in, "Enable" is stored.
    builder.setFixedValueValidator("MODE", {{"Enable", 1, kStoreRecordText}});
    std::unique_ptr<ConfigEntry> entry;
    ASSERT_EQ(check(*builder.createValidator(), "MODE", "ENABLE", &entry), kOk);
    EXPECT_EQ(entry->getText(), "Enable");
    EXPECT_EQ(entry->getInteger(), 1);

    // Records are identified by their exact text. "Enable" updates the existing record to 7 and
    // drops its flag, while "enable" is a new record after it. The input "Enable" matches both, as
    // neither is exact, and the later one gives 9.
    builder.setFixedValueValidator("MODE", {{"Enable", 7, 0}, {"enable", 9, kStoreRecordText}});
    ASSERT_EQ(check(*builder.createValidator(), "MODE", "Enable", &entry), kOk);
    EXPECT_EQ(entry->getInteger(), 9); // the last matching record in list order
    EXPECT_EQ(entry->getText(), "enable");

    // Only "enable" is updated; "Enable" stays from the call before with value 7. Its flags are 0,
    // so the entry keeps the incoming "ENABLE".
    builder.setFixedValueValidator("MODE", {{"enable", 3, kMatchExactly}});
    ASSERT_EQ(check(*builder.createValidator(), "MODE", "ENABLE", &entry), kOk);
    EXPECT_EQ(entry->getInteger(), 7); // "Enable" updated to 7 matches; "enable" is now exact
    EXPECT_EQ(entry->getText(), "ENABLE");
}

TEST(ConfigValidator, LaterRulesReplaceEarlierOnesAsRanked) {
    ValidatorBuilder builder;
    // Each key gets two rules, and the checks below tell which one holds: "C:\x" passes a
    // folder-name rule but not an integer rule, and "5" the other way round. A later type rule
    // displaces fixed values but not a folder-name rule.
    builder.setIntegerValidator("A");
    builder.setDirnameValidator("A", false); // replaces the type rule
    builder.setDirnameValidator("B", false);
    builder.setIntegerValidator("B"); // the folder-name rule stays in force
    builder.setFixedValueValidator("C", {{"x", 1, 0}});
    builder.setIntegerValidator("C"); // replaces the fixed values
    builder.setIntegerValidator("D");
    builder.setFixedValueValidator("D", {{"x", 1, 0}}); // replaces the type rule
    const auto validator = builder.createValidator();
    EXPECT_EQ(check(*validator, "A", "C:\\x"), kOk);
    EXPECT_EQ(check(*validator, "A", "5"), kBadValue);
    EXPECT_EQ(check(*validator, "B", "C:\\x"), kOk);
    EXPECT_EQ(check(*validator, "B", "5"), kBadValue);
    EXPECT_EQ(check(*validator, "C", "x"), kBadValue);
    EXPECT_EQ(check(*validator, "C", "5"), kOk);
    // The record's flags are 0, so "X" matches "x"; an integer rule would have refused it.
    EXPECT_EQ(check(*validator, "D", "X"), kOk);
    EXPECT_EQ(check(*validator, "D", "5"), kBadValue);
}

TEST(ConfigValidator, ValidatorDoesNotFollowLaterBuilderChanges) {
    ValidatorBuilder builder;
    builder.setIntegerValidator("N");
    const auto validator = builder.createValidator();
    // Both changes come after createValidator. Had the validator followed them, "x" would pass as
    // text for N and OTHER would pass as an unknown key.
    builder.setUtf8Validator("N");
    builder.allowUnknownKeys(true);
    EXPECT_EQ(check(*validator, "N", "x"), kBadValue);
    EXPECT_EQ(check(*validator, "OTHER", "x"), kBadKey);
}

} // namespace
