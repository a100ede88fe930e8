/*
 * Puts a table of plain functions in front of the library's C++ objects. A handle is the address
 * of such an object, owned by the caller until the matching free function gets it. The functions
 * test their required pointers, cast the handles back and run work that may raise inside a guard
 * that turns exceptions into codes. An import sends a file or text through a parser, with an
 * optional validator and key mapper, and merges the outcome into the context's configuration,
 * which the getters and the export then read. Builders are filled first and then asked for the
 * validator or key mapper.
 */
#include "settings/settings.h"

#include "settings/Config.h"
#include "settings/ConfigExport.h"
#include "settings/ConfigValidator.h"
#include "settings/FileName.h"
#include "settings/KeyMapper.h"
#include "settings/PlainTextFileConfigParser.h"
#include "settings/SettingsException.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace settings_impl {

namespace {

// One configuration with the path of the system-wide settings file and the faulty lines of the
// last import. The parser reports each faulty line here.
class Context : public IParserErrorListener {
public:
    // The system-wide path is looked up once here and stays the same for the context's life. If
    // either call raises, contextCreate gives null.
    Context() : config_(createConfig()), systemFilePath_(systemSettingsFilePath()) {}

    // The line index is stored before the throw, so it outlasts the exception: a fault on the
    // third line leaves 2 in errors_. If the parser lets the exception pass, import ends before
    // its merge and guarded gives 313; if the parser catches it, the last line of import gives the
    // same code. The cast holds only for parsers that report a PlainTextFileConfigParser::Cursor.
    void onError(const IParserCursor &cursor, const std::string &message) override {
        errors_.push_back(static_cast<const PlainTextFileConfigParser::Cursor &>(cursor).line);
        std::fprintf(stderr, "Error reading config file: %s\n", message.c_str());
        std::fflush(stderr);
        throw settings::Exception(kFaultyLines);
    }

    // Runs the parser over the input and merges what it yields; 313 when a line was faulty.
    int32_t import(IConfigParser &parser, const ConfigValidator *validator, const KeyMapper *keyMapper,
                   bool strict, bool allowKeysWithoutValue) {
        // The parser keeps these as raw pointers, so the context, validator and key mapper must
        // live until parse returns. A null validator or key mapper is handed on as it is.
        parser.setErrorListener(this);
        parser.setValidator(validator);
        parser.setKeyMapper(keyMapper);
        parser.setStrict(strict);
        parser.setAllowKeysWithoutValue(allowKeysWithoutValue);
        // Emptied before parsing so that the result below judges this import alone.
        errors_.clear();
        const std::unique_ptr<IConfig> imported = parser.parse();
        // Null means a strict parse met faulty lines, and the configuration then stays as it was.
        // A parse that is not strict can yield a configuration although lines were faulty; it is
        // merged and the result is still 313.
        if (imported != nullptr)
            merge(*imported);
        return errors_.empty() ? kSuccess : kFaultyLines;
    }

    // The new configuration is complete before it replaces the old one, so an exception leaves the
    // context unchanged, and merging a context with itself reads an object that still exists. The
    // old configuration is destroyed afterwards, along with the texts it holds.
    void merge(const IConfig &other) { config_ = mergeConfigs(*config_, other); }
    void erase(const std::string &key) { config_ = eraseKeys(*config_, {key}); }

    const IConfig &config() const { return *config_; }
    const std::string &systemFilePath() const { return systemFilePath_; }
    const std::vector<int32_t> &errors() const { return errors_; }

private:
    std::unique_ptr<IConfig> config_;
    std::string systemFilePath_;
    // 0-based line indexes, in the order reported. Merging another context or erasing a key leaves
    // them alone.
    std::vector<int32_t> errors_;
};

// The handle structs are declared but have no members to reach; a handle is good only for casting
// back to the type it was created from. This and the casts below do no checking, so a handle of
// the wrong kind goes unnoticed.
Context *contextOf(settings_context_t handle) {
    return reinterpret_cast<Context *>(handle);
}
const ConfigValidator *validatorOf(settings_validator_t handle) {
    return reinterpret_cast<const ConfigValidator *>(handle);
}
ValidatorBuilder *validatorBuilderOf(settings_validator_builder_t handle) {
    return reinterpret_cast<ValidatorBuilder *>(handle);
}
const KeyMapper *keyMapperOf(settings_key_mapper_t handle) {
    return reinterpret_cast<const KeyMapper *>(handle);
}
KeyMapperBuilder *keyMapperBuilderOf(settings_key_mapper_builder_t handle) {
    return reinterpret_cast<KeyMapperBuilder *>(handle);
}

// The fold stops at the first null. Pointers of different types can be mixed, incomplete handle
// types included, because they are only compared.
template <typename... Pointers> bool anyNull(const Pointers *...pointers) {
    return ((pointers == nullptr) || ...);
}

// The result of the work: 0, the code of a settings::Exception, or 200 for any other exception.
template <typename Work> int32_t guarded(Work work) {
    // A coded error such as 304 comes out unchanged, while a std::bad_alloc from copying a string
    // becomes 200. Conversions from char pointers to strings therefore belong inside the work, not
    // before it.
    try {
        work();
        return kSuccess;
    } catch (const settings::Exception &e) {
        return e.code();
    } catch (...) {
        return kInternalError;
    }
}

// Creating functions have no result code to give, so a null handle is their one sign of failure.
template <typename Result, typename Make> Result *createGuarded(Make make) {
    try {
        return reinterpret_cast<Result *>(make());
    } catch (...) {
        return nullptr;
    }
}

settings_context_t contextCreate() {
    return createGuarded<settings_context>([] { return new Context(); });
}

void contextFree(settings_context_t context) {
    delete contextOf(context);
}

// The text belongs to the context and is never changed after creation, so the pointer holds until
// contextFree.
int32_t contextGetSystemConfigFilePath(settings_context_t context, const char **path) {
    if (anyNull(context, path))
        return kNullArgument;
    *path = contextOf(context)->systemFilePath().c_str();
    return kSuccess;
}

int32_t contextImportFromFile(settings_context_t context, const char *fileName,
                              settings_validator_t validator, settings_key_mapper_t keyMapper, int strict,
                              int allowKeysWithoutValue) {
    if (anyNull(context, fileName))
        return kNullArgument;
    // Two codes can arise: one from an exception and one returned by import. With a file that
    // cannot be opened, code is 304 and wins; with a parse that finishes despite a faulty line,
    // code is 0 and result carries 313.
    int32_t result = kSuccess;
    const int32_t code = guarded([&] {
        // The parser expects a canonical name. Making it can raise, so it happens inside the
        // guard.
        const FileName name = FileName(fileName).canonical();
        PlainTextFileConfigParser parser(name);
        result = contextOf(context)->import(parser, validatorOf(validator), keyMapperOf(keyMapper),
                                            strict != 0, allowKeysWithoutValue != 0);
    });
    return code != kSuccess ? code : result;
}

int32_t contextImportFromString(settings_context_t context, const char *text, settings_validator_t validator,
                                settings_key_mapper_t keyMapper, int strict, int allowKeysWithoutValue) {
    if (anyNull(context, text))
        return kNullArgument;
    int32_t result = kSuccess;
    const int32_t code = guarded([&] {
        // The braces matter: with parentheses the line would declare a function taking a string.
        // The explicit std::string selects the constructor for text rather than the one for a file
        // name.
        PlainTextFileConfigParser parser{std::string(text)};
        result = contextOf(context)->import(parser, validatorOf(validator), keyMapperOf(keyMapper),
                                            strict != 0, allowKeysWithoutValue != 0);
    });
    return code != kSuccess ? code : result;
}

int32_t contextImportFromContext(settings_context_t context, settings_context_t source) {
    if (anyNull(context, source))
        return kNullArgument;
    // The source is only read, and its list of import errors is not carried over.
    return guarded([&] { contextOf(context)->merge(contextOf(source)->config()); });
}

int32_t contextGetLastImportErrors(settings_context_t context, const int32_t **first, int32_t *count) {
    if (anyNull(context, first, count))
        return kNullArgument;
    // The array is the context's own, not a copy. It holds until the next import into this context
    // or contextFree, so a caller that needs it longer must copy it. Without errors the caller
    // gets null and a count of 0.
    const std::vector<int32_t> &errors = contextOf(context)->errors();
    *first = errors.empty() ? nullptr : errors.data();
    *count = static_cast<int32_t>(errors.size());
    return kSuccess;
}

int32_t contextExportToFile(settings_context_t context, const char *fileName) {
    if (anyNull(context, fileName))
        return kNullArgument;
    return guarded([&] { exportConfig(contextOf(context)->config(), FileName(fileName).canonical()); });
}

int32_t contextIsEmpty(settings_context_t context, int32_t *empty) {
    if (anyNull(context, empty))
        return kNullArgument;
    // The output is assigned only after the lookup has succeeded, so an error code leaves the
    // caller's variable untouched. The value getters below work the same way.
    return guarded([&] { *empty = contextOf(context)->config().getKeys().empty() ? 1 : 0; });
}

int32_t contextIsEqual(settings_context_t context, settings_context_t other, int32_t *equal) {
    if (anyNull(context, other, equal))
        return kNullArgument;
    return guarded(
        [&] { *equal = configsEqual(contextOf(context)->config(), contextOf(other)->config()) ? 1 : 0; });
}

int32_t contextIterateKeys(settings_context_t context, settings_key_callback callback, void *userData) {
    if (context == nullptr || callback == nullptr)
        return kNullArgument;
    return guarded([&] {
        // A private copy: the callback may change the context while the iteration runs.
        std::vector<std::string> keys;
        // Copying into strings also gives each key the terminating zero that a string_view does
        // not promise and the callback's char pointer needs.
        for (std::string_view key : contextOf(context)->config().getKeys())
            keys.emplace_back(key);
        const int count = static_cast<int>(keys.size());
        // The count is fixed at the start: three keys give the calls (3, 0), (3, 1) and (3, 2),
        // even if the callback erases a key not yet visited. An exception from the callback ends
        // the loop and becomes a code.
        for (int i = 0; i < count; ++i)
            callback(context, count, i, keys[i].c_str(), userData);
    });
}

int32_t contextGetUtf8Value(settings_context_t context, const char *key, const char **value) {
    if (anyNull(context, key, value))
        return kNullArgument;
    // No copy is made for the caller. An import, merge or erase replaces the configuration, so the
    // text must be copied before the context is changed or freed.
    return guarded([&] { *value = contextOf(context)->config().getUtf8(key).c_str(); });
}

int32_t contextGetBooleanValue(settings_context_t context, const char *key, int32_t *value) {
    if (anyNull(context, key, value))
        return kNullArgument;
    return guarded([&] {
        // The condition groups as (no value or true) ? 1 : 0, and the test for a value comes first
        // so that getBoolean is not asked about a key that has none.
        const IConfig &config = contextOf(context)->config();
        // A key given without a value is a switch that is on.
        *value = !config.hasValue(key) || config.getBoolean(key) ? 1 : 0;
    });
}

int32_t contextGetIntegerValue(settings_context_t context, const char *key, int32_t *value) {
    if (anyNull(context, key, value))
        return kNullArgument;
    return guarded([&] { *value = contextOf(context)->config().getInteger(key); });
}

int32_t contextGetDoubleValue(settings_context_t context, const char *key, double *value) {
    if (anyNull(context, key, value))
        return kNullArgument;
    return guarded([&] { *value = contextOf(context)->config().getDouble(key); });
}

int32_t contextEraseKey(settings_context_t context, const char *key) {
    if (anyNull(context, key))
        return kNullArgument;
    // Builds a new configuration without the key, so text pointers obtained earlier must not be
    // used afterwards.
    return guarded([&] { contextOf(context)->erase(key); });
}

void validatorFree(settings_validator_t validator) {
    // Deleting through a pointer to const is allowed, and a null handle does nothing.
    delete validatorOf(validator);
}

settings_validator_builder_t validatorBuilderCreate() {
    return createGuarded<settings_validator_builder>([] { return new ValidatorBuilder(); });
}

void validatorBuilderFree(settings_validator_builder_t builder) {
    delete validatorBuilderOf(builder);
}

int32_t validatorBuilderCreateValidator(settings_validator_builder_t builder,
                                        settings_validator_t *validator) {
    if (anyNull(builder, validator))
        return kNullArgument;
    // release passes ownership to the caller, who must end it with validatorFree; the builder
    // remains the caller's too and needs its own free call. If creation raises, nothing is handed
    // over and the output stays as it was.
    return guarded([&] {
        *validator =
            reinterpret_cast<settings_validator_t>(validatorBuilderOf(builder)->createValidator().release());
    });
}

// The builder method is a template argument, not a parameter, so each instantiation is an ordinary
// function with the signature its table slot requires.
template <void (ValidatorBuilder::*Rule)(const std::string &)>
int32_t validatorBuilderSetType(settings_validator_builder_t builder, const char *key) {
    if (anyNull(builder, key))
        return kNullArgument;
    return guarded([&] { (validatorBuilderOf(builder)->*Rule)(key); });
}

int32_t validatorBuilderAllowUnknownKeys(settings_validator_builder_t builder, int allow) {
    if (builder == nullptr)
        return kNullArgument;
    // Runs outside guarded, so this builder method must not raise.
    validatorBuilderOf(builder)->allowUnknownKeys(allow != 0);
    return kSuccess;
}

int32_t validatorBuilderSetFixedValueValidator(settings_validator_builder_t builder, const char *key,
                                               const settings_fixed_value *values, int count) {
    // A null array is accepted when count is zero or negative, since the loop then reads nothing.
    if (anyNull(builder, key) || (values == nullptr && count > 0))
        return kNullArgument;
    return guarded([&] {
        std::vector<FixedValue> records;
        for (int i = 0; i < count; ++i) {
            // Raised inside the guard, so the caller gets 300. The rule is set only after the
            // whole array has been read: a null text in the second record leaves the builder
            // unchanged, although the first was fine.
            if (values[i].text == nullptr)
                throw settings::Exception(kNullArgument);
            records.push_back({values[i].text, values[i].value, values[i].flags});
        }
        // An empty list sets no rule for the key and still reports success.
        if (!records.empty())
            validatorBuilderOf(builder)->setFixedValueValidator(key, records);
    });
}

// Has its own function because the extra argument does not fit validatorBuilderSetType.
int32_t validatorBuilderSetDirnameValidator(settings_validator_builder_t builder, const char *key,
                                            int acceptAny) {
    if (anyNull(builder, key))
        return kNullArgument;
    return guarded([&] { validatorBuilderOf(builder)->setDirnameValidator(key, acceptAny != 0); });
}

void keyMapperFree(settings_key_mapper_t keyMapper) {
    delete keyMapperOf(keyMapper);
}

settings_key_mapper_builder_t keyMapperBuilderCreate() {
    return createGuarded<settings_key_mapper_builder>([] { return new KeyMapperBuilder(); });
}

void keyMapperBuilderFree(settings_key_mapper_builder_t builder) {
    delete keyMapperBuilderOf(builder);
}

int32_t keyMapperBuilderCreateKeyMapper(settings_key_mapper_builder_t builder,
                                        settings_key_mapper_t *keyMapper) {
    if (anyNull(builder, keyMapper))
        return kNullArgument;
    // The key mapper is a separate object that the caller frees with keyMapperFree; the builder is
    // not consumed. If the constructor raises, the output keeps its old value.
    return guarded([&] {
        *keyMapper = reinterpret_cast<settings_key_mapper_t>(new KeyMapper(*keyMapperBuilderOf(builder)));
    });
}

int32_t keyMapperBuilderMap(settings_key_mapper_builder_t builder, const char *from, const char *to,
                            int exact) {
    if (anyNull(builder, from, to))
        return kNullArgument;
    return guarded([&] { keyMapperBuilderOf(builder)->map(from, to, exact != 0); });
}

} // namespace

} // namespace settings_impl

void settings_get_api(settings_api *api) {
    using namespace settings_impl;
    if (api == nullptr)
        return;
    // Every slot starts as null, so a function added to settings_api but not assigned here would
    // crash its first caller. The finished table is copied whole, without any size check, so
    // caller and library must be built with the same struct layout.
    settings_api table{};
    table.context_create = contextCreate;
    table.context_free = contextFree;
    table.context_get_system_config_file_path = contextGetSystemConfigFilePath;
    table.context_import_from_file = contextImportFromFile;
    table.context_import_from_string = contextImportFromString;
    table.context_import_from_context = contextImportFromContext;
    table.context_get_last_import_errors = contextGetLastImportErrors;
    table.context_export_to_file = contextExportToFile;
    table.context_is_empty = contextIsEmpty;
    table.context_is_equal = contextIsEqual;
    table.context_iterate_keys = contextIterateKeys;
    table.context_get_utf8_value = contextGetUtf8Value;
    table.context_get_boolean_value = contextGetBooleanValue;
    table.context_get_integer_value = contextGetIntegerValue;
    table.context_get_double_value = contextGetDoubleValue;
    table.context_erase_key = contextEraseKey;
    table.validator_free = validatorFree;
    table.validator_builder_create = validatorBuilderCreate;
    table.validator_builder_free = validatorBuilderFree;
    table.validator_builder_create_validator = validatorBuilderCreateValidator;
    // The slots for UTF-8, integer, boolean and double rules share one template body; a new rule
    // that takes just a key needs only another line like this and its slot.
    table.validator_builder_set_utf8_validator = validatorBuilderSetType<&ValidatorBuilder::setUtf8Validator>;
    table.validator_builder_set_integer_validator =
        validatorBuilderSetType<&ValidatorBuilder::setIntegerValidator>;
    table.validator_builder_set_boolean_validator =
        validatorBuilderSetType<&ValidatorBuilder::setBooleanValidator>;
    table.validator_builder_set_double_validator =
        validatorBuilderSetType<&ValidatorBuilder::setDoubleValidator>;
    table.validator_builder_allow_unknown_keys = validatorBuilderAllowUnknownKeys;
    table.validator_builder_set_fixed_value_validator = validatorBuilderSetFixedValueValidator;
    table.validator_builder_set_dirname_validator = validatorBuilderSetDirnameValidator;
    table.key_mapper_free = keyMapperFree;
    table.key_mapper_builder_create = keyMapperBuilderCreate;
    table.key_mapper_builder_free = keyMapperBuilderFree;
    table.key_mapper_builder_create_key_mapper = keyMapperBuilderCreateKeyMapper;
    table.key_mapper_builder_map = keyMapperBuilderMap;
    *api = table;
}
