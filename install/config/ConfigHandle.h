// Owners of the settings library's handles, each with its own copy of the operation table. The
// thin readers throw settings::Exception with the library's code when an operation fails.
#pragma once

#include "settings/SettingsException.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace settings {

class ValidatorHandle {
public:
    ValidatorHandle();
    ~ValidatorHandle();
    ValidatorHandle(const ValidatorHandle &) = delete;
    ValidatorHandle &operator=(const ValidatorHandle &) = delete;

    // Takes the validator, freeing the one held before.
    void reset(settings_validator_t validator);
    settings_validator_t get() const { return validator_; }

private:
    settings_api api_;
    settings_validator_t validator_ = nullptr;
};

class KeyMapperHandle {
public:
    KeyMapperHandle();
    ~KeyMapperHandle();
    KeyMapperHandle(const KeyMapperHandle &) = delete;
    KeyMapperHandle &operator=(const KeyMapperHandle &) = delete;

    void reset(settings_key_mapper_t keyMapper);
    settings_key_mapper_t get() const { return keyMapper_; }

private:
    settings_api api_;
    settings_key_mapper_t keyMapper_ = nullptr;
};

// One settings context with the rules its imports use.
class ConfigHandle {
public:
    // A new empty context; 200 when it cannot be made.
    ConfigHandle();
    ~ConfigHandle();
    ConfigHandle(const ConfigHandle &) = delete;
    ConfigHandle &operator=(const ConfigHandle &) = delete;

    const settings_api &api() const { return api_; }
    settings_context_t context() const { return context_; }

    // Imports with the handle's validator, key mapper and flags; the library's code.
    int32_t importFromString(const std::string &text);
    // An empty name is passed as no name at all (300).
    int32_t importFromFile(const std::string &fileName);
    int32_t importFromContext(const ConfigHandle &source);
    int32_t exportToFile(const std::string &fileName) const;
    int32_t eraseKey(const std::string &key);

    // Readers that throw settings::Exception on a non-zero code.
    std::string systemConfigFilePath() const;
    std::string utf8Value(const std::string &key) const;
    int32_t integerValue(const std::string &key) const;
    // Readers that give false on any code.
    bool tryUtf8Value(const std::string &key, std::string &value) const;
    bool tryBooleanValue(const std::string &key, bool &value) const;

    bool isEmpty() const;
    bool isEqual(const ConfigHandle &other) const;
    // The 0-based indices of the faulty lines of the last import from a file or a string.
    std::vector<int32_t> lastImportErrors() const;

    bool allowKeysWithoutValue = false;
    bool strict = true;
    const ValidatorHandle *validator = nullptr;
    const KeyMapperHandle *keyMapper = nullptr;

private:
    settings_api api_;
    settings_context_t context_ = nullptr;
};

} // namespace settings
