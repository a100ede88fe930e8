// Digests of downloaded files and the country lookup against a local server.
#include "TestHttpServer.h"
#include "WrapperTest.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/UpdateUtils.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

// Fixed expected digests, independent of the code under test: no input at all, a single short
// block, and a million bytes that need many reads.
const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kMillionASha256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
const char *const kPolicy = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy";

class UpdateUtilsTest : public WrapperTest {
protected:
    // Creates the file on the host behind the simulated machine and returns the Windows path,
    // which is the form the functions under test take.
    std::string file(const std::string &name, const std::string &content) {
        const std::string path = "C:\\Downloads\\" + name;
        wpxtest::writeHostFile(machine().host(path), content);
        return path;
    }
    // Puts a digest or the word "failed" into one string, so that a failed call shows up in a
    // plain comparison; "failed" is no hex text of the right length. The buffer takes SHA-256's 32
    // * 2 digits and a zero, and SHA-1's 40 digits fit as well.
    std::string digestOf(const std::string &path, ALG_ID algorithm, unsigned length) {
        char hex[65] = {};
        return getCheckSum(path.c_str(), hex, sizeof(hex), algorithm, length) ? std::string(hex) : "failed";
    }
};

TEST_F(UpdateUtilsTest, DigestsOfFilesOfEverySize) {
    EXPECT_EQ(digestOf(file("empty.bin", ""), CALG_SHA_256, 32), kEmptySha256);
    EXPECT_EQ(digestOf(file("abc.bin", "abc"), CALG_SHA_256, 32), kAbcSha256);
    // Read in many pieces, the last one short.
    EXPECT_EQ(digestOf(file("big.bin", std::string(1000000, 'a')), CALG_SHA_256, 32), kMillionASha256);
    EXPECT_EQ(digestOf(file("abc1.bin", "abc"), CALG_SHA1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// 32 bytes make 64 digits, so 64 is one too few and 65 is just enough. The size is checked before
// anything is written: the first character is still '#' after the refusal.
TEST_F(UpdateUtilsTest, DigestNeedsRoomForItsZero) {
    const std::string path = file("empty.bin", "");
    char hex[65];
    std::memset(hex, '#', sizeof(hex));
    EXPECT_EQ(getCheckSum(path.c_str(), hex, 64, CALG_SHA_256, 32), 0);
    EXPECT_EQ(hex[0], '#');
    EXPECT_EQ(getCheckSum(path.c_str(), hex, 65, CALG_SHA_256, 32), 1);
    EXPECT_EQ(std::string(hex), kEmptySha256);
}

TEST_F(UpdateUtilsTest, MissingFileIsLoggedAndFailsVerification) {
    // Makes sure that the folder exists. Without it the system would report error 3, path not
    // found, instead of the error 2 expected in the log.
    file("present.bin", "");
    char hex[65] = {};
    EXPECT_EQ(getCheckSum("C:\\Downloads\\missing.msi", hex, sizeof(hex), CALG_SHA_256, 32), 0);
    EXPECT_EQ(verifyCheckSum("C:\\Downloads\\missing.msi", kEmptySha256.c_str(), CALG_SHA_256, 32), 0);
    EXPECT_THAT(readLog(),
                HasSubstr("Error opening file \"C:\\Downloads\\missing.msi\" failed with system error 2 "
                          "(The system cannot find the file specified)"));
    EXPECT_THAT(readLog(), HasSubstr("getCheckSum"));
}

TEST_F(UpdateUtilsTest, VerificationMatchesOnlyTheExactLowerCaseText) {
    const std::string path = file("abc.bin", "abc");
    EXPECT_EQ(verifyCheckSum(path.c_str(), kAbcSha256.c_str(), CALG_SHA_256, 32), 1);
    // A match leaves no line in the log. This has to be checked before the refusals below add
    // theirs.
    EXPECT_EQ(readLog().find("Checksum verification"), std::string::npos);

    std::string upper = kAbcSha256;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The text must agree in case, length and content. The 40-digit start and the version with one
    // digit more catch a comparison that stops at the shorter of the two texts; the empty text
    // must not pass for "nothing to check".
    const std::vector<std::string> refused = {upper, kAbcSha256.substr(0, 40), kAbcSha256 + "0", kEmptySha256,
                                              ""};
    for (const std::string &expected : refused) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(verifyCheckSum(path.c_str(), expected.c_str(), CALG_SHA_256, 32), 0);
    }
    // A missing expected digest is a mismatch, not a crash, and is logged as "(null)".
    EXPECT_EQ(verifyCheckSum(path.c_str(), nullptr, CALG_SHA_256, 32), 0);
    // The 40-digit text of another algorithm: the whole actual digest is logged.
    EXPECT_THAT(readLog(),
                HasSubstr("Checksum verification for \"C:\\Downloads\\abc.bin\" file failed: expected=[" +
                          kAbcSha256.substr(0, 40) + "]; actual=[" + kAbcSha256 + "]; algorithm=32780."));
    EXPECT_THAT(readLog(), HasSubstr("expected=[(null)]"));
}

TEST_F(UpdateUtilsTest, IntegrityHookPassesEveryFileWithAWarning) {
    EXPECT_EQ(CheckFileIntegrity("C:\\Downloads\\orvik_sp.dll", "https://sp.orvik.com/orvik_sp.dll"), 0);
    EXPECT_THAT(readLog(), HasSubstr("WARNING"));
    EXPECT_THAT(readLog(), HasSubstr("Not verifying integrity of \"C:\\Downloads\\orvik_sp.dll\" file from "
                                     "\"https://sp.orvik.com/orvik_sp.dll\"."));
}

// Adds a local web server to the fixture. Each test gets its own instance, so the request counts
// start from zero.
class CountryTest : public UpdateUtilsTest {
protected:
    void SetUp() override {
        // The base class must set up the machine before its profile can be changed. The mapping
        // sends the real host name to the local port, so the tests can use a URL that passes the
        // host check without leaving the computer.
        UpdateUtilsTest::SetUp();
        machine().reprofile({{"HostMap", "geo.orviksoft.com=127.0.0.1:" + std::to_string(server.port())}});
    }
    std::string lookup(int expectedResult) {
        char country[3] = {'?', '?', '?'};
        EXPECT_EQ(GetCountry(url.c_str(), country), expectedResult);
        return std::string(country, strnlen(country, sizeof(country)));
    }
    // Returns the raw bytes including the stored zero, hence the comparison with storedText.
    // "(none)" stands for a missing value.
    std::string storedCountry() {
        std::string bytes;
        return rawValue(HKEY_LOCAL_MACHINE, kPolicy, "Country", bytes) ? bytes : "(none)";
    }

    wpxtest::TestHttpServer server;
    const std::string url = "http://geo.orviksoft.com/country";
};

TEST_F(CountryTest, LookupAnswerIsKeptInThePolicy) {
    // The answer is taken from a response header, which is why a HEAD request is enough and no
    // body is needed.
    server.script("/country", {wpxtest::HttpStep().withHeader("COUNTRY", "FR")});
    EXPECT_EQ(lookup(1), "FR");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
    EXPECT_EQ(server.requests()[0].header("User-Agent").value_or(""), "orvucheck");
    EXPECT_EQ(storedCountry(), storedText("FR"));
    EXPECT_THAT(readLog(), HasSubstr("Save Country Code FR after GetCountry()"));

    // The policy value answers from now on.
    EXPECT_EQ(lookup(1), "FR");
    // Still one request: the second lookup was answered from the registry. Clearing the value
    // returns 1 when there was one to delete and 0 the second time.
    EXPECT_EQ(server.requests().size(), 1u);

    EXPECT_EQ(ClearCountry(), 1);
    EXPECT_THAT(readLog(), HasSubstr("Country Code deleted"));
    EXPECT_EQ(storedCountry(), "(none)");
    EXPECT_EQ(ClearCountry(), 0);
}

TEST_F(CountryTest, StoredValueOfMoreThanTwoLettersIsLookedUpAgain) {
    // "USA" needs four bytes with its zero and cannot fit the three-byte result. It is treated
    // like a missing value, and the server's answer replaces it.
    ASSERT_TRUE(WritePolicyValue(nullptr, "Country", "USA"));
    server.script("/country", {wpxtest::HttpStep().withHeader("COUNTRY", "DE")});
    EXPECT_EQ(lookup(1), "DE");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(storedCountry(), storedText("DE"));
}

TEST_F(CountryTest, MalformedOrFailedAnswersLeaveYY) {
    struct Case {
        wpxtest::HttpStep step;
        std::string logged;
    };
    // Three letters, no header at all, and a valid country under status 404. The last one shows
    // that the status decides before the header is believed.
    const std::vector<Case> cases = {
        {wpxtest::HttpStep().withHeader("COUNTRY", "FRA"), "Invalid country value : 'FRA'"},
        {wpxtest::HttpStep(), "Invalid country value : ''"},
        {wpxtest::HttpStep().withStatus(404).withHeader("COUNTRY", "FR"), "Http error, status: 404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        server.script("/country", {c.step});
        EXPECT_EQ(lookup(0), "YY");
        EXPECT_THAT(readLog(), HasSubstr(c.logged));
        // A failed lookup stores nothing. "YY" in the policy would answer later lookups, and the
        // next case here would not reach the server.
        EXPECT_EQ(storedCountry(), "(none)");
    }
    EXPECT_THAT(readLog(), HasSubstr("GetCountry"));
}

TEST_F(CountryTest, UrlsOutsideTheMakersSitesAreNotAsked) {
    // A stored country that could answer at once. Getting "YY" all the same proves that the URL is
    // checked before the policy is read. The last URL in the list does lead to the mapped host,
    // but has a user part before the @ and is refused for it.
    ASSERT_TRUE(WritePolicyValue(nullptr, "Country", "US"));
    char country[3] = {};
    for (const char *refused :
         {"", "http://geo.example.com/country", "http://evil.example@geo.orviksoft.com/"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(GetCountry(refused, country), 0);
        EXPECT_STREQ(country, "YY");
    }
    EXPECT_EQ(GetCountry(nullptr, country), 0);
    EXPECT_STREQ(country, "YY");
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(CountryTest, UnreachableServiceLeavesYY) {
    // Takes the host mapping away again, so the request fails before there is any HTTP status to
    // judge. The caller sees the same 0 and "YY" as after a bad answer; the log tells them apart.
    machine().reprofile({{"HostMap", ""}});
    EXPECT_EQ(lookup(0), "YY");
    EXPECT_THAT(readLog(), HasSubstr("HttpSendRequest failed"));
}

} // namespace
