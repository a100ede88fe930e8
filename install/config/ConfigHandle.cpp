/*
 * Wraps the settings library's operation table in three owners that free their handle on
 * destruction. Each constructor fills its own copy of the table first, because later calls, the
 * free in the destructor included, go through it. A context passes the validator and key mapper it
 * points to, with its two flags, to imports from a string or a file. Imports, export and erase
 * hand back the library's code, while the plain readers turn a non-zero code into an exception and
 * the try readers into false.
 */
#include "config/ConfigHandle.h"

namespace settings {

namespace {

settings_api freshApi() {
    settings_api api{};
    settings_get_api(&api);
    return api;
}

void check(int32_t code) {
    if (code != 0)
        throw Exception(code);
}

} // namespace

ValidatorHandle::ValidatorHandle() : api_(freshApi()) {}

ValidatorHandle::~ValidatorHandle() {
    api_.validator_free(validator_);
}

// Ownership passes to this object. Contexts call get() at each import, so the next import uses the
// new validator, and a raw handle fetched before this call must no longer be used.
void ValidatorHandle::reset(settings_validator_t validator) {
    api_.validator_free(validator_);
    validator_ = validator;
}

KeyMapperHandle::KeyMapperHandle() : api_(freshApi()) {}

KeyMapperHandle::~KeyMapperHandle() {
    api_.key_mapper_free(keyMapper_);
}

void KeyMapperHandle::reset(settings_key_mapper_t keyMapper) {
    api_.key_mapper_free(keyMapper_);
    keyMapper_ = keyMapper;
}

// api_ must stay declared before context_: members initialise in declaration order, and the
// context is made through the table. When this throws, the destructor does not run, and there is
// no context to free.
ConfigHandle::ConfigHandle() : api_(freshApi()), context_(api_.context_create()) {
    if (context_ == nullptr)
        throw Exception(settings_impl::kInternalError);
}

ConfigHandle::~ConfigHandle() {
    api_.context_free(context_);
}

int32_t ConfigHandle::importFromString(const std::string &text) {
    return api_.context_import_from_string(context_, text.c_str(), validator ? validator->get() : nullptr,
                                           keyMapper ? keyMapper->get() : nullptr, strict,
                                           allowKeysWithoutValue);
}

int32_t ConfigHandle::importFromFile(const std::string &fileName) {
    return api_.context_import_from_file(
        context_, fileName.empty() ? nullptr : fileName.c_str(), validator ? validator->get() : nullptr,
        keyMapper ? keyMapper->get() : nullptr, strict, allowKeysWithoutValue);
}

// No validator, mapper or flags go along, unlike the two imports above.
int32_t ConfigHandle::importFromContext(const ConfigHandle &source) {
    return api_.context_import_from_context(context_, source.context_);
}

int32_t ConfigHandle::exportToFile(const std::string &fileName) const {
    return api_.context_export_to_file(context_, fileName.c_str());
}

int32_t ConfigHandle::eraseKey(const std::string &key) {
    return api_.context_erase_key(context_, key.c_str());
}

std::string ConfigHandle::systemConfigFilePath() const {
    const char *path = nullptr;
    check(api_.context_get_system_config_file_path(context_, &path));
    // check has thrown on failure, so a null path is not read here. The caller gets its own copy
    // of the text.
    return path;
}

std::string ConfigHandle::utf8Value(const std::string &key) const {
    const char *value = nullptr;
    check(api_.context_get_utf8_value(context_, key.c_str(), &value));
    return value;
}

int32_t ConfigHandle::integerValue(const std::string &key) const {
    int32_t value = 0;
    check(api_.context_get_integer_value(context_, key.c_str(), &value));
    return value;
}

bool ConfigHandle::tryUtf8Value(const std::string &key, std::string &value) const {
    const char *text = nullptr;
    if (api_.context_get_utf8_value(context_, key.c_str(), &text) != 0)
        return false;
    // Written only on success, so what the caller put in value survives a missing key.
    value = text;
    return true;
}

bool ConfigHandle::tryBooleanValue(const std::string &key, bool &value) const {
    int32_t flag = 0;
    if (api_.context_get_boolean_value(context_, key.c_str(), &flag) != 0)
        return false;
    value = flag != 0;
    return true;
}

bool ConfigHandle::isEmpty() const {
    int32_t empty = 0;
    check(api_.context_is_empty(context_, &empty));
    return empty != 0;
}

bool ConfigHandle::isEqual(const ConfigHandle &other) const {
    int32_t equal = 0;
    check(api_.context_is_equal(context_, other.context_, &equal));
    return equal != 0;
}

std::vector<int32_t> ConfigHandle::lastImportErrors() const {
    const int32_t *first = nullptr;
    int32_t count = 0;
    // A failed call and a null array both give an empty list, so an empty list alone does not
    // prove that the import succeeded.
    if (api_.context_get_last_import_errors(context_, &first, &count) != 0 || first == nullptr)
        return {};
    return std::vector<int32_t>(first, first + count);
}

} // namespace settings
