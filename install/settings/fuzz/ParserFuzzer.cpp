// libFuzzer entry for the settings parser: any bytes, every combination of the parse flags, with
// and without a validator and key mapper. A crash, a sanitizer report or an exception other than
// the library's own coded one is a finding.
#include "settings/PlainTextFileConfigParser.h"
#include "settings/SettingsException.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace settings_impl;

namespace {

// Takes every fault without raising, so a strict parse stops through its own loop.
class SwallowingListener : public IParserErrorListener {
public:
    void onError(const IParserCursor &, const std::string &) override {}
};

const ConfigValidator &validator() {
    static const std::unique_ptr<ConfigValidator> instance = [] {
        ValidatorBuilder builder;
        builder.setUtf8Validator("S");
        builder.setIntegerValidator("I");
        builder.setBooleanValidator("B");
        builder.setDoubleValidator("D");
        builder.setDirnameValidator("DIR", false);
        builder.setFixedValueValidator("F", {{"Enable", 1, 2}, {"Disable", 0, 3}});
        return builder.createValidator();
    }();
    return *instance;
}

const KeyMapper &keyMapper() {
    static const KeyMapper instance = [] {
        KeyMapperBuilder builder;
        for (const char *key : {"S", "I", "B", "D", "DIR", "F"})
            builder.map(key, key, false);
        return KeyMapper(builder);
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the flags; the rest is the text.
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    SwallowingListener listener;
    PlainTextFileConfigParser parser(text);
    parser.setStrict(flags & 1);
    parser.setAllowKeysWithoutValue(flags & 2);
    parser.setValidator(flags & 4 ? &validator() : nullptr);
    parser.setKeyMapper(flags & 8 ? &keyMapper() : nullptr);
    parser.setErrorListener(flags & 16 ? &listener : nullptr);
    try {
        const std::unique_ptr<IConfig> config = parser.parse();
        if (config)
            for (std::string_view key : config->getKeys())
                if (config->hasValue(std::string(key)))
                    (void)config->getText(std::string(key));
    } catch (const settings::Exception &) {
    }
    return 0;
}
