// Validators: which keys an import accepts and which type their values get.
#pragma once

#include "settings/ConfigEntry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace settings_impl {

class IConfigValueValidator {
public:
    virtual ~IConfigValueValidator() = default;
    // A new entry for the value (null: no value); rejects with ConfigValidator::InavlidValueError.
    virtual std::unique_ptr<ConfigEntry> validate(const std::string *value) const = 0;
};

// One allowed text of a fixed-value rule.
struct FixedValue {
    std::string text;
    int32_t value;
    int32_t flags;
};

// Flags of a fixed value.
enum FixedValueFlags : int32_t {
    kMatchExactly = 1,    // clear: the text matches ignoring ASCII case
    kStoreRecordText = 2, // clear: the incoming text is stored
};

class ConfigValidator;

class ValidatorBuilder {
public:
    // The key's values must read as the type; removes its fixed values, keeps a folder-name rule.
    void setUtf8Validator(const std::string &key) { setTypeRule(key, kUtf8Text); }
    void setIntegerValidator(const std::string &key) { setTypeRule(key, kInteger); }
    void setBooleanValidator(const std::string &key) { setTypeRule(key, kBoolean); }
    void setDoubleValidator(const std::string &key) { setTypeRule(key, kDouble); }
    // The key's values must be absolute folder or file names (`acceptAny`: no check at all);
    // removes the key's type rule and fixed values.
    void setDirnameValidator(const std::string &key, bool acceptAny);
    // Each record updates the key's record with the same text or is appended; removes the key's
    // type rule and folder-name rule.
    void setFixedValueValidator(const std::string &key, const std::vector<FixedValue> &records);
    void allowUnknownKeys(bool allow) { allowUnknownKeys_ = allow; }

    std::unique_ptr<ConfigValidator> createValidator() const;

private:
    void setTypeRule(const std::string &key, int32_t type);

    std::map<std::string, int32_t> typeRules_;
    std::map<std::string, bool> dirnameRules_;
    std::map<std::string, std::vector<FixedValue>> fixedValueRules_;
    bool allowUnknownKeys_ = false;
};

class ConfigValidator {
public:
    // Rejections; their messages are empty.
    class Error : public std::runtime_error {
    public:
        Error() : std::runtime_error("") {}
    };
    class InavlidKeyError : public Error {};
    class InavlidValueError : public Error {};

    ConfigValidator(std::map<std::string, std::unique_ptr<IConfigValueValidator>> validators,
                    bool allowUnknownKeys);

    // The entry for a line's (mapped) key and value: an unknown key gives an untyped entry when
    // unknown keys are allowed, else InavlidKeyError; a known key's rule gives the entry.
    std::unique_ptr<ConfigEntry> validate(const std::string &key, const std::string &value) const;

private:
    std::map<std::string, std::unique_ptr<IConfigValueValidator>> validators_;
    bool allowUnknownKeys_;
};

} // namespace settings_impl
