// Key mapping: whole keys, exact or ignoring ASCII case, the last mapping added first.
#include "settings/KeyMapper.h"

#include <gtest/gtest.h>

using namespace settings_impl;

namespace {

struct Mapping {
    const char *from, *to;
    bool exact;
};

struct MapperCase {
    std::vector<Mapping> mappings;
    const char *key;
    const char *expected;
};

TEST(KeyMapper, MapsEverySpellingToItsKey) {
    const std::vector<Mapping> silent = {{"INSTALL_SILENT", "INSTALL_SILENT", false}};
    const MapperCase cases[] = {
        {silent, "install_silent", "INSTALL_SILENT"},
        {silent, "Install_Silent", "INSTALL_SILENT"},
        {silent, "INSTALL_SILENT", "INSTALL_SILENT"},
        {silent, "INSTALL_SILENT_X", "INSTALL_SILENT_X"}, // whole keys only
        {silent, "INSTALL_SILEN", "INSTALL_SILEN"},
        {{{"A", "B", true}}, "a", "a"},
        {{{"A", "B", true}}, "A", "B"},
        {{{"A", "B", false}, {"a", "C", false}}, "A", "C"}, // the last mapping added is tried first
        {{{"a", "C", false}, {"A", "B", true}}, "A", "B"},
        {{{"a", "C", false}, {"A", "B", true}}, "a", "C"},  // exact one passes, the earlier one maps
        {{{"A", "B", false}, {"B", "C", false}}, "A", "B"}, // mapped at most once
        {{}, "anything", "anything"},
        {{{"\xC3\xA9", "E", false}}, "\xC3\x89", "\xC3\x89"}, // only ASCII letters fold
        {{{"K", "k2", false}}, "", ""},
    };
    for (const MapperCase &c : cases) {
        KeyMapperBuilder builder;
        for (const Mapping &m : c.mappings)
            builder.map(m.from, m.to, m.exact);
        EXPECT_EQ(KeyMapper(builder).map(c.key), c.expected) << c.key;
    }
}

TEST(KeyMapper, OutlivesItsBuilderAndIgnoresLaterMappings) {
    auto builder = std::make_unique<KeyMapperBuilder>();
    builder->map("INSTALL_SILENT", "INSTALL_SILENT", false);
    const KeyMapper mapper(*builder);
    builder->map("x", "y", false);
    const KeyMapper second(*builder); // the builder stays usable
    builder.reset();
    EXPECT_EQ(mapper.map("install_silent"), "INSTALL_SILENT");
    EXPECT_EQ(mapper.map("X"), "X");
    EXPECT_EQ(second.map("X"), "y");
}

} // namespace
