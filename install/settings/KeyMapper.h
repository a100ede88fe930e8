// Key mapping: rewrites the key of every settings line before validation and storage, so that
// several spellings of a key end up as one key.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace settings_impl {

class IKeyMapper {
public:
    virtual ~IKeyMapper() = default;
    // The key to use and whether this mapper mapped it.
    virtual std::pair<std::string, bool> map(const std::string &key) const = 0;
};

class KeyMapperBuilder {
public:
    class IKeyMapperFactory {
    public:
        virtual ~IKeyMapperFactory() = default;
        virtual std::unique_ptr<IKeyMapper> create() const = 0;
    };

    // Appends a mapping of `from` to `to`; without `exact` it matches ignoring ASCII case.
    void map(const std::string &from, const std::string &to, bool exact);
    const std::vector<std::unique_ptr<IKeyMapperFactory>> &factories() const { return factories_; }

private:
    std::vector<std::unique_ptr<IKeyMapperFactory>> factories_;
};

class KeyMapper {
public:
    // One mapper per mapping of the builder, in its order; independent of the builder afterwards.
    explicit KeyMapper(const KeyMapperBuilder &builder);
    // The last mapping added that matches gives the key; a key is mapped at most once.
    std::string map(const std::string &key) const;

private:
    std::vector<std::unique_ptr<IKeyMapper>> mappers_;
};

} // namespace settings_impl
