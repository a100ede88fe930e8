/*
 * Stores single 32-bit settings in the registry and reads them back, as a plain DWORD, a protected
 * binary value or protected Base64 text. Reading and writing both let the mode settle where a
 * descriptor points and which form applies, then run the same conversions in opposite directions.
 * Opened keys stay cached in the object, so later calls reuse them. Errors travel as exceptions,
 * which the getter and setter log before passing them on.
 */
#include "config/au/RegData.h"
#include "common/Logger.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace au {

const RegValueDescriptor kFrequency{1, "Frequency", 2};
const RegValueDescriptor kHour{1, "UpdateSchedule", 2};
const RegValueDescriptor kMinute{1, "UpdateMin", 2};
const RegValueDescriptor kNotifyDownload{1, "NotifyDownload", 0};
const RegValueDescriptor kNotifyInstall{1, "NotifyInstall", 0};

namespace {

const char *const kPolicyPath = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy";
const char *const kCheckPath = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy\\orvucheck";

// Call it directly after the failed API call, because the thread's last-error value may be
// overwritten by a later one.
[[noreturn]] void failWithCode(const char *what) {
    throw std::runtime_error(std::string(what) + ", sysError=" + uint64ToString(GetLastError()));
}

// Copies an output blob of the protection calls and releases it.
std::vector<uint8_t> takeBlob(DATA_BLOB &blob) {
    std::vector<uint8_t> bytes(blob.pbData, blob.pbData + blob.cbData);
    // The protection calls allocate their output with LocalAlloc, so LocalFree is the matching
    // release, and the copy has to come first.
    LocalFree(blob.pbData);
    return bytes;
}

// Lowest byte first: 300 (0x12C) becomes 2C 01 00 00.
std::vector<uint8_t> valueBytes(int value) {
    const uint32_t word = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

int valueOf(const std::vector<uint8_t> &bytes) {
    if (bytes.size() != 4)
        throw std::runtime_error("decrypted data has wrong size");
    // Widening to uint32_t before the shift keeps a top byte of 0x80 or more from shifting into
    // the sign bit of an int.
    return static_cast<int>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

// A 64-bit number has at most 20 digits, so the buffer cannot truncate it.
std::string uint64ToString(uint64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, number);
    return text;
}

// Machine scope lets any account on this computer decrypt the result; otherwise only the current
// user can. Forbidding UI makes the call fail instead of prompting.
std::vector<uint8_t> encrypt(const std::vector<uint8_t> &bytes, bool machineScope) {
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), const_cast<uint8_t *>(bytes.data())};
    DATA_BLOB out{0, nullptr};
    const DWORD flags = CRYPTPROTECT_UI_FORBIDDEN | (machineScope ? CRYPTPROTECT_LOCAL_MACHINE : 0);
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out))
        failWithCode("encryption failed");
    return takeBlob(out);
}

// Takes no scope argument because the protected data itself records the scope it was made with.
std::vector<uint8_t> decrypt(const std::vector<uint8_t> &bytes) {
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), const_cast<uint8_t *>(bytes.data())};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        failWithCode("decryption failed");
    return takeBlob(out);
}

std::string binary2string(const std::vector<uint8_t> &bytes) {
    if (bytes.empty())
        return "";
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &length))
        failWithCode("binary2string (phase1) failed");
    // The first call's length counts the terminating null and the second's does not, so the later
    // resize drops it: four bytes need 9, then leave 8 characters.
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(), &length))
        failWithCode("binary2string (phase2) failed");
    text.resize(length);
    return text;
}

std::vector<uint8_t> string2binary(const std::string &text) {
    if (text.empty())
        return {};
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(text.size());
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        failWithCode("string2binary (phase1) failed");
    std::vector<uint8_t> bytes(size);
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr,
                              nullptr))
        failWithCode("string2binary (phase2) failed");
    bytes.resize(size);
    return bytes;
}

RegData::RegData(int mode) : mode(mode) {}

RegData::~RegData() = default;

RegistryKey &RegData::getKey(int location, bool forWrite) {
    // This must precede the slot lookup, so that locations 0 and 1 share one cached key in these
    // modes.
    if (mode <= 0 && location == 1)
        location = 0;
    const RegistryKey *root = nullptr;
    const char *path = nullptr;
    switch (location) {
    case 0:
        root = &RegistryKey::HKLM_WOW64_32;
        path = kPolicyPath;
        break;
    case 1:
        root = &RegistryKey::HKLM_WOW64_32;
        path = kCheckPath;
        break;
    case 2:
        root = &RegistryKey::HKCU_WOW64_32;
        path = kPolicyPath;
        break;
    default:
        // Throwing here also keeps an unknown location from indexing the key table.
        throw std::logic_error("unknown reg location");
    }
    // Reading and writing have separate slots, so a writer is never handed a key opened for
    // reading. The object keeps ownership of the returned key.
    std::unique_ptr<RegistryKey> &slot = keys[location][forWrite ? 1 : 0];
    // A key that cannot be opened throws here and leaves the slot empty for the next call.
    if (!slot)
        slot = std::make_unique<RegistryKey>(*root, path, forWrite ? 1 : 0);
    return *slot;
}

// For example, location 1 with type 2 is a DWORD under kPolicyPath in mode 0, but Base64 text
// under kCheckPath in mode 1. A value written in one mode is therefore not found in the other.
int RegData::effectiveType(const RegValueDescriptor &descriptor) const {
    if (mode <= 0 && descriptor.encryptionType == 2)
        return 0;
    return descriptor.encryptionType;
}

int RegData::getValue(const RegValueDescriptor &descriptor) {
    try {
        RegistryKey &key = getKey(descriptor.location, false);
        switch (effectiveType(descriptor)) {
        case 0:
            return static_cast<int>(key.queryDword(descriptor.name));
        case 1:
            return valueOf(decrypt(key.queryBinary(descriptor.name)));
        case 2:
            return valueOf(decrypt(string2binary(key.queryString(descriptor.name))));
        default:
            throw std::logic_error("unknown encryptionType");
        }
    } catch (const std::exception &e) {
        WPX_LOG(Logger::ERROR_LEVEL, "au::RegData::getValue",
                std::string("getValue(DWORD) failed: ") + e.what());
        // The original exception goes on to au::Config, which answers it by writing and returning
        // a replacement value.
        throw;
    }
}

void RegData::setValue(const RegValueDescriptor &descriptor, int value) {
    try {
        RegistryKey &key = getKey(descriptor.location, true);
        switch (effectiveType(descriptor)) {
        case 0:
            key.setDword(descriptor.name, static_cast<DWORD>(value));
            break;
        case 1:
            key.setBinary(descriptor.name, encrypt(valueBytes(value), false));
            break;
        case 2:
            // Encryption and encoding finish before setString runs, so a failure in either leaves
            // the stored value as it was.
            key.setString(descriptor.name, binary2string(encrypt(valueBytes(value), true)));
            break;
        default:
            throw std::logic_error("unknown encryptionType");
        }
    } catch (const std::exception &e) {
        WPX_LOG(Logger::ERROR_LEVEL, "au::RegData::setValue",
                std::string("setValue(DWORD) failed: ") + e.what());
        throw;
    }
}

} // namespace au
