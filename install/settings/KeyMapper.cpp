/*
 * Replaces a key by the target of the newest mapping that matches it, or gives it back unchanged.
 * KeyMapperBuilder keeps each mapping as a factory, and a KeyMapper has the factories create
 * mappers of its own, so several can be made from one builder.
 */
#include "settings/KeyMapper.h"

#include <algorithm>
#include <cctype>

namespace settings_impl {

namespace {

bool equalIgnoringCase(const std::string &a, const std::string &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

class SimpleKeyMapper : public IKeyMapper {
public:
    SimpleKeyMapper(std::string from, std::string to, bool exact)
        : from_(std::move(from)), to_(std::move(to)), exact_(exact) {}

    // The flag, not a changed text, tells that the key matched, so a mapping of a key to itself
    // still stops older mappings from being tried.
    std::pair<std::string, bool> map(const std::string &key) const override {
        if (key == from_ || (!exact_ && equalIgnoringCase(key, from_)))
            return {to_, true};
        return {key, false};
    }

private:
    std::string from_;
    std::string to_;
    bool exact_;
};

template <typename Mapper> class KeyMapperFactory : public KeyMapperBuilder::IKeyMapperFactory {
public:
    KeyMapperFactory(std::string from, std::string to, bool exact)
        : from_(std::move(from)), to_(std::move(to)), exact_(exact) {}

    std::unique_ptr<IKeyMapper> create() const override {
        return std::make_unique<Mapper>(from_, to_, exact_);
    }

private:
    std::string from_;
    std::string to_;
    bool exact_;
};

} // namespace

void KeyMapperBuilder::map(const std::string &from, const std::string &to, bool exact) {
    factories_.push_back(std::make_unique<KeyMapperFactory<SimpleKeyMapper>>(from, to, exact));
}

KeyMapper::KeyMapper(const KeyMapperBuilder &builder) {
    mappers_.reserve(builder.factories().size());
    for (const auto &factory : builder.factories())
        mappers_.push_back(factory->create());
}

// After "a" to "b" and "b" to "c" are added, "a" gives "b": the first hit from the back ends the
// search.
std::string KeyMapper::map(const std::string &key) const {
    for (auto it = mappers_.rbegin(); it != mappers_.rend(); ++it) {
        auto [result, mapped] = (*it)->map(key);
        if (mapped)
            return result;
    }
    return key;
}

} // namespace settings_impl
