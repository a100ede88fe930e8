// The install flow's download paths, the digest table and the checks of downloaded packages.
#include "WrapperOnline.h"

#include "WrapperTest.h"

#include <string>

namespace {

class WrapperOnlineFlowTest : public WrapperTest {
protected:
    void TearDown() override {
        SetPackageDigests(nullptr, 0);
        SetPackageFolder("");
        SetAuFolder("");
        WrapperTest::TearDown();
    }
    static constexpr const char *kOrvikData = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";
};

TEST_F(WrapperOnlineFlowTest, PackagePathsLieUnderTheUserDataFolderAndTheirFoldersAreCreated) {
    char path[1024] = "old";
    char folder[1024] = "old";
    ASSERT_EQ(GetMsiDownloadPath(path, folder, "ovm1.8.0_93full", false), 1);
    EXPECT_EQ(std::string(folder), std::string(kOrvikData) + "ovm1.8.0_93");
    EXPECT_EQ(std::string(path), std::string(kOrvikData) + "ovm1.8.0_93\\ovm1.8.0_93full.msi");
    EXPECT_STREQ(GetPackageFolder(), folder);
    EXPECT_TRUE(hostExists(folder));

    ASSERT_EQ(GetMsiDownloadPath(path, folder, "ovm1.8.0_93patch", true), 1);
    EXPECT_EQ(std::string(path), std::string(kOrvikData) + "ovm1.8.0_93_x64\\ovm1.8.0_93patch.msi");
    EXPECT_TRUE(hostExists(folder));

    ASSERT_EQ(GetAuDownloadPath(path, folder), 1);
    EXPECT_EQ(std::string(folder), std::string(kOrvikData) + "AU\\");
    EXPECT_EQ(std::string(path), std::string(kOrvikData) + "AU\\upagent.msi");
    EXPECT_STREQ(GetAuFolder(), folder);
    EXPECT_TRUE(hostExists(folder));
}

TEST_F(WrapperOnlineFlowTest, APackageNameThatDoesNotFitLeavesTheOutputsAlone) {
    char path[1024] = "old";
    char folder[1024] = "old";
    const std::string longName(1000, 'n');
    EXPECT_EQ(GetMsiDownloadPath(path, folder, longName.c_str(), false), 0);
    EXPECT_STREQ(path, "old");
    EXPECT_STREQ(folder, "old");
    EXPECT_STREQ(GetPackageFolder(), "");
}

TEST_F(WrapperOnlineFlowTest, DigestTableLooksNamesUpCaseSensitively) {
    static const PackageDigest table[] = {{"upagent.msi", "aa"}, {"ovm1.8.0_93full.msi", "bb"}};
    EXPECT_EQ(FindPackageDigest("upagent.msi"), nullptr);
    SetPackageDigests(table, 2);
    EXPECT_STREQ(FindPackageDigest("upagent.msi"), "aa");
    EXPECT_STREQ(FindPackageDigest("ovm1.8.0_93full.msi"), "bb");
    EXPECT_EQ(FindPackageDigest("UPAGENT.MSI"), nullptr);
    EXPECT_EQ(FindPackageDigest(nullptr), nullptr);
}

} // namespace
