// Single 32-bit values of the auto-update component's policy, read and written by descriptor in
// one of three registry places and one of three encodings.
#pragma once

#include "common/RegistryKey.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace au {

// location: 0 the policy key, 1 its "orvucheck" subkey (both local machine), 2 the policy key of
// the current user; all in the 32-bit view. encryptionType: 0 REG_DWORD, 1 REG_BINARY protected in
// the user's scope, 2 REG_SZ base64 of bytes protected in the machine's scope.
struct RegValueDescriptor {
    int location;
    const char *name;
    int encryptionType;
};

extern const RegValueDescriptor kFrequency;
extern const RegValueDescriptor kHour;
extern const RegValueDescriptor kMinute;
extern const RegValueDescriptor kNotifyDownload;
extern const RegValueDescriptor kNotifyInstall;

class RegData {
public:
    // mode 1: the layout of a component of version 2.8 or later; 0 or below: an older one, whose
    // values are plain REG_DWORD values directly in the policy key.
    explicit RegData(int mode);
    ~RegData();
    RegData(const RegData &) = delete;
    RegData &operator=(const RegData &) = delete;

    // Both log and throw on failure.
    int getValue(const RegValueDescriptor &descriptor);
    void setValue(const RegValueDescriptor &descriptor, int value);

    // The key of that location and access, opened (or created for writing) on first use and kept.
    RegistryKey &getKey(int location, bool forWrite);

private:
    int mode;
    std::unique_ptr<RegistryKey> keys[3][2];

    int effectiveType(const RegValueDescriptor &descriptor) const;
};

// Protects bytes with CryptProtectData, in the machine's scope or the user's.
std::vector<uint8_t> encrypt(const std::vector<uint8_t> &bytes, bool machineScope);
std::vector<uint8_t> decrypt(const std::vector<uint8_t> &bytes);
// Base64 text without line breaks, and back.
std::string binary2string(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> string2binary(const std::string &text);
std::string uint64ToString(uint64_t number);

} // namespace au
