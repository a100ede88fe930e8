/*
 * Turns per-key rules collected by ValidatorBuilder into a ConfigValidator, which makes an entry
 * from a key and its text or rejects them. The setters keep three rule maps; createValidator
 * copies them into one validator object per key, so the result no longer depends on the builder.
 * validate then looks up the key and hands the text to its validator, which returns a new entry or
 * throws.
 */
#include "settings/ConfigValidator.h"

#include "settings/FileName.h"
#include "settings/SettingsException.h"

#include <algorithm>
#include <cctype>

namespace settings_impl {

namespace {

using InavlidValueError = ConfigValidator::InavlidValueError;

const std::string &requireValue(const std::string *value) {
    if (value == nullptr)
        throw InavlidValueError();
    return *value;
}

class TypeValidator : public IConfigValueValidator {
public:
    explicit TypeValidator(int32_t type) : type_(type) {}

    // A text that is not UTF-8 or does not read as the type raises 302, reported as an invalid value.
    std::unique_ptr<ConfigEntry> validate(const std::string *value) const override {
        return std::make_unique<ConfigEntry>(requireValue(value), type_);
    }

private:
    int32_t type_;
};

class DirnameValidator : public IConfigValueValidator {
public:
    explicit DirnameValidator(bool acceptAny) : acceptAny_(acceptAny) {}

    std::unique_ptr<ConfigEntry> validate(const std::string *value) const override {
        const std::string &text = requireValue(value);
        if (!acceptAny_) {
            // A settings exception from the FileName check is turned into InavlidValueError; the
            // one thrown for a relative name is no settings exception and passes the catch by.
            // "data/x" is rejected, "C:/data/x" is accepted.
            try {
                if (!FileName(text).isAbsolute())
                    throw InavlidValueError();
            } catch (const settings::Exception &) {
                throw InavlidValueError();
            }
        }
        return std::make_unique<ConfigEntry>(text, kUtf8Text); // kept as written, not canonical
    }

private:
    bool acceptAny_;
};

// Texts of different length are unequal because std::equal gets both ends. The casts keep bytes
// above 127 from reaching std::tolower as negative numbers, which it does not allow.
bool equalAfterTolower(const std::string &a, const std::string &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

class FixedValueValidator : public IConfigValueValidator {
public:
    explicit FixedValueValidator(std::vector<FixedValue> records) : records_(std::move(records)) {}

    std::unique_ptr<ConfigEntry> validate(const std::string *value) const override {
        const std::string &text = requireValue(value);
        // The last matching record in list order wins.
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            const bool exact = (it->flags & kMatchExactly) != 0;
            // With {"on", 1, 0} before {"ON", 0, kMatchExactly}, "ON" gives 0 from the second
            // record, while "On" fails there and gives 1 from the first, with "On" as its text.
            if (exact ? it->text == text : equalAfterTolower(it->text, text)) {
                const bool storeRecordText = (it->flags & kStoreRecordText) != 0;
                return std::make_unique<ConfigEntry>(it->value, storeRecordText ? &it->text : &text);
            }
        }
        throw InavlidValueError();
    }

private:
    std::vector<FixedValue> records_;
};

} // namespace

void ValidatorBuilder::setTypeRule(const std::string &key, int32_t type) {
    typeRules_[key] = type;
    fixedValueRules_.erase(key);
}

void ValidatorBuilder::setDirnameValidator(const std::string &key, bool acceptAny) {
    dirnameRules_[key] = acceptAny;
    typeRules_.erase(key);
    fixedValueRules_.erase(key);
}

void ValidatorBuilder::setFixedValueValidator(const std::string &key,
                                              const std::vector<FixedValue> &records) {
    // These rules go even when the records are empty; fixed values set earlier then stay in force.
    typeRules_.erase(key);
    dirnameRules_.erase(key);
    if (records.empty())
        return;
    std::vector<FixedValue> &list = fixedValueRules_[key];
    for (const FixedValue &record : records) {
        // Texts are compared byte for byte here, whatever the flags, so "on" and "ON" are two
        // records. An updated record keeps its place in the list and with it its rank in the
        // backwards search.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const FixedValue &existing) { return existing.text == record.text; });
        if (same != list.end()) {
            same->value = record.value;
            same->flags = record.flags;
        } else {
            list.push_back(record);
        }
    }
}

std::unique_ptr<ConfigValidator> ValidatorBuilder::createValidator() const {
    std::map<std::string, std::unique_ptr<IConfigValueValidator>> validators;
    for (const auto &[key, type] : typeRules_)
        validators[key] = std::make_unique<TypeValidator>(type);
    // A folder-name rule outranks a type rule set after it.
    for (const auto &[key, acceptAny] : dirnameRules_)
        validators[key] = std::make_unique<DirnameValidator>(acceptAny);
    // Never replaces a validator from the loops above: setting fixed values removes the key's
    // other rules, and setting another rule removes the fixed values.
    for (const auto &[key, records] : fixedValueRules_)
        validators[key] = std::make_unique<FixedValueValidator>(records);
    return std::make_unique<ConfigValidator>(std::move(validators), allowUnknownKeys_);
}

ConfigValidator::ConfigValidator(std::map<std::string, std::unique_ptr<IConfigValueValidator>> validators,
                                 bool allowUnknownKeys)
    : validators_(std::move(validators)), allowUnknownKeys_(allowUnknownKeys) {}

std::unique_ptr<ConfigEntry> ConfigValidator::validate(const std::string &key,
                                                       const std::string &value) const {
    const auto it = validators_.find(key);
    if (it == validators_.end()) {
        if (!allowUnknownKeys_)
            throw InavlidKeyError();
        return std::make_unique<ConfigEntry>(value, kUntypedText);
    }
    // The address of a reference is never null, so a known key reaches its validator with a value,
    // if only an empty one.
    return it->second->validate(&value);
}

} // namespace settings_impl
