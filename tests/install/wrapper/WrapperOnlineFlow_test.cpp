// The install flow's download paths, the digest table and the checks of downloaded packages.
#include "wrapper/WrapperOnline.h"

#include "WrapperTest.h"
#include "wrapper/UpdateConf.h"

#include <string>

namespace {

class WrapperOnlineFlowTest : public WrapperTest {
protected:
    // The digest table, both folders and the error code belong to the process and not to the
    // fixture, so they are emptied here before the base takes the machine down.
    void TearDown() override {
        SetPackageDigests(nullptr, 0);
        SetPackageFolder("");
        SetAuFolder("");
        SetFlowErrorCode(0);
        WrapperTest::TearDown();
    }
    static constexpr const char *kOrvikData = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";
};

TEST_F(WrapperOnlineFlowTest, PackagePathsLieUnderTheUserDataFolderAndTheirFoldersAreCreated) {
    char path[1024] = "old";
    char folder[1024] = "old";
    // The ending "full" or "patch" is dropped for the folder but kept in the file name:
    // "ovm1.8.0_93full" gives the folder "ovm1.8.0_93" and in it "ovm1.8.0_93full.msi". A full
    // package and a patch of one version therefore share a folder.
    ASSERT_EQ(GetMsiDownloadPath(path, folder, "ovm1.8.0_93full", false), 1);
    EXPECT_EQ(std::string(folder), std::string(kOrvikData) + "ovm1.8.0_93");
    EXPECT_EQ(std::string(path), std::string(kOrvikData) + "ovm1.8.0_93\\ovm1.8.0_93full.msi");
    // Nothing here calls SetPackageFolder: building the path also records the folder for later
    // steps of the flow.
    EXPECT_STREQ(GetPackageFolder(), folder);
    EXPECT_TRUE(hostExists(folder));

    // The last argument asks for the 64-bit package, which adds "_x64" to the folder alone. The
    // file name stays the same, so the folder is what keeps the two kinds apart.
    ASSERT_EQ(GetMsiDownloadPath(path, folder, "ovm1.8.0_93patch", true), 1);
    EXPECT_EQ(std::string(path), std::string(kOrvikData) + "ovm1.8.0_93_x64\\ovm1.8.0_93patch.msi");
    EXPECT_TRUE(hostExists(folder));

    ASSERT_EQ(GetAuDownloadPath(path, folder), 1);
    // This folder ends in a backslash and the package folder above does not, so a caller that
    // appends a file name has to treat the two differently.
    EXPECT_EQ(std::string(folder), std::string(kOrvikData) + "AU\\");
    EXPECT_EQ(std::string(path), std::string(kOrvikData) + "AU\\upagent.msi");
    EXPECT_STREQ(GetAuFolder(), folder);
    EXPECT_TRUE(hostExists(folder));
}

TEST_F(WrapperOnlineFlowTest, APackageNameThatDoesNotFitLeavesTheOutputsAlone) {
    char path[1024] = "old";
    char folder[1024] = "old";
    // The data folder takes 46 characters, so with this name the folder alone would need 1046,
    // more than a 1024-byte buffer holds.
    const std::string longName(1000, 'n');
    EXPECT_EQ(GetMsiDownloadPath(path, folder, longName.c_str(), false), 0);
    EXPECT_STREQ(path, "old");
    EXPECT_STREQ(folder, "old");
    // The recorded folder is still the empty one from SetUp, so a refused name changes neither the
    // outputs nor the flow's state.
    EXPECT_STREQ(GetPackageFolder(), "");
}

TEST_F(WrapperOnlineFlowTest, DigestTableLooksNamesUpCaseSensitively) {
    static const PackageDigest table[] = {{"upagent.msi", "aa"}, {"ovm1.8.0_93full.msi", "bb"}};
    // With no table set each lookup gives null, which callers have to take as "no digest known"
    // and not as a failure.
    EXPECT_EQ(FindPackageDigest("upagent.msi"), nullptr);
    SetPackageDigests(table, 2);
    EXPECT_STREQ(FindPackageDigest("upagent.msi"), "aa");
    EXPECT_STREQ(FindPackageDigest("ovm1.8.0_93full.msi"), "bb");
    EXPECT_EQ(FindPackageDigest("UPAGENT.MSI"), nullptr);
    EXPECT_EQ(FindPackageDigest(nullptr), nullptr);
}

// SHA-256 of "hello".
const char *const kHelloDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

TEST_F(WrapperOnlineFlowTest, DownloadedPackagesAreCheckedAgainstTheDigestTable) {
    // Both entries expect the digest of "hello". The second file below differs from it in the case
    // of one letter, which is enough to change its SHA-256.
    static const PackageDigest table[] = {{"upagent.msi", kHelloDigest},
                                          {"ovm1.8.0_93full.msi", kHelloDigest}};
    SetPackageDigests(table, 2);
    // The table holds bare file names while the calls pass full paths, so the check has to look up
    // the part after the last backslash.
    const std::string folder = "C:\\Users\\user\\Downloads\\";
    wpxtest::writeHostFile(machine().host(folder + "upagent.msi"), "hello");
    wpxtest::writeHostFile(machine().host(folder + "ovm1.8.0_93full.msi"), "hellO");
    wpxtest::writeHostFile(machine().host(folder + "other.msi"), "anything");
    char message[2048] = "";

    SetFlowErrorCode(0);
    EXPECT_EQ(IsFileDownloaded((folder + "upagent.msi").c_str(), message), 1);
    EXPECT_EQ(IsFileDownloaded((folder + "other.msi").c_str(), message), 1) << "not in the table: no check";
    // Success writes neither the message nor the error code, so a caller that wants to rely on
    // them has to clear them first, as is done here.
    EXPECT_STREQ(message, "");
    EXPECT_EQ(GetFlowErrorCode(), 0);

    EXPECT_EQ(IsFileDownloaded((folder + "ovm1.8.0_93full.msi").c_str(), message), 0);
    EXPECT_EQ(std::string(message), "Downloaded File " + folder + "ovm1.8.0_93full.msi is corrupt.");
    EXPECT_EQ(GetFlowErrorCode(), 901);
    EXPECT_FALSE(hostExists(folder + "ovm1.8.0_93full.msi")) << "a corrupt package is deleted";

    // The call before deleted this file, so the same path now counts as missing and the code
    // changes from 901 to 900. Swapping the two calls would break both expectations. A null
    // message buffer is accepted, and the failure then shows in the result and the code alone.
    EXPECT_EQ(IsFileDownloaded((folder + "ovm1.8.0_93full.msi").c_str(), nullptr), 0);
    EXPECT_EQ(GetFlowErrorCode(), 900);
    EXPECT_EQ(IsFileDownloaded((folder + "missing.msi").c_str(), message), 0);
    EXPECT_EQ(std::string(message), "File " + folder + "missing.msi does not exist.");
}

TEST_F(WrapperOnlineFlowTest, AFileThatDoesNotDecompressIsDeletedWithTheCoder) {
    // Unlike in the test above, the folder has no backslash at its end, and the file names are
    // joined to it with one.
    const std::string folder = "C:\\Users\\user\\Downloads";
    const std::string package = folder + "\\upagent.msi";
    wpxtest::writeHostFile(machine().host(package), "not an LZMA stream");
    char message[2048] = "";
    SetFlowErrorCode(0);
    // The module handle is just the address of a local buffer: a value that is not null, but for
    // which no library was loaded.
    EXPECT_EQ(UncompressDownloadedFile(reinterpret_cast<HMODULE>(&message), folder.c_str(), package.c_str(),
                                       message),
              0);
    EXPECT_STREQ(message, "Uncompression of downloaded file failed.");
    EXPECT_EQ(GetFlowErrorCode(), 904);
    // A failed decompression leaves none of its three files behind: the download, the coder and
    // the partly written output.
    EXPECT_FALSE(hostExists(package));
    EXPECT_FALSE(hostExists(folder + "\\LZMA_EXE"));
    EXPECT_FALSE(hostExists(folder + "\\msi.tmp"));
}

TEST_F(WrapperOnlineFlowTest, PolicyAfterDownloadRecordsMethodAndStatusUrlAndTakesTheStoredCountry) {
    seed(std::string("[") + kPolicy32 + "]\n\"Country\"=\"DE\"\n");
    SetInstallMethod("orvtest");
    ASSERT_EQ(SetPostStatusUrl("https://stats.orviksoft.com/ping"), 1);
    SetPostStatus(1);
    // The flow's country starts empty, so the "DE" expected below can only have come from the
    // policy key seeded above.
    SetFlowCountry("");
    UpdatePolicyAfterDownload();
    EXPECT_STREQ(GetFlowCountry(), "DE");
    std::string bytes;
    // The path is written without WOW6432Node although the seed names it, because registry
    // redirection leads a 32-bit program to that branch. For "orvtest" the value is 8 bytes: 7
    // letters and the closing zero.
    ASSERT_TRUE(rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "Method", bytes));
    EXPECT_EQ(bytes, storedText("orvtest"));
    ASSERT_TRUE(
        rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "PostStatusUrl", bytes));
    EXPECT_EQ(bytes, storedText("https://stats.orviksoft.com/ping"));

    // With the pings off the country is neither read nor looked up.
    SetPostStatus(0);
    // "DE" is still in the registry at this point, so an empty country afterwards shows that the
    // stored value was not read.
    SetFlowCountry("");
    UpdatePolicyAfterDownload();
    EXPECT_STREQ(GetFlowCountry(), "");
    // TearDown does not cover the method and the status URL, so the test puts them back itself.
    SetInstallMethod("orvother");
    SetPostStatusUrl("");
}

} // namespace
