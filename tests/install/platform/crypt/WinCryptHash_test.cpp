// Digests of the CryptoAPI: known SHA-1 and SHA-256 values, data fed in pieces, the providers that
// serve each algorithm, and the errors of misuse.
#include "TestMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes two lowercase digits for each byte, high half first, so 32 digest bytes become 64
// characters. The expected values below are lowercase too, because the comparisons are exact.
std::string hexOf(const std::vector<BYTE> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : bytes) {
        // BYTE is unsigned, so both indexes stay within 0 to 15: 0xba gives 11 and then 10, which
        // is "ba".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The digest of the pieces, or "" after a failure.
std::string digest(DWORD providerType, ALG_ID algorithm, const std::vector<std::string> &pieces) {
    HCRYPTPROV provider = 0;
    // Nothing has been acquired when this fails, so the early return has nothing to release.
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, providerType, CRYPT_VERIFYCONTEXT))
        return "";
    HCRYPTHASH hash = 0;
    std::string result;
    if (CryptCreateHash(provider, algorithm, 0, 0, &hash)) {
        bool fed = true;
        // The && stops feeding at the first piece that is refused. With no pieces at all, fed
        // stays true and the result is the digest of an empty message.
        for (const std::string &piece : pieces)
            fed = fed && CryptHashData(hash, reinterpret_cast<const BYTE *>(piece.data()),
                                       static_cast<DWORD>(piece.size()), 0);
        DWORD size = 0;
        // The null buffer only asks for the size, 32 for SHA-256 or 20 for SHA-1. The second call
        // then fills a vector of exactly that length.
        if (fed && CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0)) {
            std::vector<BYTE> value(size);
            if (CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0))
                result = hexOf(value);
        }
        // The hash goes before the provider it was created from, and both are given back on the
        // failing paths too.
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return result;
}

TEST(WinCryptHashTest, KnownDigestsWholeAndInPieces) {
    const std::string sha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(digest(PROV_RSA_AES, CALG_SHA_256, {"abc"}), sha256Abc);
    // How the data is cut must not matter: "a", "" and "bc" have to give the digest of "abc", and
    // the empty piece in the middle must count as a success.
    EXPECT_EQ(digest(PROV_RSA_AES, CALG_SHA_256, {"a", "", "bc"}), sha256Abc);
    // An empty message has a digest of its own, so this result cannot be confused with the "" that
    // stands for a failure.
    EXPECT_EQ(digest(PROV_RSA_AES, CALG_SHA_256, {}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // SHA-1 is asked of both provider types and must give the same value, while SHA-256 is asked
    // only of PROV_RSA_AES here.
    EXPECT_EQ(digest(PROV_RSA_FULL, CALG_SHA1, {"abc"}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest(PROV_RSA_AES, CALG_SHA1, {"abc"}), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(WinCryptHashTest, ProviderWithoutTheAlgorithmRefusesIt) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    // Starting from 7 makes the later check for zero meaningful: the refused call has to clear the
    // handle itself.
    HCRYPTHASH hash = 7;
    // The sentinel replaces any earlier last error, so the code read after the call must have been
    // set by that call.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    EXPECT_EQ(hash, 0u);
    SetLastError(wpxtest::kLastErrorSentinel);
    // An identifier that is not a hash gets the same error as a hash this provider lacks.
    EXPECT_FALSE(CryptCreateHash(provider, 0x6610 /* a cipher */, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    // Released: the handle is no longer known.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CryptReleaseContext(provider, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_UID);
}

TEST(WinCryptHashTest, OnlyVerificationContextsOfKnownTypes) {
    HCRYPTPROV provider = 0;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CryptAcquireContextA(&provider, nullptr, nullptr, 99, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), NTE_BAD_PROV_TYPE);
    SetLastError(wpxtest::kLastErrorSentinel);
    // Zero flags and a container name ask for stored keys instead of a verification context. The
    // check of provider after it covers both refused calls, as the handle has been zero since its
    // declaration.
    EXPECT_FALSE(CryptAcquireContextA(&provider, "keys", nullptr, PROV_RSA_AES, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    EXPECT_EQ(provider, 0u);
}

TEST(WinCryptHashTest, SizesBufferTooSmallAndFinishedHash) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash));

    DWORD hashSize = 0;
    // The length goes in as the capacity of the buffer and comes back as the size of the value, so
    // it is set again before a query of another size.
    DWORD length = sizeof(hashSize);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE *>(&hashSize), &length, 0));
    EXPECT_EQ(hashSize, 32u);
    ALG_ID algorithm = 0;
    length = sizeof(algorithm);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE *>(&algorithm), &length, 0));
    EXPECT_EQ(algorithm, CALG_SHA_256);

    // Twenty bytes would hold a SHA-1 value but not a SHA-256 one. The refusal must still report
    // the 32 bytes needed, so that a caller can allocate and retry.
    BYTE small[20] = {};
    length = sizeof(small);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &length, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(length, 32u);
    // Too small a buffer does not finish the hash: data may still follow.
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE *>("abc"), 3, 0));

    BYTE value[32] = {};
    length = sizeof(value);
    // Reading the value finishes the hash. Only "abc" was fed, after the refused read, so the
    // known digest also shows that the refused read left the state alone.
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(hexOf(std::vector<BYTE>(value, value + 32)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The value can be read again, but no more data is taken.
    BYTE again[32] = {};
    // length still holds 32 from the read before, which is the capacity of this buffer as well.
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, again, &length, 0));
    EXPECT_EQ(std::string(value, value + 32), std::string(again, again + 32));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE *>("x"), 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    SetLastError(wpxtest::kLastErrorSentinel);
    // The finished hash can still be queried, so an unknown parameter is reported as a bad type
    // and not as a bad state.
    EXPECT_FALSE(CryptGetHashParam(hash, 0x99, value, &length, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);

    EXPECT_TRUE(CryptDestroyHash(hash));
    SetLastError(wpxtest::kLastErrorSentinel);
    // A destroyed handle gives NTE_BAD_HASH, which differs from the NTE_BAD_HASH_STATE of a hash
    // that exists but is finished.
    EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

TEST(WinCryptHashTest, ErrorTextsOfTheCodes) {
    // The texts end in a carriage return and line feed, which are part of the comparison.
    // EXPECT_STREQ compares the characters, not the pointers.
    EXPECT_STREQ(wpx::systemMessageText(NTE_BAD_ALGID), "Invalid algorithm specified.\r\n");
    EXPECT_STREQ(wpx::systemMessageText(NTE_BAD_HASH_STATE),
                 "Hash not valid for use in specified state.\r\n");
}

} // namespace
