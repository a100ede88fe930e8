/*
 * Checks the settings the install flow keeps for the whole process and the decisions drawn from
 * them, such as whether a launch is an automatic update, whether the disk has room and where the
 * sponsor library goes. A test typically stores a value through a setter and then asks its getter,
 * or a function that depends on it. As this state outlives a test, the base fixture resets it
 * before each one, and several tests also restore what they changed. Disk space and the system
 * version come from the simulated machine's profile, and the policy values from its registry.
 */
#include "wrapper/WrapperOnline.h"

#include "WrapperTest.h"
#include "common/SysInfo.h"
#include "config/InstallConfigData.h"
#include "wrapper/UpdateConf.h"

#include <string>
#include <vector>

namespace {

class WrapperOnlineTest : public WrapperTest {};

// SetUp has just put the method, the flags and the error code back, but it does not touch the
// installer kind or the product kind, so those two are the values the process started with.
TEST_F(WrapperOnlineTest, StartsAsTheRuntimeInstallerWithTheDefaultMethod) {
    EXPECT_TRUE(IsRuntimeInstaller());
    EXPECT_STREQ(GetProductKind(), "ovm");
    EXPECT_STREQ(GetInstallMethod(), "orvother");
    EXPECT_EQ(GetSponsorsFlag(), 1);
    EXPECT_EQ(IsPostStatusOn(), 0);
    EXPECT_EQ(GetFlowErrorCode(), 0);
    EXPECT_FALSE(IsAutoUpdateLaunch());
}

// One setter with its getter. The capacity counts the closing zero, so the country's 4 means at
// most three letters.
struct SetterCase {
    const char *name;
    int (*set)(const char *);
    const char *(*get)();
    size_t capacity; // longest text stored + 1
};

TEST_F(WrapperOnlineTest, SettersRefuseTextsThatDoNotFitAndKeepTheOldValue) {
    const std::vector<SetterCase> cases = {
        {"post-status URL", SetPostStatusUrl, GetPostStatusUrl, 256},
        {"country-lookup URL", SetCountryLookupUrl, GetCountryLookupUrl, 256},
        {"sponsor digest", SetSponsorChecksum, GetSponsorChecksum, 1024},
        {"package folder", SetPackageFolder, GetPackageFolder, 1024},
        {"auto-update folder", SetAuFolder, GetAuFolder, 1024},
        {"country", SetFlowCountry, GetFlowCountry, 4},
    };
    // For the country "aaa" is stored, then "bbbb" is refused with 0 and "aaa" stays: a text that
    // is too long is never cut to fit. Null is refused as well, while an empty text is accepted
    // and is the way to clear a value.
    for (const SetterCase &c : cases) {
        const std::string longest(c.capacity - 1, 'a');
        const std::string tooLong(c.capacity, 'b');
        EXPECT_EQ(c.set(longest.c_str()), 1) << c.name;
        EXPECT_EQ(std::string(c.get()), longest) << c.name;
        EXPECT_EQ(c.set(tooLong.c_str()), 0) << c.name;
        EXPECT_EQ(std::string(c.get()), longest) << c.name;
        EXPECT_EQ(c.set(nullptr), 0) << c.name;
        EXPECT_EQ(c.set(""), 1) << c.name;
        EXPECT_STREQ(c.get(), "") << c.name;
    }
}

TEST_F(WrapperOnlineTest, InstallMethodKeepsEighteenCharacters) {
    // This setter cuts where the others refuse: of the 26 characters the first 18 are kept. Null
    // clears the method instead of being turned down.
    SetInstallMethod("orvau-m-with-a-long-suffix");
    EXPECT_STREQ(GetInstallMethod(), "orvau-m-with-a-lon");
    SetInstallMethod(nullptr);
    EXPECT_STREQ(GetInstallMethod(), "");
    SetInstallMethod("orvother");
}

TEST_F(WrapperOnlineTest, AutoUpdateLaunchIsKnownByItsMethodIgnoringCase) {
    // The whole method has to equal "orvau" or "orvau-m" in any case. It is no prefix test, so
    // "orvau-x" and even "orvau" with a space after it do not count.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"orvau", true},   {"ORVAU-M", true},   {"OrvAu", true}, {"orvau-x", false},
        {"orvau ", false}, {"orvother", false}, {"", false},     {"orva", false}};
    for (const auto &[method, expected] : cases) {
        SetInstallMethod(method);
        EXPECT_EQ(IsAutoUpdateLaunch(), expected) << method;
    }
    SetInstallMethod("orvother");
}

TEST_F(WrapperOnlineTest, MsiUrlNeedsAFileNameBeforeTheExtension) {
    // The extension must end the text and at least one character must precede it: ".msi" fails,
    // "a.msi" passes, and a question mark after the extension is enough to fail.
    const std::vector<std::pair<const char *, bool>> cases = {
        {".msi", false},   {"a.msi", true},
        {"A.MSI", true},   {"http://x/ovm.Msi", true},
        {"msi", false},    {"http://x/ovm.msi?", false},
        {"a.msix", false}, {"", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(IsMsiUrl(text), expected) << text;
    EXPECT_FALSE(IsMsiUrl(nullptr));
}

TEST_F(WrapperOnlineTest, FreeSpaceIsComparedInWholeMegabytes) {
    const unsigned long long mb = 1ull << 20;
    // Bytes are rounded down to whole megabytes before the comparison: 16 MB less one byte counts
    // as 15 and is enough, while 15 MB less one byte counts as 14 and is not. The last case, 1 TB,
    // guards against a result cut to 32 bits.
    const std::vector<std::pair<unsigned long long, bool>> cases = {
        {15 * mb, true}, {15 * mb - 1, false}, {16 * mb - 1, true}, {0, false}, {(1ull << 40), true}};
    for (const auto &[freeBytes, enough] : cases) {
        machine().reprofile({{"FreeDiskSpace", std::to_string(freeBytes)}});
        EXPECT_EQ(IsFreeSpaceAvailable("C:\\", 15), enough) << freeBytes;
        // This function takes no arguments, and its answer matches a limit of 15 MB in each case.
        EXPECT_EQ(CheckDiskSpace(), enough) << freeBytes;
    }
}

TEST_F(WrapperOnlineTest, FreeSpaceThatCannotBeHadDoesNotStopTheInstallation) {
    // Space that cannot be found out counts as enough, so the result true does not prove that
    // there is room. Only a measured shortage gives false.
    EXPECT_TRUE(IsFreeSpaceAvailable("C:\\No\\Such\\Folder", 15));
    EXPECT_TRUE(IsFreeSpaceAvailable("Q:\\", 15000));
    // On XP the data folder is the roaming one, and its drive is the one asked.
    machine().reprofile({{"OsVersion", "5.1"}, {"FreeDiskSpace", "0"}});
    // The system version is taken over by this call, so it has to follow the change of profile,
    // and again at the end so that the XP answers do not stay for later tests.
    SysInfoImpl::initialize();
    EXPECT_FALSE(CheckDiskSpace());
    machine().reprofile({{"OsVersion", "10.0"}});
    SysInfoImpl::initialize();
}

// The name buffer is both input and output: it comes in with the base URL and leaves with the
// library's full URL. Both sizes include the closing zero, so the 19-character path needs 20 bytes
// and the 31-character URL needs 32.
TEST_F(WrapperOnlineTest, SponsorLibraryPathIsBuiltOnlyWhenBothTextsFit) {
    ASSERT_EQ(SetPackageFolder("C:\\pkg"), 1);
    const std::string base = "https://sp.example/";
    const std::string url = base + "orvik_sp.dll";
    const std::string path = "C:\\pkg\\orvik_sp.dll";
    struct Case {
        size_t pathSize, nameSize;
        int result;
    };
    const std::vector<Case> cases = {{path.size() + 1, url.size() + 1, 1},
                                     {path.size(), url.size() + 1, 0},
                                     {path.size() + 1, url.size(), 0}};
    for (const Case &c : cases) {
        char pathOut[64] = "unchanged";
        char name[64] = {};
        // A successful call appends to the name, so each case starts from a fresh copy of the base
        // URL.
        std::memcpy(name, base.c_str(), base.size() + 1);
        EXPECT_EQ(GetSponsorLibraryPath(pathOut, c.pathSize, name, c.nameSize), c.result) << c.pathSize;
        // Both lengths are checked before either text is written: when just one of them is a byte
        // short, both buffers keep what they had.
        EXPECT_EQ(std::string(pathOut), c.result ? path : "unchanged");
        EXPECT_EQ(std::string(name), c.result ? url : base);
    }
    ASSERT_EQ(SetPackageFolder(""), 1);
}

TEST_F(WrapperOnlineTest, PostStatusOffDeletesThePolicyUrl) {
    // The URL is written straight to the registry, so what happens to it below is the work of the
    // flag alone: switching it on leaves the value and switching it off deletes it.
    ASSERT_TRUE(WritePolicyValue(nullptr, "PostStatusUrl", "https://ping.example/"));
    SetPostStatus(1);
    EXPECT_EQ(IsPostStatusOn(), 1);
    EXPECT_TRUE(
        valueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "PostStatusUrl"));
    SetPostStatus(0);
    EXPECT_EQ(IsPostStatusOn(), 0);
    EXPECT_FALSE(
        valueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy", "PostStatusUrl"));
    // Only the value is removed; the key stays for the other policy values.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy"));
}

// The one global configuration is loaded here only, so the order of the steps is the test.
TEST_F(WrapperOnlineTest, CommandLineDecidesOverrideAndSponsorPreference) {
    EXPECT_TRUE(IsOverrideAllowed());
    // The flow's own preference is still empty here, so the one from the configuration is taken.
    // After the command line has been stored this no longer works, which is why it comes first.
    EXPECT_EQ(SetSponsorPreference("fromXml"), 1);
    EXPECT_STREQ(GetSponsorPreference(), "fromXml");

    ASSERT_EQ(installConfigData()._LoadConfigSettings(nullptr,
                                                      {"C:\\setup.exe", "-no_override", "SPONSORPREF=cmd"}),
              0);
    EXPECT_FALSE(IsOverrideAllowed());
    // The flow stores the setting's value; the configuration's preference no longer replaces it.
    SetFlowSponsorPreference(GetStringConfigValue(SPONSORPREF).c_str());
    // The call returns 1 although "cmd" stays in force, so its result does not tell whether the
    // text was taken.
    EXPECT_EQ(SetSponsorPreference("fromXml2"), 1);
    EXPECT_STREQ(GetSponsorPreference(), "cmd");
}

} // namespace
