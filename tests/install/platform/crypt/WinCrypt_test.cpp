// The machine's data protection and base64 calls, as the auto-update settings use them.
#include "TestMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The data protection tests run on this fixture and reach its machine through machine(). The
// base64 tests further down use none of it and are plain TESTs.
class WinCryptTest : public wpxtest::MachineTest {};

// Uses EXPECT and not ASSERT because a googletest ASSERT can only return from a void function. A
// failure is therefore recorded with its error code and the test goes on.
std::vector<BYTE> protect(const std::vector<BYTE> &plain, DWORD flags) {
    // DATA_BLOB has no const form, hence the cast for bytes that are only input here. An empty
    // vector gives a count of zero.
    DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE *>(plain.data())};
    DATA_BLOB out{0, nullptr};
    EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out)) << GetLastError();
    // The output was allocated by the call, so it is copied into the vector first and then given
    // back with LocalFree.
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// True and the bytes when the blob opens; false and the last error kept otherwise.
bool unprotect(const std::vector<BYTE> &blob, std::vector<BYTE> &plain) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE *>(blob.data())};
    DATA_BLOB out{0, nullptr};
    // No scope is passed when opening, so a blob has to open without the caller saying whether it
    // was protected for the user or for the machine.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    plain.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return true;
}

TEST_F(WinCryptTest, ProtectedBytesOpenAgainInEitherScopeAndHideThePlainText) {
    for (DWORD flags :
         {DWORD(CRYPTPROTECT_UI_FORBIDDEN), DWORD(CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE)}) {
        // The three inputs are nothing at all, a four-byte value with zeros in it, and a run of
        // 100 letters "A". The zeros would show a length taken from a terminator.
        for (const std::vector<BYTE> &plain :
             {std::vector<BYTE>{}, std::vector<BYTE>{0x2a, 0, 0, 0}, std::vector<BYTE>(100, 0x41)}) {
            SCOPED_TRACE(std::to_string(flags) + "/" + std::to_string(plain.size()));
            const std::vector<BYTE> blob = protect(plain, flags);
            // The blob carries more than the data, so even the empty input must give at least one
            // byte.
            EXPECT_GT(blob.size(), plain.size());
            // Only the long run can be searched for: eight "A" in a row in the blob would mean
            // that plain text shows through. The other inputs have no such pattern.
            if (plain.size() == 100) {
                EXPECT_EQ(std::string(blob.begin(), blob.end()).find("AAAAAAAA"), std::string::npos);
            }
            std::vector<BYTE> back;
            ASSERT_TRUE(unprotect(blob, back)) << GetLastError();
            EXPECT_EQ(back, plain);
            // Two protections of the same bytes differ (fresh nonce).
            EXPECT_NE(protect(plain, flags), blob);
        }
    }
}

TEST_F(WinCryptTest, AlteredForeignOrTruncatedBlobsAreRefused) {
    const std::vector<BYTE> blob = protect({1, 2, 3, 4}, CRYPTPROTECT_LOCAL_MACHINE);
    std::vector<std::vector<BYTE>> bad;
    // One bit is flipped at offsets 0, 7, 14 and so on, each in a fresh copy, so changes are tried
    // along the whole blob and every bad blob has just one.
    for (size_t i = 0; i < blob.size(); i += 7) {
        std::vector<BYTE> flipped = blob;
        flipped[i] ^= 0x01;
        bad.push_back(flipped);
    }
    // The other bad inputs are a blob without its last byte, plain bytes that were never
    // protected, and nothing at all.
    bad.push_back(std::vector<BYTE>(blob.begin(), blob.end() - 1));
    bad.push_back({1, 2, 3, 4});
    bad.push_back({});
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<BYTE> plain;
        // Set again for each blob, or the error left by the one before could pass for the error of
        // this one.
        SetLastError(wpxtest::kLastErrorSentinel);
        EXPECT_FALSE(unprotect(bad[i], plain));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
}

TEST_F(WinCryptTest, KeysBelongToTheMachineAndAreOwnerOnly) {
    const std::vector<BYTE> blob = protect({9, 9, 9, 9}, CRYPTPROTECT_LOCAL_MACHINE);
    struct stat info {};
    // The key file is looked at after a protection in machine scope. Its mode must be exactly
    // 0600, so neither group nor others may read it.
    ASSERT_EQ(stat((machine().dir() + "/state/dpapi/machine.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // With a second machine up, the same process can no longer open the blob: what opens it
    // belongs to the machine, not to the process.
    wpxtest::TestMachine other;
    std::vector<BYTE> plain;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(unprotect(blob, plain));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(WinCryptTest, OptionalInputsThatAreNotSupportedAreRefused) {
    BYTE byte = 1;
    DATA_BLOB in{1, &byte};
    DATA_BLOB entropy{1, &byte};
    DATA_BLOB out{0, nullptr};
    SetLastError(wpxtest::kLastErrorSentinel);
    // Extra entropy has to be refused aloud. If it were ignored, the caller would believe that the
    // blob depends on it.
    EXPECT_FALSE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(wpxtest::kLastErrorSentinel);
    // Without an output blob there is nowhere to put the result, which must be an error and not a
    // write through null.
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Calls twice, first for the size and then for the text. The two lengths differ by one: the size
// counts the closing zero and the written length does not, so "Zg==" reports 5 and then 4.
std::string toBase64(const std::string &bytes, DWORD flags) {
    const BYTE *data = reinterpret_cast<const BYTE *>(bytes.data());
    DWORD length = 0;
    EXPECT_TRUE(CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &length));
    // Filled with "#" so that the zero found at text[written] must have been put there by the
    // call.
    std::string text(length, '#');
    DWORD written = length;
    EXPECT_TRUE(CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &written));
    EXPECT_EQ(written + 1, length);
    EXPECT_EQ(text[written], '\0');
    // Cuts off the closing zero, which would otherwise be part of the std::string and spoil
    // comparisons with literals.
    text.resize(written);
    return text;
}

TEST(WinBase64Test, EncodesWithAndWithoutLineBreaks) {
    // The last case is built with an explicit length because it starts with a zero byte. Its 24
    // bits 00 ff 10 split into 0, 15, 60 and 16, which are "A", "P", "8" and "Q".
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {{"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\x00\xff\x10", 3), "AP8Q"}};
    for (const auto &c : cases) {
        EXPECT_EQ(toBase64(c.bytes, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF), c.text);
        // Without the NOCRLF flag even a text shorter than a line ends in a line break.
        EXPECT_EQ(toBase64(c.bytes, CRYPT_STRING_BASE64), c.text + "\r\n");
    }
    // Lines hold 64 characters, which is 48 bytes. Of 49 bytes the first 48 fill one line with 16
    // groups of "YWFh", and the last one becomes "YQ==" on a second line.
    const std::string text = toBase64(std::string(49, 'a'), CRYPT_STRING_BASE64);
    std::string firstLine;
    for (int i = 0; i < 16; ++i)
        firstLine += "YWFh";
    EXPECT_EQ(text, firstLine + "\r\nYQ==\r\n");
    EXPECT_EQ(toBase64(std::string(48, 'a'), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF).size(), 64u);
}

TEST(WinBase64Test, ABufferTooSmallIsRefusedWithoutOverrun) {
    const BYTE data[] = {1, 2, 3};
    char text[5] = {'#', '#', '#', '#', '#'};
    DWORD length = 4; // the text needs 4 and its zero
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CryptBinaryToStringA(data, 3, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    BYTE bytes[2] = {0, 0};
    DWORD size = sizeof bytes;
    SetLastError(wpxtest::kLastErrorSentinel);
    // "AQID" stands for three bytes and the buffer holds two. The length 0 means that the text
    // ends at its zero, and size comes back as the 3 bytes needed.
    EXPECT_FALSE(CryptStringToBinaryA("AQID", 0, CRYPT_STRING_BASE64, bytes, &size, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 3u);
}

TEST(WinBase64Test, DecodesValidTextAndRefusesMalformedText) {
    // Blanks, tabs and line breaks are skipped wherever they stand. Refused are empty text, a
    // group without its padding, padding in the wrong place, data after the padding, and
    // characters outside the standard alphabet, including "-" and "_".
    const struct {
        std::string text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"Zm9vYmFy", true, "foobar"}, {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},         {"Zm9v\r\nYmFy\r\n", true, "foobar"},
        {" Zm 9v\t", true, "foo"},    {"", false, ""},
        {"Zm9", false, ""},           {"Zm9v!", false, ""},
        {"Z=9v", false, ""},          {"Zg==Zm9v", false, ""},
        {"Z===", false, ""},          {"Zm9v-_", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DWORD size = 0;
        SetLastError(wpxtest::kLastErrorSentinel);
        // The sizing call already has to refuse malformed text, before any buffer is involved.
        BOOL sized =
            CryptStringToBinaryA(c.text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr);
        ASSERT_EQ(sized != FALSE, c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
            continue;
        }
        // The sizing result is the capacity of the buffer. The second call sets size again, and
        // the comparison uses only that many bytes.
        std::string bytes(size, '\0');
        // Both start at 99, so the checks below show that the call wrote them, the zero in skip
        // included.
        DWORD skip = 99, format = 99;
        ASSERT_TRUE(CryptStringToBinaryA(c.text.c_str(), static_cast<DWORD>(c.text.size()),
                                         CRYPT_STRING_BASE64, reinterpret_cast<BYTE *>(bytes.data()), &size,
                                         &skip, &format));
        EXPECT_EQ(bytes.substr(0, size), c.bytes);
        EXPECT_EQ(skip, 0u);
        EXPECT_EQ(format, static_cast<DWORD>(CRYPT_STRING_BASE64));
    }
}

} // namespace
