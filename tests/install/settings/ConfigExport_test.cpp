// Export: the bytes of a new and of a rewritten file, folders made on the way, the access list of
// a new file, and failures that must leave an earlier file as it was.
#include "Windows.h"
#include "WorkFolderTest.h"
#include "settings/ConfigExport.h"
#include "settings/PlainTextFileConfigParser.h"
#include "settings/SettingsException.h"
#include "settings/TextEncoding.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace settings_impl;

namespace {

class ConfigExportTest : public wpxtest::WorkFolderTest {
protected:
    // Exports to a name made canonical; the code raised, or 0.
    static int32_t exportTo(const IConfig &config, const std::string &name) {
        // Only settings::Exception is turned into a code. Any other exception passes through and
        // fails the test, so 0 really means that the export finished.
        try {
            exportConfig(config, FileName(name).canonical());
            return 0;
        } catch (const settings::Exception &error) {
            return error.code();
        }
    }

    static std::unique_ptr<IConfig> parse(const std::string &text,
                                          const ConfigValidator *validator = nullptr) {
        // Keys without a value are allowed so that a line such as "F" can be tested. The validator
        // is a plain pointer that the caller keeps alive, and null is the default for tests that
        // need no typed values.
        PlainTextFileConfigParser parser(text);
        parser.setAllowKeysWithoutValue(true);
        parser.setValidator(validator);
        return parser.parse();
    }

    unsigned modeOf(const std::string &windowsPath) {
        // Zeroed first, so that a failed stat yields mode 0 and not random bits. The mask keeps
        // just the permission bits.
        struct stat st {};
        EXPECT_EQ(stat(hostPath(windowsPath).c_str(), &st), 0) << windowsPath;
        return st.st_mode & 0777;
    }

    std::vector<std::string> folderEntries(const std::string &windowsFolder) {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(hostPath(windowsFolder)))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ConfigExportTest, NewFileHoldsSortedLinesWithLineFeeds) {
    const auto config = parse("a=2\nB=1\nF");
    ASSERT_EQ(exportTo(*config, "C:\\s\\new.cfg"), 0);
    // Keys are ordered by byte value, which puts capitals before small letters: B, F, a. A key
    // without a value is written without an equals sign.
    EXPECT_EQ(readHostFile("C:/s/new.cfg"), "B=1\nF\na=2\n");
}

TEST_F(ConfigExportTest, ExistingFileIsRewrittenWithCrLfAndKeepsItsMode) {
    // The old content is longer than the new one, so writing over it without cutting it off would
    // leave a tail behind.
    writeHostFile("C:/s/old.cfg", "old content that is longer than the new one\n");
    chmod(hostPath("C:/s/old.cfg").c_str(), 0600);
    const auto config = parse("a=2\nB=1\nF");
    ASSERT_EQ(exportTo(*config, "C:\\s\\old.cfg"), 0);
    EXPECT_EQ(readHostFile("C:/s/old.cfg"), "B=1\r\nF\r\na=2\r\n");
    EXPECT_EQ(modeOf("C:/s/old.cfg"), 0600u);
    // The export writes a sibling file on the way; only the target may remain in the folder.
    EXPECT_EQ(folderEntries("C:/s"), std::vector<std::string>{"old.cfg"});
}

TEST_F(ConfigExportTest, EmptyConfigurationWritesOneSpace) {
    const auto empty = createConfig();
    ASSERT_EQ(exportTo(*empty, "C:\\s\\empty.cfg"), 0);
    EXPECT_EQ(readHostFile("C:/s/empty.cfg"), " ");
    ASSERT_EQ(exportTo(*empty, "C:\\s\\empty.cfg"), 0); // now existing: no line feed to translate
    EXPECT_EQ(readHostFile("C:/s/empty.cfg"), " ");
}

TEST_F(ConfigExportTest, BothFormsReadBackToTheSameConfiguration) {
    ValidatorBuilder builder;
    builder.setBooleanValidator("B");
    builder.setIntegerValidator("N");
    builder.allowUnknownKeys(true);
    const auto validator = builder.createValidator();
    // Covers what could get lost on the way: a second equals sign and a # inside a value, spaces
    // round the key and value, a key without a value and a name outside ASCII. Yes and 0x10 must
    // be written as they were typed, not as true and 16.
    const auto config = parse("B=Yes\nN=0x10\nU = a=b # c\nFLAG\n\xC3\xA9=\xC3\xA9", validator.get());
    ASSERT_EQ(exportTo(*config, "C:\\s\\round.cfg"), 0);
    const std::string asNew = readHostFile("C:/s/round.cfg");
    EXPECT_EQ(asNew, "B=Yes\nFLAG\nN=0x10\nU=a=b # c\n\xC3\xA9=\xC3\xA9\n");
    ASSERT_EQ(exportTo(*config, "C:\\s\\round.cfg"), 0);
    const std::string asExisting = readHostFile("C:/s/round.cfg");
    EXPECT_EQ(asExisting, "B=Yes\r\nFLAG\r\nN=0x10\r\nU=a=b # c\r\n\xC3\xA9=\xC3\xA9\r\n");
    for (const std::string &text : {asNew, asExisting}) {
        const auto back = parse(text, validator.get());
        ASSERT_TRUE(back);
        EXPECT_TRUE(configsEqual(*config, *back)) << text;
    }
}

TEST_F(ConfigExportTest, MissingFoldersAreMadeAndNewFileGetsTheAccessList) {
    const auto config = parse("k=v");
    // Two folder levels are missing, so making just the last one would not be enough.
    ASSERT_EQ(exportTo(*config, "C:\\new1\\new2\\settings.cfg"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(hostPath("C:/new1/new2")));
    EXPECT_EQ(readHostFile("C:/new1/new2/settings.cfg"), "k=v\n");
    // Administrators full (owner), the domain's users read (group), Everyone read (others).
    EXPECT_EQ(modeOf("C:/new1/new2/settings.cfg"), 0644u);
    EXPECT_EQ(utf16ToUtf8(newFileAccessList()),
              "D:(A;;FA;;;BA)(A;;FR;;;S-1-5-21-1004336348-1177238915-682003330-513)(A;;FR;;;WD)");
}

TEST_F(ConfigExportTest, AccessListFollowsTheUsersAccountDomain) {
    // The list takes the user's SID, drops the last number, 1005, and puts 513, the domain users
    // group, in its place. S-1-5-18 is the local system account and has no such domain part, so
    // error 200 is raised.
    machine().reprofile({{"UserSid", "S-1-5-21-11-22-33-1005"}});
    EXPECT_EQ(utf16ToUtf8(newFileAccessList()), "D:(A;;FA;;;BA)(A;;FR;;;S-1-5-21-11-22-33-513)(A;;FR;;;WD)");
    machine().reprofile({{"UserSid", "S-1-5-18"}}); // not an account of a domain
    try {
        newFileAccessList();
        ADD_FAILURE() << "made an access list without an account domain";
    } catch (const settings::Exception &error) {
        EXPECT_EQ(error.code(), 200);
    }
    const auto config = parse("k=v");
    EXPECT_EQ(exportTo(*config, "C:\\s\\new.cfg"), 200);
    // The access list is needed to create a new file, so without one no file may appear.
    EXPECT_FALSE(std::filesystem::exists(hostPath("C:/s/new.cfg")));
}

TEST_F(ConfigExportTest, FolderThatCannotBeMadeGives311) {
    writeHostFile("C:/blocker", "a file where a folder should be");
    const auto config = parse("k=v");
    // The folder x would have to be made inside a plain file, which cannot work. The file in the
    // way must not be replaced.
    EXPECT_EQ(exportTo(*config, "C:\\blocker\\x\\s.cfg"), 311);
    EXPECT_EQ(readHostFile("C:/blocker"), "a file where a folder should be");
}

TEST_F(ConfigExportTest, ReadOnlyExistingFileGives304AndStaysAsItWas) {
    writeHostFile("C:/s/ro.cfg", "keep=me\r\n");
    chmod(hostPath("C:/s/ro.cfg").c_str(), 0444);
    const auto config = parse("k=v");
    EXPECT_EQ(exportTo(*config, "C:\\s\\ro.cfg"), 304);
    EXPECT_EQ(readHostFile("C:/s/ro.cfg"), "keep=me\r\n");
    EXPECT_EQ(folderEntries("C:/s"), std::vector<std::string>{"ro.cfg"});
}

TEST_F(ConfigExportTest, FileHeldWithoutSharingGives304AndStaysAsItWas) {
    writeHostFile("C:/s/held.cfg", "keep=me\n");
    // Share mode 0 refuses every other open while the handle lives. It is closed before the
    // content is compared.
    HANDLE held = CreateFileA("C:\\s\\held.cfg", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto config = parse("k=v");
    // It cannot be opened for reading, so it is taken as new, and a new file finds the name taken.
    EXPECT_EQ(exportTo(*config, "C:\\s\\held.cfg"), 304);
    CloseHandle(held);
    EXPECT_EQ(readHostFile("C:/s/held.cfg"), "keep=me\n");
    EXPECT_EQ(folderEntries("C:/s"), std::vector<std::string>{"held.cfg"});
}

// A limit on file size makes the write stop midway, as a full disk would.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the export can report. The signal stays ignored after the
        // object is gone; only the limit is restored.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor is allowed to
        // raise the soft one again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(ConfigExportTest, FailureMidwayLeavesTheOldFileIntact) {
    const std::string old = "KEEP=1\r\nOTHER=2\r\n";
    writeHostFile("C:/s/runtime.cfg", old);
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "key" + std::to_string(i) + "=value\n";
    const auto config = parse(many);
    {
        // The text is well over 64 bytes, so the write breaks off inside it. The extra block ends
        // the limit before the last export, which has to succeed.
        WriteLimit limit(64);
        EXPECT_EQ(exportTo(*config, "C:\\s\\runtime.cfg"), 306);
        EXPECT_EQ(exportTo(*config, "C:\\s\\fresh.cfg"), 306);
    }
    EXPECT_EQ(readHostFile("C:/s/runtime.cfg"), old);
    EXPECT_EQ(folderEntries("C:/s"), std::vector<std::string>{"runtime.cfg"}); // nothing half-written left
    ASSERT_EQ(exportTo(*config, "C:\\s\\runtime.cfg"), 0);
    // Each of the 100 lines gains one carriage return, because the target already exists.
    EXPECT_EQ(readHostFile("C:/s/runtime.cfg").size(), many.size() + 100);
}

// An export cut off between writing its sibling and putting it in place leaves the sibling behind.
// Leftovers are removed by the next export, whether the target exists or is new, however many there
// are; one still held open by its writer stays and is stepped over.
TEST_F(ConfigExportTest, SiblingsLeftByInterruptedExportsAreRemovedAndNeverStopOne) {
    const auto config = parse("k=v");
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "existing target" : "new target");
        // Clears what the previous round left, above all the target itself, which must be missing
        // in the second round.
        std::filesystem::remove_all(hostPath("C:/s"));
        if (targetExists)
            writeHostFile("C:/s/runtime.cfg", "old=1\r\n");
        // Occupies the suffixes 0 to 99, so the export cannot simply count on a free low number.
        for (int n = 0; n < 100; ++n)
            writeHostFile("C:/s/runtime.cfg.new" + std::to_string(n), "half");
        // Opened without sharing, so this one sibling can be neither deleted nor reused while the
        // handle is open.
        HANDLE held = CreateFileA("C:\\s\\runtime.cfg.new7", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ASSERT_EQ(exportTo(*config, "C:\\s\\runtime.cfg"), 0);
        EXPECT_EQ(readHostFile("C:/s/runtime.cfg"), targetExists ? "k=v\r\n" : "k=v\n");
        EXPECT_EQ(folderEntries("C:/s"), (std::vector<std::string>{"runtime.cfg", "runtime.cfg.new7"}));
        CloseHandle(held);
        // By now the target exists in both rounds, hence the CRLF below. With the handle closed,
        // the leftover new7 can be removed as well.
        ASSERT_EQ(exportTo(*parse("k=w"), "C:\\s\\runtime.cfg"), 0);
        EXPECT_EQ(readHostFile("C:/s/runtime.cfg"), "k=w\r\n");
        EXPECT_EQ(folderEntries("C:/s"), std::vector<std::string>{"runtime.cfg"});
    }
}

TEST_F(ConfigExportTest, NameMustBeCanonical) {
    const auto config = parse("k=v");
    try {
        // Called directly because exportTo makes every name canonical. The error is a
        // std::logic_error, a mistake of the calling code and not a settings error with a code. It
        // is raised before any folder is made, as the last check shows.
        exportConfig(*config, FileName("C:\\s\\x.cfg"));
        ADD_FAILURE() << "exported to a name that is not canonical";
    } catch (const std::logic_error &error) {
        EXPECT_STREQ(error.what(), "canonicalized file name expected");
    }
    EXPECT_FALSE(std::filesystem::exists(hostPath("C:/s")));
}

// Serializing goes key by key; without stop-on-error a key that fails is left out.
TEST(ConfigSerializer, StopOnErrorDecidesWhetherAFailingKeyEndsTheRun) {
    // Records what reaches it and throws for the key "bad" before recording anything, so the
    // written text shows exactly which keys got through.
    class Failing : public IConfigEntrySerializer {
    public:
        void writeKey(const std::string &key) override { written += key + ";"; }
        void writeEntry(const std::string &key, const std::string &value) override {
            if (key == "bad")
                throw std::runtime_error("disk");
            written += key + "=" + value + ";";
        }
        std::string written;
    };
    ConfigEntries entries;
    entries["a"] = std::make_unique<ConfigEntry>("1", kUntypedText);
    entries["bad"] = std::make_unique<ConfigEntry>("2", kUntypedText);
    // A null entry stands for a key without a value and goes to writeKey, which is why c appears
    // without an equals sign.
    entries["c"] = nullptr;
    const auto config = createConfig(std::move(entries));
    Failing lenient;
    // The error for "bad" is swallowed and the run goes on to c.
    ConfigSerializer(lenient, false).serialize(*config);
    EXPECT_EQ(lenient.written, "a=1;c;");
    Failing strict;
    EXPECT_THROW(ConfigSerializer(strict, true).serialize(*config), std::runtime_error);
    // In strict mode the exception reaches the caller. What was written before it stays, and c is
    // not reached.
    EXPECT_EQ(strict.written, "a=1;");
}

} // namespace
