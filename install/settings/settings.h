// The settings library's one entry point: a table of 32 plain functions over opaque handles. No
// exception passes through them; every operation with a result returns a code (0 success, 200
// internal failure, 300 null argument, 301 to 315 as in SettingsException.h).
#pragma once

#include <cstdint>

struct settings_context;
struct settings_validator;
struct settings_validator_builder;
struct settings_key_mapper;
struct settings_key_mapper_builder;

using settings_context_t = settings_context *;
using settings_validator_t = settings_validator *;
using settings_validator_builder_t = settings_validator_builder *;
using settings_key_mapper_t = settings_key_mapper *;
using settings_key_mapper_builder_t = settings_key_mapper_builder *;

// One allowed text of a fixed-value rule: flags bit 0 compares exactly (else ignoring ASCII case),
// bit 1 stores the record's text (else the incoming one).
struct settings_fixed_value {
    const char *text;
    int value;
    int flags;
};

// Called once per key by context_iterate_keys: (context, number of keys, index of this key, key
// valid during the call, user data).
using settings_key_callback = void (*)(settings_context_t, int, int, const char *, void *);

struct settings_api {
    settings_context_t (*context_create)();
    void (*context_free)(settings_context_t context);
    int32_t (*context_get_system_config_file_path)(settings_context_t context, const char **path);
    int32_t (*context_import_from_file)(settings_context_t context, const char *fileName,
                                        settings_validator_t validator, settings_key_mapper_t keyMapper,
                                        int strict, int allowKeysWithoutValue);
    int32_t (*context_import_from_string)(settings_context_t context, const char *text,
                                          settings_validator_t validator, settings_key_mapper_t keyMapper,
                                          int strict, int allowKeysWithoutValue);
    int32_t (*context_import_from_context)(settings_context_t context, settings_context_t source);
    int32_t (*context_get_last_import_errors)(settings_context_t context, const int32_t **first,
                                              int32_t *count);
    int32_t (*context_export_to_file)(settings_context_t context, const char *fileName);
    int32_t (*context_is_empty)(settings_context_t context, int32_t *empty);
    int32_t (*context_is_equal)(settings_context_t context, settings_context_t other, int32_t *equal);
    int32_t (*context_iterate_keys)(settings_context_t context, settings_key_callback callback,
                                    void *userData);
    int32_t (*context_get_utf8_value)(settings_context_t context, const char *key, const char **value);
    int32_t (*context_get_boolean_value)(settings_context_t context, const char *key, int32_t *value);
    int32_t (*context_get_integer_value)(settings_context_t context, const char *key, int32_t *value);
    int32_t (*context_get_double_value)(settings_context_t context, const char *key, double *value);
    int32_t (*context_erase_key)(settings_context_t context, const char *key);
    void (*validator_free)(settings_validator_t validator);
    settings_validator_builder_t (*validator_builder_create)();
    void (*validator_builder_free)(settings_validator_builder_t builder);
    int32_t (*validator_builder_create_validator)(settings_validator_builder_t builder,
                                                  settings_validator_t *validator);
    int32_t (*validator_builder_set_utf8_validator)(settings_validator_builder_t builder, const char *key);
    int32_t (*validator_builder_set_integer_validator)(settings_validator_builder_t builder, const char *key);
    int32_t (*validator_builder_set_boolean_validator)(settings_validator_builder_t builder, const char *key);
    int32_t (*validator_builder_set_double_validator)(settings_validator_builder_t builder, const char *key);
    int32_t (*validator_builder_allow_unknown_keys)(settings_validator_builder_t builder, int allow);
    int32_t (*validator_builder_set_fixed_value_validator)(settings_validator_builder_t builder,
                                                           const char *key,
                                                           const settings_fixed_value *values, int count);
    int32_t (*validator_builder_set_dirname_validator)(settings_validator_builder_t builder, const char *key,
                                                       int acceptAny);
    void (*key_mapper_free)(settings_key_mapper_t keyMapper);
    settings_key_mapper_builder_t (*key_mapper_builder_create)();
    void (*key_mapper_builder_free)(settings_key_mapper_builder_t builder);
    int32_t (*key_mapper_builder_create_key_mapper)(settings_key_mapper_builder_t builder,
                                                    settings_key_mapper_t *keyMapper);
    int32_t (*key_mapper_builder_map)(settings_key_mapper_builder_t builder, const char *from, const char *to,
                                      int exact);
};

// Copies the table into *api; a null pointer is ignored.
void settings_get_api(settings_api *api);
