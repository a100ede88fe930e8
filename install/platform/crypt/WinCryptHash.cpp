// Digests of the CryptoAPI over OpenSSL's EVP: verification contexts and SHA-1 / SHA-256 hashes.
#include "WinCrypt.h"
#include "WinError.h"
#include "WinState.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>

// Contexts and hashes are the objects of the process's crypt handle table (wpx::Process), whose lock
// also guards them; a stale or foreign value is refused, never dereferenced.
struct wpx::CryptObject {
    virtual ~CryptObject() = default;
};

namespace {

struct Provider : wpx::CryptObject {
    explicit Provider(DWORD type) : type(type) {}
    DWORD type;
};

struct Hash : wpx::CryptObject {
    Hash(ALG_ID algorithm, EVP_MD_CTX *context) : algorithm(algorithm), context(context) {}
    ~Hash() override { EVP_MD_CTX_free(context); }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
    ALG_ID algorithm;
    EVP_MD_CTX *context;
    bool finished = false;
    unsigned char value[EVP_MAX_MD_SIZE] = {};
    unsigned int valueSize = 0;
};

// The object of a handle of type T; null for another kind or a value not open. Caller holds the
// crypt lock.
template <class T> T *findObject(ULONG_PTR handle) {
    auto *found = wpx::process().crypt.find(handle);
    return found == nullptr ? nullptr : dynamic_cast<T *>(found->get());
}

Provider *findProvider(HCRYPTPROV handle) {
    return findObject<Provider>(handle);
}

Hash *findHash(HCRYPTHASH handle) {
    return findObject<Hash>(handle);
}

std::mutex &cryptLock() {
    return wpx::process().cryptLock;
}

// Registers the object; 0 when no crypt handle value is free. Caller holds the crypt lock.
ULONG_PTR addObject(std::shared_ptr<wpx::CryptObject> object) {
    return wpx::process().crypt.add(std::move(object));
}

// Removes a handle of type T into `removed`, which the caller destroys after leaving the crypt lock;
// false when it is not one. Caller holds the crypt lock.
template <class T> bool removeObject(ULONG_PTR handle, std::shared_ptr<wpx::CryptObject> &removed) {
    return findObject<T>(handle) != nullptr && wpx::process().crypt.remove(handle, &removed);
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
        return wpx::failWith(ERROR_MORE_DATA);
    }
    std::memcpy(pbData, data, size);
    *pdwDataLen = size;
    return TRUE;
}

} // namespace

BOOL CryptAcquireContextA(HCRYPTPROV *phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags) {
    if (phProv == nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    *phProv = 0;
    if (dwProvType != PROV_RSA_FULL && dwProvType != PROV_RSA_AES)
        return wpx::failWith(NTE_BAD_PROV_TYPE);
    if (dwFlags != CRYPT_VERIFYCONTEXT || (szContainer && *szContainer) || (szProvider && *szProvider))
        return wpx::failWith(NTE_BAD_FLAGS);
    std::lock_guard<std::mutex> guard(cryptLock());
    *phProv = addObject(std::make_shared<Provider>(dwProvType));
    return *phProv != 0 ? TRUE : wpx::failWith(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (dwFlags != 0)
        return wpx::failWith(NTE_BAD_FLAGS);
    std::shared_ptr<wpx::CryptObject> removed; // destroyed after the lock is left
    std::lock_guard<std::mutex> guard(cryptLock());
    return removeObject<Provider>(hProv, removed) ? TRUE : wpx::failWith(NTE_BAD_UID);
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH *phHash) {
    if (phHash == nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    *phHash = 0;
    std::lock_guard<std::mutex> guard(cryptLock());
    Provider *provider = findProvider(hProv);
    if (provider == nullptr)
        return wpx::failWith(NTE_BAD_UID);
    if (hKey != 0 || dwFlags != 0)
        return wpx::failWith(NTE_BAD_FLAGS);
    const EVP_MD *digest = digestOf(Algid, provider->type);
    if (digest == nullptr)
        return wpx::failWith(NTE_BAD_ALGID);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, digest, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return wpx::failWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    *phHash = addObject(std::make_shared<Hash>(Algid, context));
    return *phHash != 0 ? TRUE : wpx::failWith(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE *pbData, DWORD dwDataLen, DWORD dwFlags) {
    std::lock_guard<std::mutex> guard(cryptLock());
    Hash *hash = findHash(hHash);
    if (hash == nullptr)
        return wpx::failWith(NTE_BAD_HASH);
    if (dwFlags != 0)
        return wpx::failWith(NTE_BAD_FLAGS);
    if (hash->finished)
        return wpx::failWith(NTE_BAD_HASH_STATE);
    if (dwDataLen > 0 && pbData == nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    if (dwDataLen > 0 && EVP_DigestUpdate(hash->context, pbData, dwDataLen) != 1)
        return wpx::failWith(NTE_BAD_HASH);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE *pbData, DWORD *pdwDataLen, DWORD dwFlags) {
    if (pdwDataLen == nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(cryptLock());
    Hash *hash = findHash(hHash);
    if (hash == nullptr)
        return wpx::failWith(NTE_BAD_HASH);
    if (dwFlags != 0)
        return wpx::failWith(NTE_BAD_FLAGS);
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
            return pbData == nullptr ? TRUE : wpx::failWith(ERROR_MORE_DATA);
        }
        finish(*hash);
        return copyOut(hash->value, hash->valueSize, pbData, pdwDataLen);
    default:
        return wpx::failWith(NTE_BAD_TYPE);
    }
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
    std::shared_ptr<wpx::CryptObject> removed; // its context is freed after the lock is left
    std::lock_guard<std::mutex> guard(cryptLock());
    return removeObject<Hash>(hHash, removed) ? TRUE : wpx::failWith(NTE_BAD_HASH);
}
