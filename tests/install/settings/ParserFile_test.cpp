// The settings text format read from files: the size limit, read failures, and files that keep
// growing while they are read.
#include "PlainTextFileConfigParser.h"
#include "SettingsException.h"
#include "SettingsMachineTest.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace settings_impl;

namespace {

class ParserFileTest : public SettingsMachineTest {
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

TEST_F(ParserFileTest, FileThatKeepsGrowingIsRefusedAtTheLimit) {
    // A pipe stands for a file that grows without end while it is read.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string fifo = hostPath("C:/s/endless.cfg");
    std::filesystem::create_directories(hostPath("C:/s"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    size_t written = 0;
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        const std::string line = "key=value\n";
        while (true) {
            const ssize_t n = write(fd, line.data(), line.size());
            if (n <= 0)
                break; // the reader is gone
            written += static_cast<size_t>(n);
        }
        close(fd);
    });
    EXPECT_EQ(parseFile("C:\\s\\endless.cfg"), 315);
    writer.join();
    EXPECT_GE(written, size_t{1048576});
}

} // namespace
