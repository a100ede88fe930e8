/*
 * Computes and compares file digests through the CryptoAPI and finds the user's two-letter
 * country. verifyCheckSum builds on getCheckSum, which streams the file through a hash and writes
 * the result as hexadecimal text. GetCountry prefers the stored policy value and asks the lookup
 * service only without one, then stores the answer, so later calls need no request until
 * ClearCountry deletes it. Failures are turned into return values here instead of being passed on
 * as exceptions from the connection.
 */
#include "wrapper/UpdateUtils.h"

#include "common/AllUtils.h"
#include "common/HandleGuards.h"
#include "common/Logger.h"
#include "common/NetUtils.h"
#include "common/WpxError.h"
#include "common/tstrings.h"
#include "wrapper/UpdateConf.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

const char *textOrNull(const char *text) {
    return text ? text : "(null)";
}

// "<what> failed with system error <code> (<text>)" for the last error, at ERROR.
void logDigestFailure(const std::string &what) {
    // Read before the formatting and logging below, which may call system functions that replace
    // the last error.
    const DWORD code = GetLastError();
    WPX_LOG(Logger::ERROR_LEVEL, "getCheckSum",
            tstrings::format("%s failed with %s", what.c_str(), formatSystemError(code).c_str()));
}

// The provider context and the hash, released in reverse order of acquisition.
class DigestSession {
public:
    // The hash belongs to the provider context and has to go first. Handles still at zero are
    // skipped, so getCheckSum can return after any step of its setup.
    ~DigestSession() {
        if (hash)
            CryptDestroyHash(hash);
        if (provider)
            CryptReleaseContext(provider, 0);
    }
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
};

// Large reads: the digest of a package runs at the hash's pace, not at the pace of the calls.
const size_t kReadSize = 1 << 20;

} // namespace

int getCheckSum(const char *filePath, char *hexOut, unsigned hexOutSize, ALG_ID algorithm,
                unsigned digestLength) {
    // Two digits per byte and the terminating zero.
    if (hexOut == nullptr || 2ull * digestLength >= hexOutSize || digestLength == 0)
        return 0;
    // Sharing only for reading keeps other processes from opening the file for writing while it is
    // being hashed.
    OwnedHandle file(CreateFileA(filePath ? filePath : "", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || file.get() == nullptr) {
        logDigestFailure(tstrings::format("Error opening file \"%s\"", textOrNull(filePath)));
        return 0;
    }
    DigestSession session;
    // The older PROV_RSA_FULL type is enough for SHA-1; SHA-256 needs PROV_RSA_AES.
    // CRYPT_VERIFYCONTEXT asks for no stored key container, as hashing uses no keys.
    const DWORD providerType = algorithm == CALG_SHA1 ? PROV_RSA_FULL : PROV_RSA_AES;
    if (!CryptAcquireContextA(&session.provider, nullptr, nullptr, providerType, CRYPT_VERIFYCONTEXT)) {
        logDigestFailure("CryptAcquireContext");
        return 0;
    }
    if (!CryptCreateHash(session.provider, algorithm, 0, 0, &session.hash)) {
        logDigestFailure("CryptCreateHash");
        return 0;
    }
    // On the heap because one mebibyte is as much as the usual default stack of a thread.
    std::unique_ptr<BYTE[]> piece(new BYTE[kReadSize]);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.get(), kReadSize, &read, nullptr)) {
            logDigestFailure(tstrings::format("Error reading file \"%s\"", textOrNull(filePath)));
            return 0;
        }
        // A successful read of zero bytes is the end of the file. An empty file ends here at once
        // and yields the digest of no data.
        if (read == 0)
            break;
        if (!CryptHashData(session.hash, piece.get(), read, 0)) {
            logDigestFailure("CryptHashData");
            return 0;
        }
    }
    BYTE digest[64];
    // On input the room offered, on output the number of bytes delivered. A hash longer than
    // digestLength makes the call fail, so a digest is not silently shortened.
    DWORD length = digestLength;
    if (digestLength > sizeof(digest) || !CryptGetHashParam(session.hash, HP_HASHVAL, digest, &length, 0)) {
        logDigestFailure("CryptGetHashParam");
        return 0;
    }
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < digestLength; ++i) {
        // A shorter digest than asked for leaves zero bytes, as the buffer started.
        const BYTE byte = i < length ? digest[i] : 0;
        // High half first: the byte 0xA7 becomes "a7".
        hexOut[2 * i] = digits[byte >> 4];
        hexOut[2 * i + 1] = digits[byte & 15];
    }
    // The check at the start made hexOutSize larger than 2 * digestLength, so this index is inside
    // the buffer.
    hexOut[2 * digestLength] = '\0';
    return 1;
}

int verifyCheckSum(const char *filePath, const char *expectedHex, ALG_ID algorithm, unsigned digestLength) {
    // Room for 64 digits and the zero, which is exactly a 32-byte digest. For 33 bytes getCheckSum
    // finds 66 >= 65 and refuses.
    char actual[65] = {};
    if (!getCheckSum(filePath, actual, sizeof(actual), algorithm, digestLength))
        return 0;
    // The terminating zero takes part, so an expected text of another length never matches.
    if (expectedHex != nullptr && std::strncmp(actual, expectedHex, 2 * digestLength + 1) == 0)
        return 1;
    WPX_LOG(Logger::ERROR_LEVEL, "verifyCheckSum",
            tstrings::format("Checksum verification for \"%s\" file failed: expected=[%s]; actual=[%s]; "
                             "algorithm=%d.",
                             textOrNull(filePath), textOrNull(expectedHex), actual,
                             static_cast<int>(algorithm)));
    return 0;
}

int CheckFileIntegrity(const char *filePath, const char *source) {
    WPX_LOG(Logger::WARNING_LEVEL, "CheckFileIntegrity",
            tstrings::format("Not verifying integrity of \"%s\" file from \"%s\".", textOrNull(filePath),
                             textOrNull(source)));
    return 0;
}

int GetCountry(const char *lookupUrl, char *countryOut) {
    if (countryOut == nullptr)
        return 0;
    // Set first, so that each later failure leaves a terminated "YY" for the caller.
    std::strcpy(countryOut, "YY");
    if (lookupUrl == nullptr || *lookupUrl == '\0' || !isTrustedUrl(lookupUrl))
        return 0;
    char stored[3] = {};
    DWORD size = sizeof(stored);
    // A stored country settles the matter without a network request.
    if (ReadPolicyValue(nullptr, "Country", stored, &size)) {
        std::memcpy(countryOut, stored, sizeof(stored));
        countryOut[2] = '\0';
        return 1;
    }
    try {
        HttpConnection connection(lookupUrl);
        // HEAD is enough, since the answer comes in a response header.
        connection.setUserAgent("orvucheck").allowHttp().setMethod(HttpConnection::HEAD).setInteractive(true);
        HttpConnection::Response response = connection.connect(true);
        const std::string value = response.getCustomHeaderValue("COUNTRY", "");
        // A missing header arrives as the empty default and fails this test too. The exception is
        // caught below, and countryOut still holds "YY" because it is written only after the
        // check.
        if (value.size() != 2)
            throw WpxError<std::runtime_error>(std::runtime_error("Invalid country value : '" + value + "'"),
                                               WPX_SOURCE_LOCATION("GetCountry"));
        countryOut[0] = value[0];
        countryOut[1] = value[1];
        countryOut[2] = '\0';
        // A failed write does not spoil the answer: the result is still 1, and the next call asks
        // the service again.
        if (WritePolicyValue(nullptr, "Country", value.c_str()))
            WPX_LOG(Logger::INFO_LEVEL, "GetCountry", "Save Country Code " + value + " after GetCountry()");
        return 1;
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("GetCountry"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("GetCountry"));
    }
    return 0;
}

int ClearCountry() {
    // The null value asks for deletion; after it GetCountry has to use the lookup service again.
    if (!WritePolicyValue(nullptr, "Country", nullptr))
        return 0;
    WPX_LOG(Logger::INFO_LEVEL, "ClearCountry", "Country Code deleted");
    return 1;
}
