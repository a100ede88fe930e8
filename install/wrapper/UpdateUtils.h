// Integrity of downloaded files and the user's country for the status ping. Digests are lower-case
// hexadecimal texts computed through the CryptoAPI; the country is a two-letter code kept in the
// policy value "Country" between a lookup and the end of the installation. None of these functions
// throws; failures become 0 (or "YY") and a log line.
#pragma once

#include "Windows.h"

// The digest of a file as lower-case hexadecimal text with its zero (hexOut: hexOutSize bytes, which
// must exceed 2 * digestLength). CALG_SHA1 and CALG_SHA_256 are served. 1, or 0 on any failure.
int getCheckSum(const char *filePath, char *hexOut, unsigned hexOutSize, ALG_ID algorithm,
                unsigned digestLength);
// 1 when the file's digest (at most 32 bytes) equals expectedHex exactly (lower case, same length).
int verifyCheckSum(const char *filePath, const char *expectedHex, ALG_ID algorithm, unsigned digestLength);
// The integrity hook for a downloaded file from source: 0 means the file passed.
int CheckFileIntegrity(const char *filePath, const char *source);

// The user's country (countryOut: at least 3 bytes): 1 with the policy value or the lookup service's
// answer; 0 with "YY". lookupUrl must be one of the maker's URLs.
int GetCountry(const char *lookupUrl, char *countryOut);
// 1 when the policy value "Country" was deleted.
int ClearCountry();
