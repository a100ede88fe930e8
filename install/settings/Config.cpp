/*
 * Holds settings in a sorted map and answers requests through one lookup path: find raises the
 * error for an absent key, and valueOf adds the one for a key without value. Merging and erasing
 * rebuild the entries of their sources in a fresh map, which then moves into a new configuration,
 * so the sources stay untouched. Copying and comparing use the IConfig interface alone and
 * therefore work with any implementation of it.
 */
#include "settings/Config.h"

#include "settings/SettingsException.h"

namespace settings_impl {

namespace {

class Config : public IConfig {
public:
    // Entries are held by unique_ptr, so the map can be moved but not copied, and the
    // configuration is their sole owner.
    explicit Config(ConfigEntries entries) : entries_(std::move(entries)) {}

    int32_t getType(const std::string &key) const override { return valueOf(key).getType(); }
    // False means present without a value; an absent key throws here as well.
    bool hasValue(const std::string &key) const override { return find(key) != nullptr; }
    // The reference leads into the stored entry and is valid while the configuration lives.
    const std::string &getUtf8(const std::string &key) const override { return valueOf(key).getText(); }
    int32_t getInteger(const std::string &key) const override { return valueOf(key).getInteger(); }
    double getDouble(const std::string &key) const override { return valueOf(key).getDouble(); }
    bool getBoolean(const std::string &key) const override { return valueOf(key).getBoolean(); }
    std::string getText(const std::string &key) const override { return valueOf(key).getText(); }

    std::vector<std::string_view> getKeys() const override {
        std::vector<std::string_view> keys;
        keys.reserve(entries_.size());
        for (const auto &[key, entry] : entries_)
            keys.emplace_back(key);
        return keys;
    }

private:
    // The key's entry, or null for a key without value; 303 when the key is absent.
    const ConfigEntry *find(const std::string &key) const {
        const auto it = entries_.find(key);
        if (it == entries_.end())
            throw ExceptionCode<kNoSuchKey>();
        return it->second.get();
    }

    const ConfigEntry &valueOf(const std::string &key) const {
        const ConfigEntry *entry = find(key);
        if (entry == nullptr)
            throw ExceptionCode<kWrongType>();
        return *entry;
    }

    ConfigEntries entries_;
};

// Keys already in target are overwritten, so the source copied last wins.
void copyInto(ConfigEntries &target, const IConfig &source) {
    for (std::string_view keyView : source.getKeys()) {
        std::string key(keyView);
        std::unique_ptr<ConfigEntry> entry;
        // Asked first because getType throws for a key without value. Such a key is copied with a
        // null entry.
        if (source.hasValue(key)) {
            // Rebuilt from what the type keeps, so value, type and text all survive.
            switch (const int32_t type = source.getType(key)) {
            case kInteger:
                // Passing the text along keeps its spelling: 16 given as "0x10" would otherwise
                // come back as "16".
                entry = std::make_unique<ConfigEntry>(source.getInteger(key), &source.getUtf8(key));
                break;
            case kBoolean:
                entry = std::make_unique<ConfigEntry>(source.getBoolean(key), &source.getUtf8(key));
                break;
            case kDouble:
                entry = std::make_unique<ConfigEntry>(source.getDouble(key), &source.getUtf8(key));
                break;
            default:
                // The two text types hold no typed value, so text and type are enough to rebuild
                // them.
                entry = std::make_unique<ConfigEntry>(source.getUtf8(key), type);
            }
        }
        target.insert_or_assign(std::move(key), std::move(entry));
    }
}

bool entriesEqual(const IConfig &a, const IConfig &b, const std::string &key) {
    const bool aHasValue = a.hasValue(key);
    if (aHasValue != b.hasValue(key))
        return false;
    if (!aHasValue)
        return true;
    // Types must match before values are read, as a getter of another type would throw. Typed
    // values ignore spelling: integers "0x10" and "16" are equal, but as untyped texts they
    // differ.
    const int32_t type = a.getType(key);
    if (type != b.getType(key))
        return false;
    switch (type) {
    case kInteger:
        return a.getInteger(key) == b.getInteger(key);
    case kBoolean:
        return a.getBoolean(key) == b.getBoolean(key);
    case kDouble:
        return a.getDouble(key) == b.getDouble(key); // a NaN equals nothing
    default:
        return a.getUtf8(key) == b.getUtf8(key);
    }
}

} // namespace

std::unique_ptr<IConfig> createConfig(ConfigEntries entries) {
    return std::make_unique<Config>(std::move(entries));
}

std::unique_ptr<IConfig> mergeConfigs(const IConfig &a, const IConfig &b) {
    ConfigEntries entries;
    copyInto(entries, a);
    copyInto(entries, b);
    return createConfig(std::move(entries));
}

std::unique_ptr<IConfig> eraseKeys(const IConfig &a, const std::vector<std::string> &keys) {
    ConfigEntries entries;
    copyInto(entries, a);
    // All keys are checked before the first is erased, so a key listed twice is accepted and its
    // second erasure does nothing.
    for (const std::string &key : keys)
        if (entries.find(key) == entries.end())
            throw ExceptionCode<kNoSuchKey>();
    for (const std::string &key : keys)
        entries.erase(key);
    return createConfig(std::move(entries));
}

bool configsEqual(const IConfig &a, const IConfig &b) {
    // Also makes a configuration holding a NaN equal to itself, which the comparison by value
    // would deny.
    if (&a == &b)
        return true;
    try {
        const std::vector<std::string_view> aKeys = a.getKeys();
        // Both lists are sorted, so comparing them in order compares the key sets, and each key
        // looked up below exists in both.
        if (aKeys != b.getKeys())
            return false;
        for (std::string_view key : aKeys)
            if (!entriesEqual(a, b, std::string(key)))
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace settings_impl
