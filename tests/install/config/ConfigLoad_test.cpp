// The settings files: valid files, every configuration error with its message, the size limit,
// keys refused in files, and export and restore of the runtime settings file byte for byte.
#include "ConfigTest.h"

#include "Windows.h"
#include "WpxMachineControl.h"
#include "common/Logger.h"

#include <filesystem>
#include <map>

namespace {

// The same file in two spellings: the code under test and its messages use the first, writing it
// on the host uses the second.
const char *const kInstallFile = "C:\\cfg\\install.cfg";
const char *const kInstallHostFile = "C:/cfg/install.cfg";
const char *const kRuntimePath = "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg";

// Builds the full text expected in a message box: the fixed heading, an empty line and then the
// error itself.
std::string message(const std::string &body) {
    return "Unable to install Orvik\n\n" + body;
}

class ConfigLoadTest : public ConfigTest {
protected:
    // The file has to be there before load() runs, since loading reads it through the INSTALLCFG
    // argument added here. Returns the code of the loading, 0 for success.
    int32_t loadWithInstallFile(const std::string &content, std::vector<std::string> arguments = {}) {
        writeHostFile(kInstallHostFile, content);
        arguments.push_back(std::string("INSTALLCFG=") + kInstallFile);
        return load(arguments);
    }
    std::string logText() {
        std::string hostLog;
        EXPECT_TRUE(wpx::toHostPath(Logger::getInstance()->getFilePath(), hostLog));
        std::string text = wpxtest::readHostFile(hostLog);
        // Carriage returns are dropped so that the tests can compare passages of several lines
        // written with "\n" alone.
        std::erase(text, '\r');
        return text;
    }
    bool runtimeFileExists() { return std::filesystem::exists(hostPath(kRuntimeFile)); }
};

TEST_F(ConfigLoadTest, ValidInstallFileIsReadWithCommentsBlankLinesAndEitherLineEnd) {
    // One file mixes both line ends, a comment, an empty line, a key in lower case, ":" with
    // spaces as separator, and both spellings of a truth value.
    EXPECT_EQ(
        loadWithInstallFile("# Orvik\r\n\r\nSTATIC=Enable\r\nauto_update : 0\nSPONSORPREF=none\n", {"/h"}),
        0);
    EXPECT_TRUE(config->GetBoolConfigValue(STATIC));
    EXPECT_FALSE(config->GetBoolConfigValue(AUTO_UPDATE));
    EXPECT_EQ(config->GetStringConfigValue(SPONSORPREF), "none");
    EXPECT_EQ(config->GetStringConfigValue(INSTALLCFG), kInstallFile);
    EXPECT_TRUE(boxes().empty());
    EXPECT_NE(logText().find("Path to the install configuration file is set to C:\\cfg\\install.cfg"),
              std::string::npos);
}

TEST_F(ConfigLoadTest, EachFileErrorShowsItsMessage) {
    struct Case {
        std::string name;
        std::string path;    // the install configuration file as named
        std::string content; // written to C:\cfg\install.cfg when not empty
        int32_t code;
        std::string text;
    };
    // Longer than the 260 characters of MAX_PATH, so the name itself is refused, whether or not
    // such a file exists.
    const std::string longPath = "C:\\" + std::string(300, 'a') + ".cfg";
    const std::vector<Case> cases = {
        {"missing", "C:\\cfg\\missing.cfg", "", 304,
         message("Unable to open file C:\\cfg\\missing.cfg.\nCheck that the configuration file exists and "
                 "that the "
                 "path to the file is correct.")},
        {"too long a name", longPath, "", 310,
         message("The path to the install configuration file is too long.\nCheck that the path is correct.")},
        {"above the drive", "C:\\..\\x.cfg", "", 311,
         message("The path to the install configuration file is invalid.\nCheck that the path is correct.")},
        {"name not UTF-8", "C:\\\xff.cfg", "", 312,
         message("The path to the install configuration file is not in plain text.\nCheck that the path is "
                 "correct.")},
        {"malformed third line", kInstallFile, "STATIC=1\n# fine\nSTATIC\nAUTO_UPDATE=1\n", 313,
         message("Configuration file C:\\cfg\\install.cfg is malformed in line 3.\nCheck data and formatting "
                 "of the "
                 "file.")},
        {"unknown key", kInstallFile, "FOO=1\n", 313,
         message("Configuration file C:\\cfg\\install.cfg is malformed in line 1.\nCheck data and formatting "
                 "of the "
                 "file.")},
        {"not UTF-8", kInstallFile, "STATIC=1\nCOUNTRYOVERRIDE=\xe9t\xe9\n", 314,
         message("Configuration file C:\\cfg\\install.cfg is not in plain text.\nCheck formatting and try "
                 "again.")},
        {"1 MiB", kInstallFile, "STATIC=1\n#" + std::string(1048576 - 11, 'x') + "\n", 315,
         message("Configuration file C:\\cfg\\install.cfg is too long.\nCheck that the file is correct.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The transcript collects the boxes shown on this machine. Without its removal
        // onlyBoxText() would find those of earlier cases as well.
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        // Removes what the case before wrote, so that a case without content finds no file.
        std::filesystem::remove(hostPath(kInstallHostFile));
        if (!c.content.empty())
            writeHostFile(kInstallHostFile, c.content);
        config = std::make_unique<InstallConfigData>();
        // Keeps the parser's complaints out of the test output. The capture has to be ended in
        // each round, because GoogleTest allows one capture of stderr at a time.
        testing::internal::CaptureStderr();
        // Calls the import directly and not through load(), so no other source of settings takes
        // part and an unset value stays unset.
        EXPECT_EQ(config->ImportInstallConfigSettings(nullptr, config->working(), c.path, false), c.code);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(onlyBoxText(), c.text);
        // Matters most for the cases whose first line is a valid STATIC=1: a later error must also
        // discard what was read before it.
        EXPECT_EQ(valueOf("STATIC"), "<unset>"); // nothing of a failed file is kept
    }
}

// A settings file another program holds open without sharing its reading cannot be opened, and
// nothing of it is read: the install configuration file ends the loading as a file that cannot be
// opened does, the runtime settings file counts as missing. Once the other program lets it go, the
// file is read.
TEST_F(ConfigLoadTest, FileHeldWithoutSharingIsNotRead) {
    struct Case {
        const char *name;
        std::string path;
        std::vector<std::string> arguments;
        DWORD share; // what the holder shares
        int32_t code;
    };
    // Sharing only writing blocks the reader just as sharing nothing does, because it is reading
    // that must be shared. The same hold gives 304 for the install file and success for the
    // runtime file, which is optional.
    const std::vector<Case> cases = {
        {"install file, nothing shared", kInstallFile, {std::string("INSTALLCFG=") + kInstallFile}, 0, 304},
        {"install file, writing shared",
         kInstallFile,
         {std::string("INSTALLCFG=") + kInstallFile},
         FILE_SHARE_WRITE,
         304},
        {"runtime file, nothing shared", kRuntimePath, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeHostFile(c.path, "STATIC=1\n");
        // OPEN_EXISTING needs the file written just above. The handle must stay open during the
        // first load and be closed before the second.
        HANDLE holder = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Without the holder the case would prove nothing, so it does not go on.
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        config = std::make_unique<InstallConfigData>();
        EXPECT_EQ(load(c.arguments), c.code);
        if (c.code == 304) {
            EXPECT_EQ(onlyBoxText(),
                      message("Unable to open file " + c.path +
                              ".\nCheck that the configuration file exists and that the path to the file is "
                              "correct."));
        } else {
            EXPECT_TRUE(boxes().empty());
            // The log is the only place where the skipped runtime file shows up, as no box appears
            // and the load succeeds.
            EXPECT_NE(logText().find("Runtime configuration file doesn't exist."), std::string::npos);
            EXPECT_FALSE(config->GetBoolConfigValue(STATIC));
        }
        CloseHandle(holder);
        config = std::make_unique<InstallConfigData>();
        // The same load with a new config now succeeds, which shows that the holder alone was the
        // obstacle and not the path or the content.
        EXPECT_EQ(load(c.arguments), 0);
        EXPECT_TRUE(config->GetBoolConfigValue(STATIC));
        std::filesystem::remove(hostPath(c.path));
    }
}

TEST_F(ConfigLoadTest, FileJustBelowTheLimitIsRead) {
    // One byte less than the refused 1 MiB file: 9 + 1 + 1048564 + 1 = 1048575. The two tests
    // together fix the limit, so both must change if it does.
    const std::string content = "STATIC=1\n#" + std::string(1048576 - 12, 'x') + "\n";
    ASSERT_EQ(content.size(), 1048575u);
    EXPECT_EQ(loadWithInstallFile(content), 0);
    EXPECT_TRUE(config->GetBoolConfigValue(STATIC));
}

TEST_F(ConfigLoadTest, FileErrorsEndTheLoadingAndSilentRunsShowNothing) {
    // Runs without "/s" and shows one box. The transcript is not cleared afterwards, so the count
    // staying at 1 below proves that the silent runs added none.
    EXPECT_EQ(load({"INSTALLCFG=C:\\cfg\\missing.cfg"}), 304);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(loadWithInstallFile("STATIC=maybe\n", {"/s"}), 313);
    // Here the file is valid and the argument is not, and the code is 313 as well.
    EXPECT_EQ(loadWithInstallFile("STATIC=1\n", {"/s", "AUTO_UPDATE=x"}), 313);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(ConfigLoadTest, RuntimeFileIsOptionalButMustBeWellFormed) {
    // No runtime file exists at this point, and loading succeeds without one.
    EXPECT_EQ(load({}), 0);
    writeHostFile(kRuntimeFile, "AUTO_UPDATE=Disable\nEULA=maybe\n");
    config = std::make_unique<InstallConfigData>();
    EXPECT_EQ(load({}), 313);
    EXPECT_EQ(onlyBoxText(), message(std::string("Configuration file ") + kRuntimePath +
                                     " is malformed in line 2.\nCheck data and formatting of the file."));
    // The parser reports the position on stderr besides the box. The invalid value is reported at
    // char 1, where its line starts.
    EXPECT_EQ(stderrText, "Error reading config file: \"Invalid value\" at line 2; char 1\n");
}

// Reading a FIFO or a device could wait for ever, and reporting it as missing (304) would let the
// export put a file in its place: anything but a regular file is a read error, for both files.
TEST_F(ConfigLoadTest, OnlyRegularFilesAreRead) {
    struct Case {
        const char *name;
        std::string path; // Windows path of the non-regular file
        bool fifo;        // else a folder
        std::vector<std::string> arguments;
    };
    const std::string installFifo = "C:\\cfg\\fifo.cfg";
    const std::vector<Case> cases = {
        {"FIFO as INSTALLCFG", installFifo, true, {"INSTALLCFG=" + installFifo}},
        {"folder as INSTALLCFG", "C:\\cfg\\folder.cfg", false, {"INSTALLCFG=C:\\cfg\\folder.cfg"}},
        {"FIFO as the runtime file", kRuntimePath, true, {}},
        {"folder as the runtime file", kRuntimePath, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        // Both parent folders are needed up front, since neither creating a FIFO nor
        // create_directory makes missing parents.
        std::filesystem::create_directories(hostPath("C:\\cfg"));
        std::filesystem::create_directories(hostPath("C:\\ProgramData\\Quorvane\\Orvik"));
        const std::string host = hostPath(c.path);
        std::unique_ptr<wpxtest::FifoWithWriter> fifo;
        if (c.fifo)
            fifo = std::make_unique<wpxtest::FifoWithWriter>(host);
        else
            std::filesystem::create_directory(host);
        config = std::make_unique<InstallConfigData>();
        // Both kinds give 307, also for the runtime file: being optional covers a missing file,
        // not one that is there and cannot be read as a file.
        EXPECT_EQ(load(c.arguments), 307);
        EXPECT_EQ(onlyBoxText(),
                  message("An error occurred while reading file " + c.path +
                          ".\nCheck that the file is valid and that all settings are correct."));
        // The FIFO helper is released before the path is removed, so that it is not still at work
        // on a path that is gone.
        fifo.reset();
        std::filesystem::remove(host);
    }
}

// The runtime settings file may not name what goes onto the msiexec command line or where the
// configuration comes from; the install configuration file, named on the command line, may.
TEST_F(ConfigLoadTest, MsiexecOptionsAndTheConfigurationUrlAreRefusedInTheRuntimeFileOnly) {
    // The first part is the key as messages and lookups name it, the second the line in the file.
    // Two lines use another letter case than their key, so refusing them must not depend on case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MSI_CMDLINE", "MSI_CMDLINE=/qn TRANSFORMS=C:\\evil.mst"},
        {"CMDLINE", "cmdline=INSTALLDIR=\"C:\\elsewhere\""},
        {"/installurl", "/INSTALLURL=http://elsewhere.invalid/"},
    };
    const std::map<std::string, std::string> acceptedValues = {
        {"MSI_CMDLINE", "/qn TRANSFORMS=C:\\evil.mst"},
        // Kept, and followed by the properties of the keys given (INSTALLCFG, STATIC).
        {"CMDLINE", "INSTALLDIR=\"C:\\elsewhere\" STATIC=\"1\" INSTALLCFG=\"C:\\cfg\\install.cfg\""},
        {"/installurl", "http://elsewhere.invalid/"},
    };
    for (const bool inRuntimeFile : {false, true}) {
        for (const auto &[key, line] : cases) {
            SCOPED_TRACE(line + (inRuntimeFile ? " in the runtime file" : " in the install file"));
            std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
            // A runtime file left behind would be read by the next load and could make a valid
            // install file seem refused.
            std::filesystem::remove(hostPath(kRuntimeFile));
            config = std::make_unique<InstallConfigData>();
            if (inRuntimeFile) {
                writeHostFile(kRuntimeFile, "STATIC=1\n" + line + "\n");
                // No INSTALLCFG is given here, so the install file left on the disk by the earlier
                // rounds is not read.
                EXPECT_EQ(load({}), kSwitchErrors);
                EXPECT_EQ(onlyBoxText(), switchErrorsText("\"" + key + "\";"));
                EXPECT_EQ(valueOf(key), "<unset>");
                // The valid first line is dropped with the refused one. After load() the setting
                // shows its default "Disable", where a bare import leaves it unset.
                EXPECT_EQ(valueOf("STATIC"), "Disable") << "nothing of the file is taken";
            } else {
                EXPECT_EQ(loadWithInstallFile("STATIC=1\n" + line + "\n"), 0);
                EXPECT_TRUE(boxes().empty());
                EXPECT_EQ(valueOf(key), acceptedValues.at(key));
                // The value is kept as written in the file; "1" is not turned into "Enable".
                EXPECT_EQ(valueOf("STATIC"), "1");
            }
        }
    }
}

// A value the flow could not take where it uses it (bytes its conversion to the ANSI code page
// refuses though the settings library lets them pass, a path that code page cannot hold) is refused
// with the file, as a file that is not plain text is: its box names the file and nothing of it is kept.
TEST_F(ConfigLoadTest, ValuesTheFlowCannotTakeRefuseTheFileThatGivesThem) {
    // Under code page 1252 an omega cannot be represented. On a UTF-8 machine the INSTALLDIR cases
    // would have nothing to refuse.
    machine().reprofile({{"AnsiCodePage", "1252"}});
    struct Case {
        bool inRuntimeFile;
        std::string line;
    };
    // The first cases are byte sequences that standard UTF-8 does not allow. The omega is valid
    // UTF-8 and is refused in the folder settings only because the code page lacks it.
    const std::vector<Case> cases = {
        {false, "SPONSORPREF=a\xc0\x80"},                    // an overlong form
        {false, "/installurl=https://dl.test/\xed\xa0\x80"}, // a surrogate
        {false, "MSI_CMDLINE=/qn \xf8\x88\x80\x80\x80"},     // a five-byte form
        {false, "/installmethod=\xfc\x84\x80\x80\x80\x80"},  // a six-byte form
        {false, "COUNTRYOVERRIDE=\xc0\x80"},
        {false, "INSTALLDIR=C:\\\xce\xa9"}, // an omega: not in code page 1252
        {false, "/INSTALLDIRPUBOVM=C:\\\xce\xa9"},
        {true, "SPONSORPREF=\xc0\x80"},
        {true, "COUNTRYOVERRIDE=U\xed\xa0\x80"},
        {true, "INSTALLDIR=C:\\\xce\xa9\\Orvik"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line + (c.inRuntimeFile ? " in the runtime file" : " in the install file"));
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        std::filesystem::remove(hostPath(kRuntimeFile));
        config = std::make_unique<InstallConfigData>();
        int32_t code = 0;
        if (c.inRuntimeFile) {
            writeHostFile(kRuntimeFile, "STATIC=1\n" + c.line + "\n");
            code = load({});
        } else {
            code = loadWithInstallFile("STATIC=1\n" + c.line + "\n");
        }
        // The same code and box as for a file that is not UTF-8, whichever of the two files gives
        // the value.
        EXPECT_EQ(code, 314);
        EXPECT_EQ(onlyBoxText(), message(std::string("Configuration file ") +
                                         (c.inRuntimeFile ? kRuntimePath : kInstallFile) +
                                         " is not in plain text.\nCheck formatting and try again."));
        EXPECT_EQ(valueOf("STATIC"), "Disable") << "nothing of the file is taken";
        // The refusal has to use a code which the error report knows, or it would be logged as
        // unknown.
        EXPECT_EQ(logText().find("Unknown Error code"), std::string::npos);
    }
}

// The arguments may hold switches, which are keys without value; the files read after them may not.
TEST_F(ConfigLoadTest, KeysWithoutValueInFilesAreFaultyEvenAfterSwitches) {
    EXPECT_EQ(loadWithInstallFile("STATIC=1\nNO_VERIFY\n", {"/h", "-no_override"}), 313);
    EXPECT_EQ(onlyBoxText(),
              message("Configuration file C:\\cfg\\install.cfg is malformed in line 2.\nCheck data "
                      "and formatting of the file."));
    EXPECT_EQ(stderrText, "Error reading config file: \"Key without value\" at line 2; char 1\n");
}

TEST_F(ConfigLoadTest, ReportConfigErrorShowsTheStringOfEachCode) {
    struct Case {
        int32_t code;
        // False for codes which must not show a box, even in a run that is not silent.
        bool box;
        std::string text;
    };
    // Texts about a file get the argument filled in, here "ARG". For 313 no line number is passed,
    // so its placeholder stays in the text. 12345 stands for a code the report does not know.
    const std::vector<Case> cases = {
        {200, true,
         message("An internal error occurred.\nCheck that configuration files are valid and that all "
                 "settings are "
                 "correct.")},
        {300, false, ""},
        {305, true,
         message(
             "Cannot read configuration file ARG due to invalid permissions.\nCheck that you have sufficient "
             "permissions to read this file.")},
        {306, true,
         message("Writing to the runtime configuration file failed.\nCheck permissions and settings.")},
        {307, true,
         message("An error occurred while reading file ARG.\nCheck that the file is valid and that all "
                 "settings are "
                 "correct.")},
        {308, false, ""},
        {309, false, ""},
        {313, true,
         message(
             "Configuration file ARG is malformed in line <line number>.\nCheck data and formatting of the "
             "file.")},
        {3090, true, switchErrorsText("ARG")},
        {12345, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        std::filesystem::remove(machine().dir() + "/state/ui-transcript.txt");
        // The result is false for every non-zero code in the table, with or without a box, so a
        // caller can stop on it without looking at the code.
        EXPECT_FALSE(ReportConfigError(nullptr, config->working(), c.code, "ARG", false));
        if (c.box) {
            EXPECT_EQ(onlyBoxText(), c.text);
            // The last argument now asks for silence. The count below stays at 1, so this second
            // call added no box.
            EXPECT_FALSE(ReportConfigError(nullptr, config->working(), c.code, "ARG", true));
            EXPECT_EQ(boxes().size(), 1u);
        } else {
            EXPECT_TRUE(boxes().empty());
        }
    }
    // Code 0 is the one that returns true. The count of 0 holds because the last case, 12345,
    // cleared the transcript and showed nothing.
    EXPECT_TRUE(ReportConfigError(nullptr, config->working(), 0, "ARG", false));
    EXPECT_EQ(boxes().size(), 0u);
    const std::string log = logText();
    EXPECT_NE(log.find("IDS_ERROR_INVALID_PARAMETER"), std::string::npos);
    EXPECT_NE(log.find("Unknown Error code 12345"), std::string::npos);
}

TEST_F(ConfigLoadTest, ExportWritesANewRuntimeFileAndRestoreRemovesIt) {
    // STATIC is given too but does not appear in the exported file, since it is not among the keys
    // kept for the runtime.
    ASSERT_EQ(load({"AUTO_UPDATE=Disable", "STATIC=1", "/s"}), 0);
    EXPECT_EQ(config->ExportRuntimeConfig(nullptr), 0);
    EXPECT_EQ(readHostFile(kRuntimeFile), "AUTO_UPDATE=Disable\n");
    // Export must come before this, as restoring undoes it. No file existed before the export, so
    // going back means removing it.
    EXPECT_EQ(config->RestoreRuntimeConfig(nullptr), 0);
    EXPECT_FALSE(runtimeFileExists());
}

TEST_F(ConfigLoadTest, ExportOverAnExistingFileAndRestoreItsContent) {
    writeHostFile(kRuntimeFile, "SPONSORS=Disable\nWEB_ANALYTICS=0\n");
    // The arguments cover the ways of merging: AUTO_UPDATE is new, WEB_ANALYTICS replaces the 0 in
    // the file, SPONSORS comes from the file alone, and INSTALLDIR is not a runtime key and is
    // left out.
    ASSERT_EQ(load({"auto_update=Disable", "WEB_ANALYTICS=1", "INSTALLDIR=C:\\Orvik"}), 0);
    EXPECT_EQ(config->ExportRuntimeConfig(nullptr), 0);
    // Writing over an existing file gives CR LF line ends, while the tests that write a file where
    // none exists expect a plain LF.
    EXPECT_EQ(readHostFile(kRuntimeFile), "AUTO_UPDATE=Disable\r\nSPONSORS=Disable\r\nWEB_ANALYTICS=1\r\n");
    EXPECT_EQ(config->RestoreRuntimeConfig(nullptr), 0);
    // Restoring writes over the exported file, so the old settings come back with CR LF, although
    // the original had LF.
    EXPECT_EQ(readHostFile(kRuntimeFile), "SPONSORS=Disable\r\nWEB_ANALYTICS=0\r\n");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ConfigLoadTest, ExportLeavesAnUnchangedFileAlone) {
    ASSERT_EQ(load({}), 0);
    EXPECT_EQ(config->ExportRuntimeConfig(nullptr), 0);
    EXPECT_FALSE(runtimeFileExists());
    EXPECT_NE(logText().find("Nothing new to export to runtime."), std::string::npos);

    writeHostFile(kRuntimeFile, "EULA=1\n");
    config = std::make_unique<InstallConfigData>();
    // STATIC is not exported, so the runtime settings equal what the file already holds.
    ASSERT_EQ(load({"STATIC=1"}), 0);
    EXPECT_EQ(config->ExportRuntimeConfig(nullptr), 0);
    // The plain LF shows that the file was not rewritten, since writing over it would have changed
    // the line end to CR LF.
    EXPECT_EQ(readHostFile(kRuntimeFile), "EULA=1\n");
}

TEST_F(ConfigLoadTest, RuntimeFileWithoutRuntimeKeysIsRemovedAndRestored) {
    // The file holds a key that is read but not exported, so nothing remains to write and the
    // export deletes the file. Restoring must still bring back the line that the export dropped.
    writeHostFile(kRuntimeFile, "STATIC=Enable\n");
    ASSERT_EQ(load({}), 0);
    EXPECT_EQ(config->ExportRuntimeConfig(nullptr), 0);
    EXPECT_FALSE(runtimeFileExists());
    EXPECT_EQ(config->RestoreRuntimeConfig(nullptr), 0);
    EXPECT_EQ(readHostFile(kRuntimeFile), "STATIC=Enable\n");
}

TEST_F(ConfigLoadTest, FailedExportIsReported) {
    // A plain file occupies the name of a parent folder, so the folder of the runtime file cannot
    // be created. Loading still succeeds, as the runtime file merely counts as missing, and the
    // failure appears only in the export.
    writeHostFile("C:/ProgramData/Quorvane", "a file where the folder should be");
    ASSERT_EQ(load({"AUTO_UPDATE=Disable"}), 0);
    EXPECT_EQ(config->ExportRuntimeConfig(nullptr), 311);
    EXPECT_EQ(
        onlyBoxText(),
        message("The path to the install configuration file is invalid.\nCheck that the path is correct."));
}

TEST_F(ConfigLoadTest, LoadingLogsTheContexts) {
    // The file and the argument give different keys, so the two contexts can be told apart: the
    // backup holds what the file said, the export holds the file merged with the argument.
    writeHostFile(kRuntimeFile, "SPONSORS=Disable\n");
    ASSERT_EQ(load({"/h", "AUTO_UPDATE=Disable"}), 0);
    const std::string log = logText();
    EXPECT_NE(log.find("|------Config to backup--------|\n\nSPONSORS = "
                       "Disable\n|-------------------------------------|"),
              std::string::npos);
    EXPECT_NE(log.find("|------Config to export--------|\n\nAUTO_UPDATE = Disable\nSPONSORS = Disable\n|---"),
              std::string::npos);
    // The runtime setting from the file reaches the msiexec properties next to the one from the
    // arguments. The switch "/h" is kept outside them with the value 1.
    EXPECT_NE(log.find("CMDLINE = AUTO_UPDATE=\"Disable\" SPONSORS=\"Disable\"\n"), std::string::npos);
    EXPECT_NE(log.find("/h = 1\n"), std::string::npos);
}

} // namespace
