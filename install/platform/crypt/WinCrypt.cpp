// Data protection over OpenSSL's AES-256-GCM with keys in the machine folder, and base64 text.
#include "WinCrypt.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinState.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Seals and opens byte blobs with keys kept as files in the machine folder, and turns bytes into
// base64 text and back. Sealing picks a scope, fetches or makes that scope's key, draws a nonce
// and runs the cipher over one buffer that already has the blob's final layout. Opening reads the
// scope from the blob itself, so the caller need not repeat it, and hands out bytes only once the
// tag has matched. The key files are the only state shared between calls and processes; losing one
// makes the blobs sealed under it unreadable.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kMagic[4] = {'W', 'P', 'X', 'D'};
// Mark, scope byte and nonce: 4 + 1 + 12 = 17 bytes, so the scope sits at offset 4, the nonce at 5
// and the sealed bytes at 17.
constexpr size_t kHeaderSize = sizeof kMagic + 1 + kNonceSize;
constexpr BYTE kUserScope = 0;
constexpr BYTE kMachineScope = 1;

// True only when the file gave all the bytes asked for; a shorter file fails, and bytes beyond the
// size are ignored. On failure the buffer may be partly filled.
bool readExactly(const std::string &path, BYTE *data, size_t size) {
    int fd = wpx::host().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    size_t done = 0;
    // One read may return fewer bytes than asked, so reading goes on until the size is reached,
    // the file ends or an error comes.
    while (done < size) {
        ssize_t got = wpx::host().read(fd, data + done, size - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    wpx::host().close(fd);
    return done == size;
}

// The key of a scope; made on first use. A new key is written to a private file and linked into
// place, so concurrent first users of a machine all end up with the one key that won.
bool scopeKey(BYTE scope, BYTE key[kKeySize]) {
    const std::string folder = wpx::machine()->stateFolder() + "/dpapi";
    const std::string path =
        folder + (scope == kMachineScope ? std::string("/machine.key") : "/user-" + wpx::userName() + ".key");
    // The usual path: once the key exists, nothing is written. A key file that is too short also
    // falls through, but the link below cannot replace it, so the call then fails.
    if (readExactly(path, key, kKeySize))
        return true;
    if (!wpx::makeHostDirs(folder, 0700))
        return false;
    BYTE fresh[kKeySize];
    if (RAND_bytes(fresh, kKeySize) != 1)
        return false;
    std::string temp = folder + "/key.XXXXXX";
    // mkstemp writes the chosen name over the X characters in place, so the string must stay
    // writable and is the name linked and unlinked below.
    int fd = wpx::host().mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool written = wpx::host().fchmod(fd, 0600) == 0 &&
                   wpx::host().write(fd, fresh, kKeySize) == static_cast<ssize_t>(kKeySize);
    // The close stands first so that it runs even after a failed write; its own failure also keeps
    // the key from being linked.
    written = wpx::host().close(fd) == 0 && written;
    // Linking fails when the name is taken, whereas a rename would replace a key that another
    // process may already have sealed data with. The key also appears under its final name only
    // when complete.
    if (written)
        (void)wpx::host().link(temp.c_str(), path.c_str()); // loses to a key linked first
    // Removes only the temporary name; a key that was linked lives on under its final one.
    wpx::host().unlink(temp.c_str());
    // Reads the file back instead of returning the fresh bytes, as another process's key may have
    // won.
    return readExactly(path, key, kKeySize);
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Seals or opens `in` into `out` (same length); `tag` is written when sealing and checked when
// opening. The header is authenticated data.
bool runGcm(bool seal, const BYTE *key, const BYTE *header, const BYTE *in, size_t size, BYTE *out,
            BYTE *tag) {
    Cipher context(EVP_CIPHER_CTX_new());
    const BYTE *nonce = header + sizeof kMagic + 1;
    int length = 0;
    // The nonce length is not set because 12 bytes is GCM's default. The update with a null output
    // feeds the header in as authenticated data, and has to come before any data is processed.
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce, seal ? 1 : 0) != 1 ||
        EVP_CipherUpdate(context.get(), nullptr, &length, header, static_cast<int>(kHeaderSize)) != 1)
        return false;
    // Empty data skips this call; the tag then vouches for the header alone.
    if (size > 0 && EVP_CipherUpdate(context.get(), out, &length, in, static_cast<int>(size)) != 1)
        return false;
    // The expected tag must be set before the final call, which is where it is compared. Until
    // that succeeds, the bytes in `out` are unverified and must not be used.
    if (!seal && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1)
        return false;
    if (EVP_CipherFinal_ex(context.get(), out + size, &length) != 1)
        return false;
    // The tag exists only after the final call, so sealing fetches it last.
    return !seal || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
}

// Copies the bytes into LocalAlloc memory that the caller then owns. `out` is left untouched when
// the allocation fails.
BOOL giveBlob(const std::vector<BYTE> &bytes, DATA_BLOB *out) {
    BYTE *memory = static_cast<BYTE *>(LocalAlloc(0, bytes.size()));
    if (memory == nullptr)
        return FALSE;
    if (!bytes.empty())
        std::memcpy(memory, bytes.data(), bytes.size());
    out->cbData = static_cast<DWORD>(bytes.size());
    out->pbData = memory;
    return TRUE;
}

// Base64 in lines of 64 characters, each ended by CR LF, or on one line.
std::string encodeBase64(const BYTE *data, size_t size, bool lineBreaks) {
    const std::string plain = wpx::base64Encode(data, size);
    if (!lineBreaks)
        return plain;
    std::string lines;
    // 48 bytes make 64 characters and one line of 66 with its CR LF; 49 bytes make 68 characters,
    // thus two lines and 72 in all. The last line gets its CR LF too.
    for (size_t i = 0; i < plain.size(); i += 64)
        lines += plain.substr(i, 64) + "\r\n";
    return lines;
}

} // namespace

BOOL CryptProtectData(DATA_BLOB *pDataIn, LPCWSTR szDataDescr, DATA_BLOB *pOptionalEntropy, LPVOID pvReserved,
                      CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags, DATA_BLOB *pDataOut) {
    if (pDataIn == nullptr || pDataOut == nullptr || (pDataIn->cbData > 0 && pDataIn->pbData == nullptr) ||
        szDataDescr != nullptr || pOptionalEntropy != nullptr || pvReserved != nullptr ||
        pPromptStruct != nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    const BYTE scope = (dwFlags & CRYPTPROTECT_LOCAL_MACHINE) ? kMachineScope : kUserScope;
    BYTE key[kKeySize];
    if (!scopeKey(scope, key))
        return wpx::failWith(ERROR_CANTOPEN);
    // Sized for the whole layout at once: 10 bytes of data give 17 + 10 + 16 = 43.
    std::vector<BYTE> blob(kHeaderSize + pDataIn->cbData + kTagSize);
    std::memcpy(blob.data(), kMagic, sizeof kMagic);
    blob[sizeof kMagic] = scope;
    // Each blob needs a new nonce, as GCM loses its protection when one repeats under the same
    // key. Sealing the same bytes twice therefore gives different blobs. The header must be
    // complete before the cipher runs, because the tag covers it.
    if (RAND_bytes(blob.data() + sizeof kMagic + 1, kNonceSize) != 1 ||
        !runGcm(true, key, blob.data(), pDataIn->pbData, pDataIn->cbData, blob.data() + kHeaderSize,
                blob.data() + kHeaderSize + pDataIn->cbData))
        return wpx::failWith(ERROR_FUNCTION_FAILED);
    return giveBlob(blob, pDataOut);
}

BOOL CryptUnprotectData(DATA_BLOB *pDataIn, LPWSTR *ppszDataDescr, DATA_BLOB *pOptionalEntropy,
                        LPVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD /*dwFlags*/,
                        DATA_BLOB *pDataOut) {
    if (pDataIn == nullptr || pDataOut == nullptr || (pDataIn->cbData > 0 && pDataIn->pbData == nullptr) ||
        ppszDataDescr != nullptr || pOptionalEntropy != nullptr || pvReserved != nullptr ||
        pPromptStruct != nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    const BYTE *blob = pDataIn->pbData;
    // The length is tested first, so the mark and scope are read only from a blob of at least 33
    // bytes, the size of sealed empty data. It also keeps the subtraction below from wrapping.
    if (pDataIn->cbData < kHeaderSize + kTagSize || std::memcmp(blob, kMagic, sizeof kMagic) != 0 ||
        (blob[sizeof kMagic] != kUserScope && blob[sizeof kMagic] != kMachineScope))
        return wpx::failWith(ERROR_INVALID_DATA);
    BYTE key[kKeySize];
    if (!scopeKey(blob[sizeof kMagic], key))
        return wpx::failWith(ERROR_INVALID_DATA);
    const size_t size = pDataIn->cbData - kHeaderSize - kTagSize;
    std::vector<BYTE> plain(size + 1); // room for the final block call
    BYTE tag[kTagSize];
    // Copied out because runGcm takes a writable tag for both directions, while the input blob
    // stays unchanged.
    std::memcpy(tag, blob + kHeaderSize + size, kTagSize);
    if (!runGcm(false, key, blob, blob + kHeaderSize, size, plain.data(), tag))
        return wpx::failWith(ERROR_INVALID_DATA);
    plain.resize(size);
    return giveBlob(plain, pDataOut);
}

BOOL CryptBinaryToStringA(const BYTE *pbBinary, DWORD cbBinary, DWORD dwFlags, LPSTR pszString,
                          DWORD *pcchString) {
    // Clearing the optional flag leaves exactly CRYPT_STRING_BASE64 or the request is refused, so
    // CRYPT_STRING_NOCRLF alone fails.
    if ((dwFlags & ~CRYPT_STRING_NOCRLF) != CRYPT_STRING_BASE64 || pcchString == nullptr ||
        (pbBinary == nullptr && cbBinary > 0) || cbBinary == 0)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    const std::string text = encodeBase64(pbBinary, cbBinary, (dwFlags & CRYPT_STRING_NOCRLF) == 0);
    // Three bytes give four characters and CR LF: this query answers 7, and the call that writes
    // the text then answers 6.
    if (pszString == nullptr) {
        *pcchString = static_cast<DWORD>(text.size() + 1);
        return TRUE;
    }
    if (*pcchString < text.size() + 1)
        return wpx::failWith(ERROR_MORE_DATA);
    std::memcpy(pszString, text.c_str(), text.size() + 1);
    *pcchString = static_cast<DWORD>(text.size());
    return TRUE;
}

BOOL CryptStringToBinaryA(LPCSTR pszString, DWORD cchString, DWORD dwFlags, BYTE *pbBinary, DWORD *pcbBinary,
                          DWORD *pdwSkip, DWORD *pdwFlags) {
    if (dwFlags != CRYPT_STRING_BASE64 || pszString == nullptr || pcbBinary == nullptr)
        return wpx::failWith(ERROR_INVALID_PARAMETER);
    const size_t size = cchString == 0 ? std::strlen(pszString) : cchString;
    // Decoding precedes the size query, so bad text fails even when only the length is asked for.
    const std::optional<std::string> bytes = wpx::base64Decode(std::string_view(pszString, size), true);
    if (!bytes)
        return wpx::failWith(ERROR_INVALID_DATA);
    // No leading text is ever skipped, hence 0. Both optional outputs are set before the buffer is
    // checked, so they are filled even when it proves too small.
    if (pdwSkip != nullptr)
        *pdwSkip = 0;
    if (pdwFlags != nullptr)
        *pdwFlags = CRYPT_STRING_BASE64;
    if (pbBinary == nullptr) {
        *pcbBinary = static_cast<DWORD>(bytes->size());
        return TRUE;
    }
    if (*pcbBinary < bytes->size()) {
        *pcbBinary = static_cast<DWORD>(bytes->size());
        return wpx::failWith(ERROR_MORE_DATA);
    }
    if (!bytes->empty())
        std::memcpy(pbBinary, bytes->data(), bytes->size());
    *pcbBinary = static_cast<DWORD>(bytes->size());
    return TRUE;
}
