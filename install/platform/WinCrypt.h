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
// CryptBinaryToStringA and CryptStringToBinaryA handle CRYPT_STRING_BASE64 only: lines of 64
// characters each ended by CR LF, or one line without them under CRYPT_STRING_NOCRLF.
#pragma once

#include "WinFolders.h" // HWND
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
