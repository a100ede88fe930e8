// The auto-update schedule and notification settings in the registry, per component layout.
#include "TestMachine.h"
#include "Windows.h"
#include "common/Logger.h"
#include "config/au/Config.h"
#include "config/au/RegData.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Both paths are relative to a root that already selects the 32-bit view, so they carry no
// WOW6432Node. The second key lies below the first.
const char *const kPolicy = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy";
const char *const kCheck = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy\\orvucheck";
// Imported registry text has no view to select, so it names the 32-bit view by its WOW6432Node
// path. It must lead to the same keys as kPolicy and kCheck, or seeded values would not be seen by
// the code under test.
const std::string kPolicyText = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Update\\Policy";
const std::string kCheckText = kPolicyText + "\\orvucheck";

class AuConfigTest : public wpxtest::MachineTest {
protected:
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    static void seed(const std::string &text) {
        std::string error;
        ASSERT_TRUE(wpx::registryImport(text, error)) << error;
    }
    std::string logText() {
        return wpxtest::readHostFile(machine().host(Logger::getInstance()->getFilePath()));
    }

    // Type and bytes of a value in the 32-bit view of HKLM (or of HKCU).
    static std::vector<BYTE> stored(const char *path, const std::string &name, DWORD *type,
                                    const RegistryKey &root = RegistryKey::HKLM_WOW64_32) {
        RegistryKey key(root, path, 0);
        return key.queryValue(name, type);
    }
    static DWORD dword(const char *path, const std::string &name) {
        return RegistryKey(RegistryKey::HKLM_WOW64_32, path, 0).queryDword(name);
    }
    static bool keyExists(const char *path) { return RegistryKey::HKLM_WOW64_32.subkeyExists(path); }

    // Registry text of a machine-scope protected REG_SZ value holding `bytes`.
    static std::string protectedText(const std::string &name, const std::vector<uint8_t> &bytes) {
        // Goes through the same steps as a stored schedule value, encryption and then base64, but
        // takes a payload of any length. That lets a test store values which decrypt well and
        // still have the wrong size.
        return "\"" + name + "\"=\"" + au::binary2string(au::encrypt(bytes, true)) + "\"\n";
    }
};

// The pattern of a random schedule: one bit of 0-6 in byte 0 and in byte 1, bytes 2 and 3 clear.
void expectRandomPattern(const au::Schedule &schedule) {
    const uint32_t frequency = static_cast<uint32_t>(schedule.frequency);
    EXPECT_EQ(frequency & 0xFFFF0000u, 0u) << std::hex << frequency;
    // Looks at the two low bytes in turn. For 0x0402 these are 0x02 and 0x04, each with one bit
    // set, so it passes.
    for (uint32_t byte : {frequency & 0xFFu, (frequency >> 8) & 0xFFu}) {
        EXPECT_EQ(__builtin_popcount(byte), 1) << std::hex << frequency;
        // 0x80 also has just one bit set, so the bit count alone would let bit 7 through.
        EXPECT_LT(byte, 0x80u) << std::hex << frequency;
    }
    EXPECT_GE(schedule.updateSchedule, 0);
    EXPECT_LT(schedule.updateSchedule, 24);
    EXPECT_GE(schedule.updateMin, 0);
    EXPECT_LT(schedule.updateMin, 60);
}

// Compares field by field, so that a failure names the field that differs.
void expectSame(const au::Schedule &a, const au::Schedule &b) {
    EXPECT_EQ(a.frequency, b.frequency);
    EXPECT_EQ(a.updateSchedule, b.updateSchedule);
    EXPECT_EQ(a.updateMin, b.updateMin);
}

TEST_F(AuConfigTest, ScheduleLayoutFollowsTheComponentMode) {
    // Mode 1 keeps the schedule as protected text in the subkey; modes 0 and -1 both use plain
    // DWORDs in the policy key itself.
    const struct {
        int mode;
        const char *key;
        const char *other; // where nothing is written
        DWORD type;
    } cases[] = {
        {1, kCheck, kPolicy, REG_SZ}, {0, kPolicy, kCheck, REG_DWORD}, {-1, kPolicy, kCheck, REG_DWORD}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // A new machine for each mode, otherwise the values written for one mode would be found in
        // the "other" key of the next.
        wpxtest::TestMachine fresh;
        // The frequency has two different non-zero bytes, so a wrong byte order would show.
        const au::Schedule written{0x0402, 13, 45};
        au::Config(c.mode).setSchedule(written);

        const struct {
            const char *name;
            int value;
        } values[] = {{"Frequency", 0x0402}, {"UpdateSchedule", 13}, {"UpdateMin", 45}};
        for (const auto &v : values) {
            DWORD type = 0;
            std::vector<BYTE> bytes = stored(c.key, v.name, &type);
            // Stops the test on a wrong type, because the code below interprets the bytes
            // according to it.
            ASSERT_EQ(type, c.type) << v.name;
            if (c.type == REG_SZ) {
                // Base64 of machine-scope protected little-endian bytes, stored with its zero.
                ASSERT_FALSE(bytes.empty());
                EXPECT_EQ(bytes.back(), 0);
                const std::string text(bytes.begin(), bytes.end() - 1);
                // A base64 encoder may wrap its output; the stored value has to be a single line.
                EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
                std::vector<uint8_t> plain = au::decrypt(au::string2binary(text));
                // The values fit into 16 bits, so the upper two bytes are zero: 0x0402 is stored
                // as 02 04 00 00 and 13 as 0D 00 00 00.
                EXPECT_EQ(plain, (std::vector<uint8_t>{static_cast<uint8_t>(v.value),
                                                       static_cast<uint8_t>(v.value >> 8), 0, 0}));
            } else {
                EXPECT_EQ(dword(c.key, v.name), static_cast<DWORD>(v.value));
            }
            // In mode 1 the other key is the parent of the one written, so it exists but must not
            // hold the values. In the other modes the subkey may be absent, and then there is
            // nothing to open.
            if (keyExists(c.other)) {
                EXPECT_FALSE(RegistryKey(RegistryKey::HKLM_WOW64_32, c.other, 0).valueExists(v.name));
            }
        }
        // Only the 32-bit view holds the policy.
        EXPECT_FALSE(RegistryKey::HKLM_WOW64_64.subkeyExists("SOFTWARE\\OrvikSoft"));

        bool ok = false;
        // Reads through a new Config, so the schedule has to come from the registry and not from
        // the object that wrote it.
        expectSame(au::Config(c.mode).getSchedule(&ok), written);
        EXPECT_TRUE(ok);
    }
}

TEST_F(AuConfigTest, AnOlderComponentsSettingsSurviveTheUpgrade) {
    // The layout of mode 0: plain DWORDs in the policy key. 0x1e is minute 30, and of the two
    // notification values only the install one is set.
    seed("[" + kPolicyText +
         "]\n\"Frequency\"=dword:00000410\n\"UpdateSchedule\"=dword:00000007\n\"UpdateMin\"=dword:0000001e\n"
         "\"NotifyDownload\"=dword:00000000\n\"NotifyInstall\"=dword:00000001\n");
    bool ok = false;
    au::Schedule schedule{};
    int notify = -1;
    {
        // The settings are carried over by the caller: they are read in mode 0 into variables that
        // outlive this block, then written again in mode 1. The old Config is gone before the new
        // layout is written.
        au::Config old(0);
        schedule = old.getSchedule(&ok);
        notify = old.getNotifyType();
    }
    EXPECT_TRUE(ok);
    expectSame(schedule, au::Schedule{0x410, 7, 30});
    EXPECT_EQ(notify, 1);

    au::Config(1).setSchedule(schedule);
    au::Config(1).setNotifyType(notify);

    au::Config updated(1);
    expectSame(updated.getSchedule(&ok), au::Schedule{0x410, 7, 30});
    EXPECT_TRUE(ok);
    EXPECT_EQ(updated.getNotifyType(), 1);
    // The notification values are plain DWORDs in mode 1 as well; it is the schedule that is
    // stored protected there.
    EXPECT_EQ(dword(kCheck, "NotifyDownload"), 0u);
    EXPECT_EQ(dword(kCheck, "NotifyInstall"), 1u);
    // Any fallback would have logged a "failed" line, so this shows that the values were really
    // read and not replaced by defaults.
    EXPECT_EQ(logText().find("failed"), std::string::npos) << logText();
}

TEST_F(AuConfigTest, AMissingPolicyKeyGetsARandomScheduleWrittenBack) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        wpxtest::TestMachine fresh;
        bool ok = false;
        const au::Schedule schedule = au::Config(mode).getSchedule(&ok);
        // The flag says that the returned schedule is stored in the registry, not that one was
        // found there. A fallback written back successfully therefore gives true.
        EXPECT_TRUE(ok);
        expectRandomPattern(schedule);
        const std::string log = logText();
        EXPECT_NE(log.find("getValue(DWORD) failed: "), std::string::npos) << log;
        EXPECT_NE(log.find("getSchedule failed: "), std::string::npos) << log;
        EXPECT_NE(log.find(", rescheduling"), std::string::npos) << log;
        EXPECT_NE(log.find("au::Config::getSchedule"), std::string::npos) << log;

        // The fallback is what the next reader finds.
        bool again = false;
        expectSame(au::Config(mode).getSchedule(&again), schedule);
        EXPECT_TRUE(again);
    }
}

TEST_F(AuConfigTest, AFallbackThatCannotBeWrittenIsReportedAsNotStored) {
    machine().reprofile({{"Elevated", "0"}});
    // Starts as true, so the false expected below must have been set by the call. Without
    // elevation the fallback cannot be written to HKLM, yet the caller still gets a usable
    // schedule.
    bool ok = true;
    expectRandomPattern(au::Config(1).getSchedule(&ok));
    EXPECT_FALSE(ok);
    // The flag is optional: a caller that does not care whether the schedule was stored passes
    // null.
    expectRandomPattern(au::Config(0).getSchedule(nullptr));
    EXPECT_NE(logText().find("setValue(DWORD) failed: "), std::string::npos);
}

TEST_F(AuConfigTest, RandomSchedulesKeepTheirPattern) {
    // Many draws, because a wrong range, such as hour 24 or bit 7, would show up in some of them
    // only.
    for (int i = 0; i < 500; ++i)
        expectRandomPattern(au::makeRandomSchedule());
}

// The first schedule a process draws; a parent test runs this one in fresh processes and reads the
// schedule from the file named by AU_SCHEDULE_OUT.
TEST_F(AuConfigTest, FirstScheduleOfAProcessKeepsItsPattern) {
    const au::Schedule s = au::makeRandomSchedule();
    expectRandomPattern(s);
    // In an ordinary run the variable is not set and the test just checks the pattern, so it
    // passes without a parent.
    if (const char *out = std::getenv("AU_SCHEDULE_OUT")) {
        std::ofstream(out) << s.frequency << "/" << s.updateSchedule << "/" << s.updateMin;
    }
}

// Each process draws its own schedules: four processes' first schedules all equal would mean an
// unseeded generator (by chance about 1 in 10^14).
TEST_F(AuConfigTest, ProcessesDrawDifferentSchedules) {
    std::vector<std::string> firsts;
    // The process id in the name keeps test runs going on at the same time from writing to the
    // same file.
    const std::string out = ::testing::TempDir() + "au_schedule_" + std::to_string(getpid());
    for (int child = 0; child < 4; ++child) {
        // The child replaces itself with a new run of this program. A fork alone would copy
        // whatever generator state the parent already has, and the draws would say nothing about
        // how a new process seeds itself.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set after the fork, so it reaches the child and leaves the parent's environment as
            // it was.
            setenv("AU_SCHEDULE_OUT", out.c_str(), 1);
            execl("/proc/self/exe", "config_tests",
                  "--gtest_filter=AuConfigTest.FirstScheduleOfAProcessKeepsItsPattern",
                  static_cast<char *>(nullptr));
            // Reached only if execl fails. It leaves without running the exit handlers copied from
            // the parent, and the status 127 makes the check below fail.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Status 0 also means that the pattern check in the child passed. The file is read only
        // after the child has ended, when its contents are complete.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::ifstream in(out);
        std::string text;
        std::getline(in, text);
        ASSERT_FALSE(text.empty());
        firsts.push_back(text);
    }
    std::remove(out.c_str());
    // Two equal schedules may happen by chance, so only four equal ones count as a failure. With 7
    // x 7 bit choices, 24 hours and 60 minutes there are 70560 schedules; if drawn evenly, three
    // more match the first with a chance of 1 in 70560 cubed, about 1 in 3.5 x 10^14.
    EXPECT_FALSE(firsts[0] == firsts[1] && firsts[1] == firsts[2] && firsts[2] == firsts[3]) << firsts[0];
}

// A schedule the new layout cannot read: the reason is logged and a fresh schedule replaces it.
struct UnreadableCase {
    const char *label;
    std::string line;              // a registry line under the orvucheck key, or
    const char *name;              // the name of a value that holds...
    std::vector<uint8_t> contents; // ...these bytes protected in the machine's scope
    // The reason expected in the log twice, once from reading the single value and once from
    // reading the schedule.
    const char *logged;
};

// GoogleTest finds this function through the namespace of the type and prints the label with it,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const UnreadableCase &c, std::ostream *os) {
    *os << c.label;
}

class AuUnreadableScheduleTest : public AuConfigTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(AuUnreadableScheduleTest, IsReplacedByAStoredRandomSchedule) {
    const UnreadableCase &c = GetParam();
    // Stores a readable schedule first. The import then replaces one of its three values, so
    // exactly that value is the cause of the failure.
    au::Config(1).setSchedule(au::Schedule{0x0101, 1, 1});
    seed("[" + kCheckText + "]\n" + (c.line.empty() ? protectedText(c.name, c.contents) : c.line));

    bool ok = false;
    const au::Schedule schedule = au::Config(1).getSchedule(&ok);
    EXPECT_TRUE(ok);
    expectRandomPattern(schedule);
    const std::string log = logText();
    EXPECT_NE(log.find(std::string("getValue(DWORD) failed: ") + c.logged), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("getSchedule failed: ") + c.logged + ", rescheduling"), std::string::npos)
        << log;
    // A second read returning the same schedule proves that the replacement was stored; a schedule
    // drawn anew would almost surely differ.
    expectSame(au::Config(1).getSchedule(nullptr), schedule);
}

// The cases fail at successive stages of reading: the registry type, the base64 text, the
// decryption and the size of the result. Empty text is valid base64 for no bytes and so fails only
// at decryption, while protected empty data decrypts and fails only because four bytes are needed.
INSTANTIATE_TEST_SUITE_P(
    Values, AuUnreadableScheduleTest,
    testing::Values(
        UnreadableCase{"PlainDword",
                       "\"Frequency\"=dword:00000101\n",
                       "",
                       {},
                       "query string value (Frequency) error: wrong type"},
        UnreadableCase{"NotBase64",
                       "\"UpdateSchedule\"=\"not base64!\"\n",
                       "",
                       {},
                       "string2binary (phase1) failed, sysError=13"},
        UnreadableCase{"NotProtected",
                       "\"UpdateMin\"=\"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n",
                       "",
                       {},
                       "decryption failed, sysError=13"},
        UnreadableCase{"EmptyText", "\"Frequency\"=\"\"\n", "", {}, "decryption failed, sysError=13"},
        UnreadableCase{"ThreeBytes", "", "Frequency", {1, 1, 0}, "decrypted data has wrong size"},
        UnreadableCase{"FiveBytes", "", "UpdateMin", {1, 0, 0, 0, 0}, "decrypted data has wrong size"},
        UnreadableCase{"NoBytes", "", "UpdateSchedule", {}, "decrypted data has wrong size"}),
    [](const testing::TestParamInfo<UnreadableCase> &info) { return std::string(info.param.label); });

// The notification pair as the component left it, and what reading it gives and leaves behind.
struct NotifyCase {
    const char *download; // registry data, or "" for a missing value
    const char *install;
    int expected;
    // What the registry must hold after the read, which shows whether reading changed the pair.
    DWORD afterDownload;
    DWORD afterInstall;
    bool reset; // logged and rewritten as download
};

TEST_F(AuConfigTest, NotifyTypeComesFromExactlyOneSetValueElseIsResetToDownload) {
    // The rule is that exactly one of the two is non-zero, whatever its value. So 7 and 0 mean
    // download and stay as they are, while 2 and 1 are both set and are rewritten as 1 and 0. A
    // missing value or one of the wrong type also leads to the reset.
    const NotifyCase cases[] = {
        {"dword:00000001", "dword:00000000", 0, 1, 0, false},
        {"dword:00000000", "dword:00000001", 1, 0, 1, false},
        {"dword:00000000", "dword:00000000", 0, 1, 0, true},
        {"dword:00000001", "dword:00000001", 0, 1, 0, true},
        {"dword:00000007", "dword:00000000", 0, 7, 0, false},
        {"dword:00000002", "dword:00000001", 0, 1, 0, true},
        {"dword:00000000", "dword:ffffffff", 1, 0, 0xffffffff, false},
        {"", "", 0, 1, 0, true},
        {"dword:00000000", "", 0, 1, 0, true},
        {"dword:00000000", "\"1\"", 0, 1, 0, true},
    };
    for (int mode : {1, 0}) {
        for (const NotifyCase &c : cases) {
            SCOPED_TRACE(std::to_string(mode) + ": " + c.download + " / " + c.install);
            wpxtest::TestMachine fresh;
            // The modes differ in the key but not in the encoding of this pair, so one table
            // serves both.
            const std::string keyText = mode == 1 ? kCheckText : kPolicyText;
            std::string text = "[" + keyText + "]\n";
            // An empty entry leaves its line out. With both left out the key is still imported,
            // just without values.
            if (*c.download)
                text += std::string("\"NotifyDownload\"=") + c.download + "\n";
            if (*c.install)
                text += std::string("\"NotifyInstall\"=") + c.install + "\n";
            seed(text);

            EXPECT_EQ(au::Config(mode).getNotifyType(), c.expected);
            const char *key = mode == 1 ? kCheck : kPolicy;
            EXPECT_EQ(dword(key, "NotifyDownload"), c.afterDownload);
            EXPECT_EQ(dword(key, "NotifyInstall"), c.afterInstall);
            // Compared in both directions: a reset must be logged, and a valid pair must not be
            // reported as one.
            EXPECT_EQ(logText().find(", reset to default") != std::string::npos, c.reset) << logText();
        }
    }
}

TEST_F(AuConfigTest, InconsistentNotifyValuesAreLoggedAsSuch) {
    seed("[" + kCheckText + "]\n\"NotifyDownload\"=dword:00000001\n\"NotifyInstall\"=dword:00000001\n");
    EXPECT_EQ(au::Config(1).getNotifyType(), 0);
    EXPECT_NE(logText().find("getNotifyType failed: inconsistent data, reset to default"), std::string::npos)
        << logText();
}

TEST_F(AuConfigTest, NotifyTypeThatCannotBeResetIsStillDownload) {
    // Neither the read nor the attempted reset can succeed here, since the key is missing and HKLM
    // cannot be written. The caller still gets the default instead of an exception.
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_EQ(au::Config(1).getNotifyType(), 0);
    // The policy key is the parent of the subkey used in mode 1, so its absence shows that neither
    // was created.
    EXPECT_FALSE(keyExists(kPolicy));
}

TEST_F(AuConfigTest, SetNotifyTypeWritesBothValues) {
    // One object writes and reads in turn, so it has to see its own changes. Each call must write
    // both values: setting one and leaving the other from before would give 1 and 1, which reading
    // treats as inconsistent.
    au::Config config(1);
    config.setNotifyType(1);
    EXPECT_EQ(dword(kCheck, "NotifyDownload"), 0u);
    EXPECT_EQ(dword(kCheck, "NotifyInstall"), 1u);
    EXPECT_EQ(config.getNotifyType(), 1);
    config.setNotifyType(0);
    EXPECT_EQ(dword(kCheck, "NotifyDownload"), 1u);
    EXPECT_EQ(dword(kCheck, "NotifyInstall"), 0u);
    EXPECT_EQ(config.getNotifyType(), 0);
}

TEST_F(AuConfigTest, AnUnknownNotifyTypeWritesNothing) {
    for (int type : {2, -1}) {
        SCOPED_TRACE(type);
        try {
            au::Config(1).setNotifyType(type);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "unknown notifyType");
        }
        // Looks at a key above the policy, to show that the type is refused before any part of the
        // path is created.
        EXPECT_FALSE(RegistryKey::HKLM_WOW64_32.subkeyExists("SOFTWARE\\OrvikSoft"));
        EXPECT_NE(logText().find("setNotifyType: unknown value: " + std::to_string(type)), std::string::npos);
    }
}

TEST_F(AuConfigTest, ValuesKeepAllThirtyTwoBitsInEveryEncoding) {
    // A descriptor gives the location, the value name and the encoding. Together the four rows use
    // each accepted location and each accepted encoding, 0 to 2 in both.
    const au::RegValueDescriptor descriptors[] = {
        {2, "UserBinary", 1}, {0, "MachineText", 2}, {1, "Plain", 0}, {2, "UserText", 2}};
    for (const au::RegValueDescriptor &d : descriptors) {
        // -1 and INT_MIN have the top bit set, and 0x01020304 has four different bytes, so lost
        // sign bits and swapped bytes would both show.
        for (int value : {0, 1, -1, INT_MIN, INT_MAX, 0x01020304}) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(value));
            // One object writes and another reads, so the value must pass through the registry.
            au::RegData(1).setValue(d, value);
            EXPECT_EQ(au::RegData(1).getValue(d), value);
        }
    }
    // Type 1 lives in the user's policy key as REG_BINARY protected in the user's scope.
    DWORD type = 0;
    std::vector<BYTE> bytes = stored(kPolicy, "UserBinary", &type, RegistryKey::HKCU_WOW64_32);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The last value of the loop is 0x01020304, which stored little-endian is 04 03 02 01.
    EXPECT_EQ(au::decrypt(bytes), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST_F(AuConfigTest, UnknownLocationsAndEncodingsAreRefusedAndLogged) {
    au::RegData data(1);
    // 3 and -1 lie just outside the accepted range, first as location and then as encoding.
    const struct {
        au::RegValueDescriptor descriptor;
        const char *message;
    } cases[] = {{{3, "x", 0}, "unknown reg location"},
                 {{-1, "x", 0}, "unknown reg location"},
                 {{0, "x", 3}, "unknown encryptionType"},
                 {{0, "x", -1}, "unknown encryptionType"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_THROW(data.setValue(c.descriptor, 1), std::logic_error);
        // Gives the name a valid DWORD in the policy key, so that a bad encoding is refused for
        // itself and not because there is no value to read.
        seed("[" + kPolicyText + "]\n\"x\"=dword:00000001\n");
        try {
            data.getValue(c.descriptor);
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_NE(logText().find(std::string("getValue(DWORD) failed: ") + c.message), std::string::npos);
        EXPECT_NE(logText().find(std::string("setValue(DWORD) failed: ") + c.message), std::string::npos);
    }
}

TEST_F(AuConfigTest, KeysAreKeptPerLocationAndAccessAndRetriedAfterAFailedOpen) {
    au::RegData older(0);
    // In mode 0 locations 0 and 1 share one key object. In mode 1 they are different keys, and
    // asking again for the same one returns the same object. The addresses are compared because
    // equal contents would not show this.
    EXPECT_EQ(&older.getKey(1, true), &older.getKey(0, true));
    au::RegData data(1);
    EXPECT_NE(&data.getKey(1, true), &data.getKey(0, true));
    EXPECT_EQ(&data.getKey(1, true), &data.getKey(1, true));

    au::RegData reader(1);
    // The failed open must not be remembered: once another object has created the key, the same
    // reader finds the value.
    EXPECT_THROW(reader.getValue(au::kNotifyInstall), std::runtime_error); // no key yet
    data.setValue(au::kNotifyInstall, 1);
    EXPECT_EQ(reader.getValue(au::kNotifyInstall), 1);
    EXPECT_EQ(&reader.getKey(1, false), &reader.getKey(1, false));
}

TEST_F(AuConfigTest, EmptyEncodingsAndTheirErrors) {
    EXPECT_EQ(au::binary2string({}), "");
    EXPECT_TRUE(au::string2binary("").empty());
    // The bits of FB FF split into 62, 63 and 60, which are "+", "/" and "8", with one "=" as
    // padding. This covers the two characters in which base64 alphabets differ.
    EXPECT_EQ(au::binary2string({0xfb, 0xff}), "+/8=");
    EXPECT_EQ(au::string2binary("+/8="), (std::vector<uint8_t>{0xfb, 0xff}));
    try {
        au::string2binary("@@@@");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "string2binary (phase1) failed, sysError=13");
    }
    // The largest 64-bit value, which a signed conversion would print as -1.
    EXPECT_EQ(au::uint64ToString(18446744073709551615ull), "18446744073709551615");
}

} // namespace
