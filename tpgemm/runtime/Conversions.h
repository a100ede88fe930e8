// Conversions of option texts to the runtime's value types. Each returns the error message, or an
// empty optional when TEXT converted; the whole text must be one value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

std::optional<std::string> convertToInt64(const std::string &text, int64_t &value);
std::optional<std::string> convertToUint64(const std::string &text, uint64_t &value);
std::optional<std::string> convertToBool(const std::string &text, bool &value);

// The location text of an option's value in conversion errors.
std::string commandLineSettingLocation(const std::string &name);

// Converts TEXT, the value of option NAME, or throws RuntimeError located at the option's setting.
int64_t int64FromSetting(const std::string &name, const std::string &text);
