// The operation table: its slots, null arguments, imports (strict and lenient, from strings and
// files) with their error lists, merges, iteration, typed readings, erasing and the export round trip.
#include "WorkFolderTest.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Exercises the settings library through its table of function pointers, as a C caller would. Each
// test starts with a newly filled table and one new context, made after the base fixture's SetUp
// and freed before its TearDown. Tests feed the context with import and read its state back with
// text, errors and keys. The context lives for a whole test, so later imports build on the keys
// and the error list that earlier ones left.
class SettingsApiTest : public wpxtest::WorkFolderTest {
protected:
    void SetUp() override {
        wpxtest::WorkFolderTest::SetUp();
        settings_get_api(&api);
        context = api.context_create();
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        api.context_free(context);
        wpxtest::WorkFolderTest::TearDown();
    }

    int32_t import(const std::string &text, int strict, int allowKeysWithoutValue = 0,
                   settings_validator_t validator = nullptr) {
        return api.context_import_from_string(context, text.c_str(), validator, nullptr, strict,
                                              allowKeysWithoutValue);
    }
    // The null check matters after a failed reading: EXPECT_EQ does not stop the helper, and a
    // std::string must not be built from a null pointer.
    std::string text(const char *key) {
        const char *value = nullptr;
        EXPECT_EQ(api.context_get_utf8_value(context, key, &value), 0) << key;
        return value != nullptr ? value : "";
    }
    // Copies the list of faulty lines, counted from 0. The pointer must be null exactly when the
    // count is 0, and count starts at -1 so that a call that leaves it unwritten fails instead of
    // passing for an empty list.
    std::vector<int32_t> errors() {
        const int32_t *first = nullptr;
        int32_t count = -1;
        EXPECT_EQ(api.context_get_last_import_errors(context, &first, &count), 0);
        EXPECT_EQ(first == nullptr, count == 0);
        return first == nullptr ? std::vector<int32_t>() : std::vector<int32_t>(first, first + count);
    }
    // The callback is a plain function pointer, so its lambda can capture nothing and reaches the
    // vector through the data argument.
    std::vector<std::string> keys() {
        std::vector<std::string> seen;
        api.context_iterate_keys(
            context,
            [](settings_context_t, int, int, const char *key, void *data) {
                static_cast<std::vector<std::string> *>(data)->push_back(key);
            },
            &seen);
        return seen;
    }

    settings_api api{};
    settings_context_t context = nullptr;
};

TEST_F(SettingsApiTest, TableIsFilledWholeAndNullIsIgnored) {
    settings_get_api(nullptr);
    settings_api table;
    // Zeroed first, so a slot that settings_get_api leaves unfilled shows up as null in the loop
    // below.
    std::memset(&table, 0, sizeof table);
    settings_get_api(&table);
    // Ties the loop bound to the table: a slot added or removed stops the build until both counts
    // of 32 are changed.
    static_assert(sizeof(settings_api) == 32 * sizeof(void (*)()));
    const auto *slots = reinterpret_cast<void (*const *)()>(&table);
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(SettingsApiTest, NullRequiredPointersGive300AndChangeNothing) {
    // One key is stored beforehand, so the keys check further down shows that none of the refused
    // calls added or erased anything.
    ASSERT_EQ(import("A=1", 1), 0);
    const char *text = nullptr;
    int32_t flag = 0;
    EXPECT_EQ(api.context_import_from_string(nullptr, "B=1", nullptr, nullptr, 1, 0), 300);
    EXPECT_EQ(api.context_import_from_string(context, nullptr, nullptr, nullptr, 1, 0), 300);
    EXPECT_EQ(api.context_import_from_file(context, nullptr, nullptr, nullptr, 1, 0), 300);
    EXPECT_EQ(api.context_get_utf8_value(context, nullptr, &text), 300);
    EXPECT_EQ(api.context_get_utf8_value(context, "A", nullptr), 300);
    EXPECT_EQ(api.context_get_boolean_value(nullptr, "A", &flag), 300);
    EXPECT_EQ(api.context_erase_key(context, nullptr), 300);
    EXPECT_EQ(api.context_is_equal(context, nullptr, &flag), 300);
    EXPECT_EQ(api.context_iterate_keys(context, nullptr, nullptr), 300);
    EXPECT_EQ(api.context_export_to_file(context, nullptr), 300);
    EXPECT_EQ(api.validator_builder_set_utf8_validator(nullptr, "A"), 300);
    EXPECT_EQ(api.key_mapper_builder_map(nullptr, "a", "A", 0), 300);
    EXPECT_EQ(keys(), std::vector<std::string>{"A"});
    api.context_free(nullptr);
    api.validator_free(nullptr);
    api.validator_builder_free(nullptr);
    api.key_mapper_free(nullptr);
    api.key_mapper_builder_free(nullptr);
}

TEST_F(SettingsApiTest, TypedReadingsOfFlagKeysAndAbsentKeys) {
    // F has no equals sign and is accepted only because the last argument is 1. It then reads as
    // boolean 1 but gives 301 as integer or text, while T has a value that is no integer and gives
    // 302.
    ASSERT_EQ(import("F\nN=12\nD=2.5\nT=abc", 1, 1), 0);
    int32_t flag = -1, number = -1;
    double real = 0;
    const char *text = nullptr;
    EXPECT_EQ(api.context_get_boolean_value(context, "F", &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(api.context_get_integer_value(context, "F", &number), 301);
    EXPECT_EQ(api.context_get_utf8_value(context, "F", &text), 301);
    EXPECT_EQ(api.context_get_integer_value(context, "N", &number), 0);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(api.context_get_double_value(context, "D", &real), 0);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(api.context_get_integer_value(context, "T", &number), 302);
    EXPECT_EQ(api.context_get_integer_value(context, "X", &number), 303);
    EXPECT_EQ(api.context_erase_key(context, "X"), 303);
}

TEST_F(SettingsApiTest, StrictImportStopsAtTheFaultyLineAndMergesNothing) {
    ASSERT_EQ(import("K=old", 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(import("K=new\nL=1\n=bad\nM=2", 1), 313);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error reading config file: \"Empty key\" at line 3; char 1\n");
    EXPECT_EQ(errors(), std::vector<int32_t>{2});
    EXPECT_EQ(text("K"), "old");
    EXPECT_EQ(keys(), std::vector<std::string>{"K"});
}

TEST_F(SettingsApiTest, LenientImportMergesTheGoodLinesAndListsTheBadOnes) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(import("A=1\nflag\nB=2\nC=3\n=x\nD=4", 0), 313);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText, "Error reading config file: \"Key without value\" at line 2; char 1\n"
                          "Error reading config file: \"Empty key\" at line 5; char 1\n");
    EXPECT_EQ(errors(), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"A", "B", "C", "D"}));

    // An import without faults clears the list left by the one before.
    ASSERT_EQ(import("E=5", 1), 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(SettingsApiTest, FileImportKeepsOrEmptiesTheErrorListByWhereItFails) {
    testing::internal::CaptureStderr();
    // Leaves the list at {1}, which the next two calls either keep or clear.
    ASSERT_EQ(import("A=1\n=x", 0), 313);
    testing::internal::GetCapturedStderr();
    // A bar is not allowed in a Windows file name. The call fails on the path itself with 311 and
    // leaves the list alone, whereas the well-formed path of an absent file gives 304 and empties
    // it.
    EXPECT_EQ(api.context_import_from_file(context, "C:\\a|b.cfg", nullptr, nullptr, 1, 0), 311);
    EXPECT_EQ(errors(), std::vector<int32_t>{1});
    EXPECT_EQ(api.context_import_from_file(context, "C:\\missing.cfg", nullptr, nullptr, 1, 0), 304);
    EXPECT_TRUE(errors().empty());
}

TEST_F(SettingsApiTest, MergeFromAnotherContextLetsTheSourceWin) {
    ASSERT_EQ(import("A=2\nB=3", 1), 0);
    settings_context_t source = api.context_create();
    ASSERT_EQ(api.context_import_from_string(source, "A=1", nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(api.context_import_from_context(context, source), 0);
    EXPECT_EQ(text("A"), "1");
    EXPECT_EQ(text("B"), "3");
    int32_t equal = -1;
    EXPECT_EQ(api.context_is_equal(context, context, &equal), 0);
    EXPECT_EQ(equal, 1);
    // After the merge the context holds A=1 and B=3 and the source only A=1, so the shared key
    // alone does not make them equal.
    EXPECT_EQ(api.context_is_equal(context, source, &equal), 0);
    EXPECT_EQ(equal, 0);
    api.context_free(source);
}

TEST_F(SettingsApiTest, IterationWorksOnACopyOfTheKeys) {
    EXPECT_TRUE(keys().empty());
    ASSERT_EQ(import("b=1\nA=2\nc=3", 1), 0);
    struct Seen {
        const settings_api *api;
        std::vector<std::string> keys;
        std::vector<int> counts;
    } seen{&api, {}, {}};
    // Each callback erases the key it was given, yet the count stays 3 and the remaining keys are
    // still visited. They come in byte order, not import order: "A" precedes "b" because capitals
    // sort first.
    EXPECT_EQ(api.context_iterate_keys(
                  context,
                  [](settings_context_t context, int count, int index, const char *key, void *data) {
                      auto *seen = static_cast<Seen *>(data);
                      seen->keys.push_back(std::to_string(index) + key);
                      seen->counts.push_back(count);
                      seen->api->context_erase_key(context, key);
                  },
                  &seen),
              0);
    EXPECT_EQ(seen.keys, (std::vector<std::string>{"0A", "1b", "2c"}));
    EXPECT_EQ(seen.counts, (std::vector<int>{3, 3, 3}));
    int32_t empty = 0;
    EXPECT_EQ(api.context_is_empty(context, &empty), 0);
    EXPECT_EQ(empty, 1);
}

TEST_F(SettingsApiTest, ValidatorAndKeyMapperMadeThroughTheTable) {
    settings_validator_builder_t builder = api.validator_builder_create();
    const settings_fixed_value levels[] = {{"L", 1, 1}, {"H", 3, 1}};
    ASSERT_EQ(api.validator_builder_set_fixed_value_validator(builder, "LEVEL", levels, 2), 0);
    ASSERT_EQ(api.validator_builder_set_integer_validator(builder, "COUNT"), 0);
    ASSERT_EQ(api.validator_builder_set_dirname_validator(builder, "DIR", 0), 0);
    settings_validator_t validator = nullptr;
    ASSERT_EQ(api.validator_builder_create_validator(builder, &validator), 0);
    // Freed before the validator is used, so the validator must not depend on its builder.
    api.validator_builder_free(builder);

    settings_key_mapper_builder_t mappings = api.key_mapper_builder_create();
    ASSERT_EQ(api.key_mapper_builder_map(mappings, "LEVEL", "LEVEL", 0), 0);
    settings_key_mapper_t mapper = nullptr;
    ASSERT_EQ(api.key_mapper_builder_create_key_mapper(mappings, &mapper), 0);
    api.key_mapper_builder_free(mappings);

    // The mapper turns "level" into LEVEL, and the fixed value H makes the integer reading 3.
    // COUNT and DIR pass without a mapping of their own.
    EXPECT_EQ(api.context_import_from_string(context, "level=H\nCOUNT=7\nDIR=C:\\x", validator, mapper, 1, 0),
              0);
    int32_t number = 0;
    EXPECT_EQ(api.context_get_integer_value(context, "LEVEL", &number), 0);
    EXPECT_EQ(number, 3);
    testing::internal::CaptureStderr();
    // Fixed values match by case, so "h" is refused where "H" passed. A relative folder is refused
    // too, and OTHER fails as a key because the validator has no entry for it.
    EXPECT_EQ(api.context_import_from_string(context, "LEVEL=h", validator, mapper, 1, 0), 313);
    EXPECT_EQ(api.context_import_from_string(context, "DIR=relative", validator, mapper, 1, 0), 313);
    EXPECT_EQ(api.context_import_from_string(context, "OTHER=1", validator, mapper, 1, 0), 313);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error reading config file: \"Invalid value\" at line 1; char 1\n"
              "Error reading config file: \"Invalid value\" at line 1; char 1\n"
              "Error reading config file: \"Invalid key\" at line 1; char 1\n");
    api.validator_free(validator);
    api.key_mapper_free(mapper);
}

TEST_F(SettingsApiTest, ExportAndImportRoundTripThroughAFile) {
    ASSERT_EQ(import("a=2\nB=1\nF", 1, 1), 0);
    // The test creates neither new1 nor new2 itself; the export has to make them.
    ASSERT_EQ(api.context_export_to_file(context, "C:\\new1\\new2\\settings.cfg"), 0);
    EXPECT_EQ(readHostFile("C:/new1/new2/settings.cfg"), "B=1\nF\na=2\n");

    settings_context_t copy = api.context_create();
    // The last argument must be 1, since the exported line "F" has no equals sign.
    EXPECT_EQ(api.context_import_from_file(copy, "C:/new1/new2/settings.cfg", nullptr, nullptr, 1, 1), 0);
    int32_t equal = 0;
    EXPECT_EQ(api.context_is_equal(context, copy, &equal), 0);
    EXPECT_EQ(equal, 1);
    api.context_free(copy);

    const char *path = nullptr;
    EXPECT_EQ(api.context_get_system_config_file_path(context, &path), 0);
    EXPECT_STREQ(path, "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg");
}

} // namespace
