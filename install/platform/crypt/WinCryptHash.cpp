// Digests of the CryptoAPI over OpenSSL's EVP: verification contexts and SHA-1 / SHA-256 hashes.
#include "WinCrypt.h"
#include "WinError.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Provider {
    DWORD type;
};

struct Hash {
    ALG_ID algorithm;
    EVP_MD_CTX *context;
    bool finished = false;
    unsigned char value[EVP_MAX_MD_SIZE] = {};
    unsigned int valueSize = 0;
};

// Handles are the addresses of live objects, registered here so that a stale or foreign value is
// refused instead of being dereferenced.
std::mutex registryLock;
std::unordered_map<uintptr_t, Provider *> providers;
std::unordered_map<uintptr_t, Hash *> hashes;

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

Provider *findProvider(HCRYPTPROV handle) {
    auto it = providers.find(handle);
    return it == providers.end() ? nullptr : it->second;
}

Hash *findHash(HCRYPTHASH handle) {
    auto it = hashes.find(handle);
    return it == hashes.end() ? nullptr : it->second;
}

const EVP_MD *digestOf(ALG_ID algorithm, DWORD providerType) {
    if (algorithm == CALG_SHA1)
        return EVP_sha1();
    if (algorithm == CALG_SHA_256 && providerType == PROV_RSA_AES)
        return EVP_sha256();
    return nullptr;
}

void finish(Hash &hash) {
    if (!hash.finished) {
        EVP_DigestFinal_ex(hash.context, hash.value, &hash.valueSize);
        hash.finished = true;
    }
}

BOOL copyOut(const void *data, DWORD size, BYTE *pbData, DWORD *pdwDataLen) {
    if (pbData == nullptr) {
        *pdwDataLen = size;
        return TRUE;
    }
    if (*pdwDataLen < size) {
        *pdwDataLen = size;
        return fail(ERROR_MORE_DATA);
    }
    std::memcpy(pbData, data, size);
    *pdwDataLen = size;
    return TRUE;
}

} // namespace

BOOL CryptAcquireContextA(HCRYPTPROV *phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags) {
    if (phProv == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *phProv = 0;
    if (dwProvType != PROV_RSA_FULL && dwProvType != PROV_RSA_AES)
        return fail(NTE_BAD_PROV_TYPE);
    if (dwFlags != CRYPT_VERIFYCONTEXT || (szContainer && *szContainer) || (szProvider && *szProvider))
        return fail(NTE_BAD_FLAGS);
    auto *provider = new Provider{dwProvType};
    std::lock_guard<std::mutex> guard(registryLock);
    providers[reinterpret_cast<uintptr_t>(provider)] = provider;
    *phProv = reinterpret_cast<uintptr_t>(provider);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (dwFlags != 0)
        return fail(NTE_BAD_FLAGS);
    std::lock_guard<std::mutex> guard(registryLock);
    Provider *provider = findProvider(hProv);
    if (provider == nullptr)
        return fail(NTE_BAD_UID);
    providers.erase(hProv);
    delete provider;
    return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH *phHash) {
    if (phHash == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *phHash = 0;
    std::lock_guard<std::mutex> guard(registryLock);
    Provider *provider = findProvider(hProv);
    if (provider == nullptr)
        return fail(NTE_BAD_UID);
    if (hKey != 0 || dwFlags != 0)
        return fail(NTE_BAD_FLAGS);
    const EVP_MD *digest = digestOf(Algid, provider->type);
    if (digest == nullptr)
        return fail(NTE_BAD_ALGID);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, digest, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    auto *hash = new Hash{Algid, context};
    hashes[reinterpret_cast<uintptr_t>(hash)] = hash;
    *phHash = reinterpret_cast<uintptr_t>(hash);
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE *pbData, DWORD dwDataLen, DWORD dwFlags) {
    std::lock_guard<std::mutex> guard(registryLock);
    Hash *hash = findHash(hHash);
    if (hash == nullptr)
        return fail(NTE_BAD_HASH);
    if (dwFlags != 0)
        return fail(NTE_BAD_FLAGS);
    if (hash->finished)
        return fail(NTE_BAD_HASH_STATE);
    if (dwDataLen > 0 && pbData == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    if (dwDataLen > 0 && EVP_DigestUpdate(hash->context, pbData, dwDataLen) != 1)
        return fail(NTE_BAD_HASH);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE *pbData, DWORD *pdwDataLen, DWORD dwFlags) {
    if (pdwDataLen == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(registryLock);
    Hash *hash = findHash(hHash);
    if (hash == nullptr)
        return fail(NTE_BAD_HASH);
    if (dwFlags != 0)
        return fail(NTE_BAD_FLAGS);
    const DWORD size = static_cast<DWORD>(EVP_MD_CTX_get_size(hash->context));
    switch (dwParam) {
    case HP_ALGID:
        return copyOut(&hash->algorithm, sizeof(ALG_ID), pbData, pdwDataLen);
    case HP_HASHSIZE:
        return copyOut(&size, sizeof(DWORD), pbData, pdwDataLen);
    case HP_HASHVAL:
        if (pbData == nullptr || *pdwDataLen < size) {
            // Only the size is told: the hash stays open for more data.
            *pdwDataLen = size;
            return pbData == nullptr ? TRUE : fail(ERROR_MORE_DATA);
        }
        finish(*hash);
        return copyOut(hash->value, hash->valueSize, pbData, pdwDataLen);
    default:
        return fail(NTE_BAD_TYPE);
    }
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
    std::lock_guard<std::mutex> guard(registryLock);
    Hash *hash = findHash(hHash);
    if (hash == nullptr)
        return fail(NTE_BAD_HASH);
    hashes.erase(hHash);
    EVP_MD_CTX_free(hash->context);
    delete hash;
    return TRUE;
}
