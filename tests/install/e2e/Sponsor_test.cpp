// Interactive runs with a sponsor offer: the configuration names the sponsor library's place
// ("SPWEB=" in its options) and digest; the flow verifies and decompresses the library, asks it for
// its offer, lets it deploy after the installation, and reports a bad library in the closing ping.
#include "InstallerRun.h"

#include "Windows.h"

#include <openssl/evp.h>

namespace e2e {
namespace {

const std::string kSponsorFolder = "/sp";
// Built from kSponsorFolder, which must stay defined above it: such constants of one file are
// initialised in the order they are written.
const std::string kSponsorUrl = "https://dl.orviksoft.com" + kSponsorFolder;

// EVP_Digest sets length to 32 for SHA-256, so the result has 64 lower-case digits.
std::string sha256Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, and one digit for each half, so small bytes keep their zero: 0xA7 gives
        // "a7", 0x05 gives "05". The bytes are unsigned, so the shift cannot yield a negative
        // index.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

class SponsorTest : public InstallerTest {
protected:
    // The sponsor library as the server keeps it: LZMA-compressed.
    std::string compressedSponsorLibrary() {
        // The tool is given paths of the emulated machine, while the test reads and writes host
        // files; machine().host() leads from one to the other.
        wpxtest::writeHostFile(machine().host("C:\\orvik_sp.dll"),
                               wpxtest::readHostFile(SPONSOR_LIBRARY_PATH));
        // EXPECT, because a failing ASSERT returns without a value, which a function returning a
        // string does not allow.
        EXPECT_EQ(runTool(LZMACODER_PATH, {"e", "C:\\orvik_sp.dll", "C:\\orvik_sp.lzma"}), 0);
        return wpxtest::readHostFile(machine().host("C:\\orvik_sp.lzma"));
    }
    // The digest is passed apart from the library, so that a test can announce one that does not
    // fit. The configuration is scripted after serveRelease(), so that the run receives this one.
    void serveSponsor(const std::string &library, const std::string &expectedDigest) {
        serveRelease();
        const std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<orvik-update>\n"
                                   "  <information version=\"1.0\" xml:lang=\"en\">\n"
                                   "    <msi-url>https://dl.orviksoft.com" +
                                   kPackagePath +
                                   "</msi-url>\n"
                                   "    <online-options>SPWEB=" +
                                   kSponsorUrl +
                                   "</online-options>\n"
                                   "    <post-status>https://stats.orviksoft.com" +
                                   kPingPath +
                                   "</post-status>\n"
                                   "    <sponsor-info>" +
                                   expectedDigest +
                                   "</sponsor-info>\n"
                                   "    <sponsor-preference>7</sponsor-preference>\n"
                                   "  </information>\n"
                                   "</orvik-update>\n";
        server().script(kConfigPath, {wpxtest::HttpStep().withBody(config)});
        server().script(kSponsorFolder + "/orvik_sp.dll", {wpxtest::HttpStep().withBody(library)});
    }
};

TEST_F(SponsorTest, AVerifiedSponsorLibraryMakesItsOfferAndDeploysAfterTheInstallation) {
    const std::string library = compressedSponsorLibrary();
    // The digest covers the compressed bytes, as they are served, not the library inside them.
    serveSponsor(library, sha256Hex(library));
    const RunResult run = runInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // The fixture answers 1000 per call plus the preference, and deploys with 1000 + 10 * offer + the
    // location's length.
    EXPECT_NE(run.log.find("First call to orvik_sp.dll returned: 1007"), std::string::npos) << run.log;
    // The sponsor address is 27 characters long, so this is 1000 + 10070 + 27 = 11097. The offer
    // 1007 in it already holds the configuration's preference, 7.
    const int deployed = 1000 + 10 * 1007 + static_cast<int>(kSponsorUrl.size());
    EXPECT_NE(run.log.find("Parsed SPWEB as: " + kSponsorUrl), std::string::npos);
    EXPECT_NE(run.log.find("Second call to orvik_sp.dll returned: " + std::to_string(deployed)),
              std::string::npos)
        << run.log;
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find("<evar30>-1</evar30>"), std::string::npos) << "no sponsor check failed";
    EXPECT_FALSE(
        machineFileExists("C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93\\orvik_sp.dll"));
}

TEST_F(SponsorTest, ASponsorLibraryWithAnotherDigestIsNotLoadedAndIsReportedAsMinus30) {
    const std::string library = compressedSponsorLibrary();
    // The added "x" makes a well-formed digest of other bytes. The library itself is served
    // intact, so the announced digest is all that differs from the test above.
    serveSponsor(library, sha256Hex(library + "x"));
    const RunResult run = runInstaller({});
    // A rejected sponsor library does not fail the installation: the run still ends with 0, and
    // evar30 in the ping carries the -30.
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("Invalid SP DLL checksum. Disabling SP."), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("First call to orvik_sp.dll"), std::string::npos);
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find("<evar30>-30</evar30>"), std::string::npos) << pings()[0];
}

} // namespace
} // namespace e2e
