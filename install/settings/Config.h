// A configuration: the keys of a context, each with a typed value or none (a flag key). A
// configuration never changes once made; merge and erase make new ones.
#pragma once

#include "settings/ConfigEntry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace settings_impl {

class IConfig {
public:
    virtual ~IConfig() = default;
    // Each raises 303 for an absent key and 301 for a key without value (hasValue excepted).
    virtual int32_t getType(const std::string &key) const = 0;
    virtual bool hasValue(const std::string &key) const = 0;
    virtual const std::string &getUtf8(const std::string &key) const = 0;
    virtual int32_t getInteger(const std::string &key) const = 0;
    virtual double getDouble(const std::string &key) const = 0;
    virtual bool getBoolean(const std::string &key) const = 0;
    virtual std::string getText(const std::string &key) const = 0;
    // Every key, with or without value, ascending by unsigned byte value; the views point into
    // the configuration.
    virtual std::vector<std::string_view> getKeys() const = 0;
};

// Key to entry, or to null for a key without value. std::string compares its bytes as unsigned
// values, which is the order keys are listed and written in.
using ConfigEntries = std::map<std::string, std::unique_ptr<ConfigEntry>>;

std::unique_ptr<IConfig> createConfig(ConfigEntries entries = {});
// A new configuration with every key of both; a key of `b` replaces the same key of `a`.
std::unique_ptr<IConfig> mergeConfigs(const IConfig &a, const IConfig &b);
// A new configuration without the listed keys; 303 and nothing made when one is absent.
std::unique_ptr<IConfig> eraseKeys(const IConfig &a, const std::vector<std::string> &keys);
// Same keys, same presence of values, same types and equal values; false on any exception.
bool configsEqual(const IConfig &a, const IConfig &b);

} // namespace settings_impl
