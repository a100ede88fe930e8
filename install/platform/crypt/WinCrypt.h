// Data protection and base64 text of the machine.
//
// CryptProtectData seals bytes with AES-256-GCM under a key kept owner-only in the machine folder:
// one key for the user's scope (state/dpapi/user-<name>.key), one for the machine's scope
// (CRYPTPROTECT_LOCAL_MACHINE, state/dpapi/machine.key), each made on first use. A protected blob
// is "WPXD", the scope byte, a 12-byte nonce, the sealed bytes and the 16-byte tag; the header is
// authenticated with the data. CryptUnprotectData opens a blob of either scope; a blob that is not
// one of these, or was altered, fails with ERROR_INVALID_DATA. Descriptions, entropy and prompts
// are not supported (ERROR_INVALID_PARAMETER when given). Output blobs are released with LocalFree.
//
// Digests: CryptAcquireContextA gives a verification-only context of PROV_RSA_FULL or PROV_RSA_AES;
// CryptCreateHash makes a hash of CALG_SHA1 (that or either provider) or CALG_SHA_256 (PROV_RSA_AES
// only) over OpenSSL's EVP digests; CryptGetHashParam reads HP_HASHVAL, HP_HASHSIZE or HP_ALGID. A
// hash whose value was read takes no more data (NTE_BAD_HASH_STATE).
//
// CryptBinaryToStringA and CryptStringToBinaryA handle CRYPT_STRING_BASE64 only: lines of 64
// characters each ended by CR LF, or one line without them under CRYPT_STRING_NOCRLF.
#pragma once

#include "WinTypes.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE *pbData;
};

struct CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HWND hwndApp;
    LPCWSTR szPrompt;
};

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

typedef unsigned int ALG_ID;
typedef uintptr_t HCRYPTPROV;
typedef uintptr_t HCRYPTKEY;
typedef uintptr_t HCRYPTHASH;

#define CALG_SHA1 0x00008004u
#define CALG_SHA_256 0x0000800cu
#define PROV_RSA_FULL 1
#define PROV_RSA_AES 24
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

#define CRYPT_STRING_BASE64 0x00000001
#define CRYPT_STRING_NOCRLF 0x40000000

BOOL CryptProtectData(DATA_BLOB *pDataIn, LPCWSTR szDataDescr, DATA_BLOB *pOptionalEntropy, LPVOID pvReserved,
                      CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags, DATA_BLOB *pDataOut);
BOOL CryptUnprotectData(DATA_BLOB *pDataIn, LPWSTR *ppszDataDescr, DATA_BLOB *pOptionalEntropy,
                        LPVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags,
                        DATA_BLOB *pDataOut);

// pszString null: *pcchString receives the length the text needs, its terminating zero included.
// Otherwise the text and its zero are written and *pcchString receives the length without the
// zero; a buffer too small fails with ERROR_MORE_DATA.
BOOL CryptBinaryToStringA(const BYTE *pbBinary, DWORD cbBinary, DWORD dwFlags, LPSTR pszString,
                          DWORD *pcchString);
// cchString 0: the text ends at its zero. CR, LF, space and tab are skipped; any other character
// outside the alphabet, or misplaced padding, fails with ERROR_INVALID_DATA, as does an empty text.
// pbBinary null: *pcbBinary receives the byte count; a buffer too small fails with ERROR_MORE_DATA.
BOOL CryptStringToBinaryA(LPCSTR pszString, DWORD cchString, DWORD dwFlags, BYTE *pbBinary, DWORD *pcbBinary,
                          DWORD *pdwSkip, DWORD *pdwFlags);

// Only verification contexts (CRYPT_VERIFYCONTEXT, no container, the default provider) exist; any
// other request fails with NTE_BAD_FLAGS, an unknown provider type with NTE_BAD_PROV_TYPE.
BOOL CryptAcquireContextA(HCRYPTPROV *phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
// hKey must be 0 and dwFlags 0; an algorithm the provider lacks fails with NTE_BAD_ALGID.
BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH *phHash);
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE *pbData, DWORD dwDataLen, DWORD dwFlags);
// pbData null: *pdwDataLen receives the size; a buffer smaller than the value fails with
// ERROR_MORE_DATA and the size needed.
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE *pbData, DWORD *pdwDataLen, DWORD dwFlags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);
