/*
 * Checks how installed runtimes are read from the registry: which version subkeys are listed,
 * which of several with one home survives, how versions compare and where the full version comes
 * from. The listing tests compose registry text with versionKey, import it with seed and only then
 * create InstalledRuntimes. getList takes a view number: 1 is the 32-bit view, 2 the 64-bit view
 * and 3 both together. An entry is listed only if its home has a launcher, so the fixture installs
 * launchers beforehand.
 */
#include "CommonTest.h"
#include "ProcessFixtures.h"
#include "common/InstalledRuntimes.h"

#include "Windows.h"

#include <string>
#include <vector>

using wpxtest::installFixture;

namespace {

// On a 64-bit machine the 32-bit view of SOFTWARE lies under WOW6432Node; opening SOFTWARE with
// KEY_WOW64_32KEY leads to the same keys.
const std::string runtimes32 =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Runtime Environment\\";
const std::string runtimes64 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\";

// Registry text for one version subkey; the home is a Windows path.
std::string versionKey(const std::string &parent, const std::string &name, const std::string &home,
                       bool runtimeLib = true, const std::string &fullVersion = "") {
    // Registry text needs each backslash inside a quoted value doubled, so C:\Orvik is written as
    // C:\\Orvik.
    std::string escaped;
    for (char c : home)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::string text = "[" + parent + name + "]\n\"OrvikHome\"=\"" + escaped + "\"\n\"MicroVersion\"=\"0\"\n";
    // A subkey without RuntimeLib is not listed, which the duplicate test uses for 1.7.0_80.
    if (runtimeLib)
        text += "\"RuntimeLib\"=\"" + escaped + "\\\\bin\\\\client\\\\orvik.dll\"\n";
    // The full version sits in a subkey named MSI, not among the version key's own values.
    if (!fullVersion.empty())
        text += "[" + parent + name + "\\MSI]\n\"FullVersion\"=\"" + fullVersion + "\"\n";
    return text;
}

class InstalledRuntimesTest : public CommonTest {
protected:
    // Homes with a launcher each; C:\Orvik\nolauncher has none.
    void SetUp() override {
        CommonTest::SetUp();
        for (const char *home :
             {"C:\\Orvik\\ovm8", "C:\\Orvik\\ovm8u101", "C:\\Orvik\\ovm7", "C:\\Orvik\\quiet"})
            installFixture(machine(), std::string(home) + "\\bin\\orvik.exe");
    }

    // Flattens entries to "version@home/family/view", so one vector comparison covers content and
    // order. The family is the version up to the underscore: 1.8.0_93 gives 1.8.0.
    static std::vector<std::string> describe(const OrvikVersionList &list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(std::string(list.first[i]->version) + "@" + list.first[i]->home + "/" +
                          list.first[i]->family + "/" + std::to_string(list.first[i]->view));
        return out;
    }
};

TEST_F(InstalledRuntimesTest, ListsEachViewWithoutDuplicateHomes) {
    std::string longName = "1.5.0_" + std::string(130, 'x'); // longer than a 128-byte buffer
    // Three of these subkeys drop out of view 1: "1.8" shares its home with 1.8.0_93, 1.7.0_80 has
    // no RuntimeLib, and the home of 1.6.0_45 has no launcher.
    seed(versionKey(runtimes32, "1.8", "C:\\Orvik\\ovm8") +
         versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8", true, "1.8.0_93-b27") +
         versionKey(runtimes32, "1.8.0_101", "C:\\Orvik\\ovm8u101") +
         versionKey(runtimes32, "1.7.0_80", "C:\\Orvik\\ovm7", false) +
         versionKey(runtimes32, "1.6.0_45", "C:\\Orvik\\nolauncher") +
         versionKey(runtimes32, longName, "C:\\Orvik\\quiet") +
         versionKey(runtimes64, "1.8.0_101", "C:\\Orvik\\ovm8u101"));
    InstalledRuntimes runtimes;
    // Entries follow the name order of the subkeys. 1.8.0_93 still precedes 1.8.0_101, because it
    // takes the place that "1.8" held for the same home.
    EXPECT_EQ(
        describe(runtimes.getList(1)),
        (std::vector<std::string>{longName + "@C:\\Orvik\\quiet/1.5.0/1", "1.8.0_93@C:\\Orvik\\ovm8/1.8.0/1",
                                  "1.8.0_101@C:\\Orvik\\ovm8u101/1.8.0/1"}));
    // View 0 gives the same list as view 1.
    EXPECT_EQ(describe(runtimes.getList(0)), describe(runtimes.getList(1)));
    EXPECT_EQ(describe(runtimes.getList(2)),
              (std::vector<std::string>{"1.8.0_101@C:\\Orvik\\ovm8u101/1.8.0/2"}));
    // Three entries of view 1 and one of view 2: a home present in both views counts twice, since
    // duplicates are dropped only within a view.
    EXPECT_EQ(runtimes.getList(3).count, 4);
    EXPECT_EQ(runtimes.getList(4).count, 0);
    EXPECT_EQ(runtimes.getList(-1).count, 0);
}

TEST_F(InstalledRuntimesTest, SubkeyNamesBeyondTheRegistryLimitAreSkipped) {
    // That makes 304 characters, above the registry's limit of 255 for a key name.
    std::string tooLong = "1.0_" + std::string(300, 'y');
    std::string error;
    if (!wpx::registryImport(versionKey(runtimes32, tooLong, "C:\\Orvik\\ovm7"), error))
        GTEST_SKIP() << "the registry refuses names beyond its limit: " << error;
    seed(versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8"));
    InstalledRuntimes runtimes;
    // The overlong name sorts before 1.8.0_93, so it must be passed over without ending the
    // enumeration.
    EXPECT_EQ(describe(runtimes.getList(1)), (std::vector<std::string>{"1.8.0_93@C:\\Orvik\\ovm8/1.8.0/1"}));
}

TEST_F(InstalledRuntimesTest, LatestIsTheGreatestVersionRecord) {
    seed(versionKey(runtimes32, "1.8.0_101", "C:\\Orvik\\ovm8u101") +
         versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8"));
    InstalledRuntimes runtimes;
    ASSERT_NE(runtimes.getList(1).getLatest(), nullptr);
    // As text 1.8.0_93 would be the greater, since 9 follows 1; as versions 101 beats 93.
    EXPECT_STREQ(runtimes.getList(1).getLatest()->version, "1.8.0_101");
    // An empty list has no latest entry and yields null.
    EXPECT_EQ(runtimes.getList(2).getLatest(), nullptr);
    // Names that are no version record keep the case-insensitive text order.
    EXPECT_TRUE(runtimeVersionLess("1.8.0_93", "1.8.0_101"));
    EXPECT_FALSE(runtimeVersionLess("1.8.0_101", "1.8.0_93"));
    // The trailing letter makes these no version records, so text order decides: at the first
    // difference 1 comes before 9.
    EXPECT_TRUE(runtimeVersionLess("1.8.0_101X", "1.8.0_93x"));
    EXPECT_FALSE(runtimeVersionLess("1.8.0_93x", "1.8.0_101X"));
    // Case is ignored by lowering letters: "[" sorts before "a" and "A" alike.
    struct Case {
        const char *a, *b;
        bool less;
    };
    // "_B" counts as "_b" and follows "_a", though the raw code of B (66) is below that of a (97).
    // Names equal apart from case are not less than each other, and a name that is a prefix of the
    // other comes first.
    const Case cases[] = {{"1.8.0_93x_B", "1.8.0_93x_a", false}, {"1.8.0_93x_a", "1.8.0_93x_B", true},
                          {"1.8.0_93x_[", "1.8.0_93x_A", true},  {"1.8.0_93x_A", "1.8.0_93x_[", false},
                          {"1.8.0_93X", "1.8.0_93x", false},     {"1.8.0_93x", "1.8.0_93X_", true}};
    for (const Case &c : cases)
        EXPECT_EQ(runtimeVersionLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(InstalledRuntimesTest, OfVersionsWithOneHomeTheGreatestVersionRecordStaysAlone) {
    // Subkeys enumerate in name order: 1.8.0_101 comes before 1.8.0_93, which is greater as text
    // but not as a version.
    seed(versionKey(runtimes32, "1.7", "C:\\Orvik\\ovm7") +
         versionKey(runtimes32, "1.7.0_80", "C:\\Orvik\\ovm7") +
         versionKey(runtimes32, "1.8.0_101", "C:\\Orvik\\ovm8") +
         versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8"));
    InstalledRuntimes runtimes;
    // For ovm7 the later subkey replaces the earlier one; for ovm8 the earlier 1.8.0_101 stays
    // when 1.8.0_93 arrives. The result therefore depends on the version, not on the order of
    // reading.
    EXPECT_EQ(describe(runtimes.getList(1)), (std::vector<std::string>{"1.7.0_80@C:\\Orvik\\ovm7/1.7.0/1",
                                                                       "1.8.0_101@C:\\Orvik\\ovm8/1.8.0/1"}));
}

TEST_F(InstalledRuntimesTest, HomesDifferingOnlyInCaseAreOneHome) {
    seed(versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8") +
         versionKey(runtimes32, "1.8.0_95", "c:\\ORVIK\\OVM8"));
    InstalledRuntimes runtimes;
    // The survivor keeps its own spelling of the home rather than that of the entry it replaced.
    EXPECT_EQ(describe(runtimes.getList(1)), (std::vector<std::string>{"1.8.0_95@c:\\ORVIK\\OVM8/1.8.0/1"}));
}

TEST_F(InstalledRuntimesTest, FullVersionFromTheRegistryOrTheLauncher) {
    seed(versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8", true, "1.8.0_93-b27") +
         versionKey(runtimes32, "1.8.0_101", "C:\\Orvik\\ovm8u101") +
         versionKey(runtimes32, "1.7.0_80", "C:\\Orvik\\quiet"));
    // The launcher fixture answers with the text of this file when it is asked for its full
    // version.
    wpxtest::writeHostFile(machine().host("C:\\Orvik\\ovm8u101\\bin\\fullversion.txt"), "1.8.0_101-b13\n");
    // A decoy: the registry already holds a full version for this home, so this text would show up
    // only if the launcher were run anyway.
    wpxtest::writeHostFile(machine().host("C:\\Orvik\\ovm8\\bin\\fullversion.txt"), "launcher not asked\n");
    InstalledRuntimes runtimes;
    OrvikVersionList list = runtimes.getList(1);
    // The indexes below rely on name order: 1.7.0_80, then 1.8.0_101, then 1.8.0_93.
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.first[0]->version, "1.7.0_80");
    EXPECT_STREQ(list.first[1]->getFullVersion(), "1.8.0_101-b13");
    EXPECT_STREQ(list.first[2]->getFullVersion(), "1.8.0_93-b27");
    // A launcher that prints nothing quoted gives "" and is asked again next time.
    EXPECT_STREQ(list.first[0]->getFullVersion(), "");
    // An empty answer is not cached. The field stays null, so the file written next is picked up
    // by the following call.
    EXPECT_EQ(list.first[0]->fullVersion, nullptr);
    wpxtest::writeHostFile(machine().host("C:\\Orvik\\quiet\\bin\\fullversion.txt"), "1.7.0_80-b15\n");
    EXPECT_STREQ(list.first[0]->getFullVersion(), "1.7.0_80-b15");
}

TEST(InstalledRuntimes32BitTest, OnlyThe32BitViewOnA32BitMachine) {
    // Sets the architecture when the machine is created, which is why this test builds its own
    // instead of using the fixture.
    wpxtest::TestMachine machine(std::map<std::string, std::string>{{"NativeArch", "x86"}});
    installFixture(machine, "C:\\Orvik\\ovm8\\bin\\orvik.exe");
    // With no second view, the plain SOFTWARE path is the 32-bit one, so this entry must appear in
    // view 1.
    seed(versionKey(runtimes64, "1.8.0_93", "C:\\Orvik\\ovm8"));
    InstalledRuntimes runtimes;
    EXPECT_EQ(runtimes.getList(1).count, 1);
    EXPECT_EQ(runtimes.getList(2).count, 0);
    EXPECT_EQ(runtimes.getList(3).count, 1);
    // View 3 hands out the same entry object as view 1, not a second copy of it.
    EXPECT_EQ(runtimes.getList(3).first[0], runtimes.getList(1).first[0]);
}

TEST_F(InstalledRuntimesTest, RegistryKeyHolderReportsCodes) {
    // The second section names the same key again and adds a DWORD value to those already there.
    seed(versionKey(runtimes32, "1.8.0_93", "C:\\Orvik\\ovm8") + "[" + runtimes32 +
         "1.8.0_93]\n\"Count\"=dword:00000007\n");
    RegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(holder.open("SOFTWARE\\OrvikSoft\\Missing", KEY_READ | KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(
        holder.open("SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\1.8.0_93", KEY_READ | KEY_WOW64_32KEY),
        ERROR_SUCCESS);
    EXPECT_STREQ(holder.value("OrvikHome").readValue().asString(), "C:\\Orvik\\ovm8");
    RegistryValueData count = holder.value("Count").readValue();
    EXPECT_EQ(count.type, static_cast<DWORD>(REG_DWORD));
    // A value that is not a string has no string form, so asString gives null instead of
    // converting the number.
    EXPECT_EQ(count.asString(), nullptr);
    RegistryValueData missing;
    // queryValue returns the error code rather than throwing, and leaves the data empty.
    EXPECT_EQ(holder.queryValue("Nothing", missing), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing.data.empty());
    char name[256];
    // The key was seeded without a full version and so has no subkey; index 0 already ends the
    // enumeration.
    EXPECT_EQ(holder.enumSubkey(name, sizeof name, 0), ERROR_NO_MORE_ITEMS);
}

} // namespace
