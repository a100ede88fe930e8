// The settings text format read from files: the size limit, read failures, and pipes that would keep
// growing while they are read.
#include "WorkFolderTest.h"
#include "settings/PlainTextFileConfigParser.h"
#include "settings/SettingsException.h"

using namespace settings_impl;

namespace {

class ParserFileTest : public wpxtest::WorkFolderTest {
protected:
    // Parses a file leniently without validator; the code it raises, or 0.
    int32_t parseFile(const std::string &windowsPath, std::unique_ptr<IConfig> *config = nullptr) {
        try {
            PlainTextFileConfigParser parser(FileName(windowsPath).canonical());
            parser.setStrict(false);
            auto parsed = parser.parse();
            if (config)
                *config = std::move(parsed);
            return 0;
        } catch (const settings::Exception &error) {
            return error.code();
        }
    }
};

TEST_F(ParserFileTest, FilesBelowOneMebibyteAreRead) {
    const std::string value(1048575 - 2, 'v');
    writeHostFile("C:/s/limit.cfg", "k=" + value);
    std::unique_ptr<IConfig> config;
    ASSERT_EQ(parseFile("C:\\s\\limit.cfg", &config), 0);
    EXPECT_EQ(config->getUtf8("k").size(), value.size());

    writeHostFile("C:/s/over.cfg", "k=" + value + "v");
    EXPECT_EQ(parseFile("C:\\s\\over.cfg"), 315);
    writeHostFile("C:/s/far.cfg", std::string(3 * 1048576, '#'));
    EXPECT_EQ(parseFile("C:\\s\\far.cfg"), 315);
}

TEST_F(ParserFileTest, BytesAreReadUnchanged) {
    writeHostFile("C:/s/crlf.cfg", "\xEF\xBB\xBF"
                                   "a=1\r\nb = x # y\r\n\r\n# c=3\rd\n");
    std::unique_ptr<IConfig> config;
    try {
        PlainTextFileConfigParser parser(FileName("C:\\s\\crlf.cfg").canonical());
        parser.setAllowKeysWithoutValue(true);
        config = parser.parse();
    } catch (const settings::Exception &error) {
        FAIL() << "code " << error.code();
    }
    ASSERT_TRUE(config);
    std::vector<std::string> keys;
    for (std::string_view key : config->getKeys())
        keys.emplace_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "d",
                                              "\xEF\xBB\xBF"
                                              "a"}));
    EXPECT_EQ(config->getUtf8("b"), "x # y");
    EXPECT_FALSE(config->hasValue("d"));
}

TEST_F(ParserFileTest, InputFailuresEndTheParse) {
    EXPECT_EQ(parseFile("C:\\missing\\none.cfg"), 304);
    std::filesystem::create_directories(hostPath("C:/s/folder"));
    EXPECT_EQ(parseFile("C:\\s\\folder"), 307); // opens, but cannot be read
    writeHostFile("C:/s/latin1.cfg", "name=caf\xE9\n");
    EXPECT_EQ(parseFile("C:\\s\\latin1.cfg"), 314);
    writeHostFile("C:/s/empty.cfg", "");
    std::unique_ptr<IConfig> config;
    ASSERT_EQ(parseFile("C:\\s\\empty.cfg", &config), 0);
    EXPECT_TRUE(config->getKeys().empty());
}

// A pipe stands for a file that grows without end while it is read: it is refused before anything
// is read, as is every file that is not a regular one.
TEST_F(ParserFileTest, APipeThatWouldGrowWithoutEndIsRefusedUnread) {
    std::filesystem::create_directories(hostPath("C:/s"));
    wpxtest::FifoWithWriter endless(hostPath("C:/s/endless.cfg"));
    EXPECT_EQ(parseFile("C:\\s\\endless.cfg"), 307);
}

} // namespace
