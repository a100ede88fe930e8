/*
 * Checks the log file down to its bytes: location, record header, level names, line ends, entry
 * and exit records, and behaviour when the file is a link, held by another handle or written by
 * two processes. Tests write through the one Logger::getInstance() and read the result back with
 * readLog. Where whole records are compared, LocalTime is pinned first and header rebuilds the
 * expected head.
 */
#include "CommonTest.h"
#include "common/AllUtils.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include "Windows.h"

#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LoggerTest : public CommonTest {
protected:
    // Process name and ids are read at run time because they differ between runs, so call this
    // from the process and thread that wrote the record.
    std::string header(const std::string &stamp, const std::string &site) {
        return "[" + stamp + ", " + getProcessName() + " (PID: " + std::to_string(GetCurrentProcessId()) +
               ", TID: " + std::to_string(GetCurrentThreadId()) + "), " + site + "]\r\n";
    }
};

TEST_F(LoggerTest, DefaultFileIsInTheTemporaryFolderAndProcessNameIsTheModule) {
    EXPECT_EQ("C:\\Users\\user\\AppData\\Local\\Temp\\orvsched.log", Logger::getInstance()->getFilePath());
    EXPECT_EQ("C:\\Users\\user\\AppData\\Local\\Temp", getDefaultLogDir());
    EXPECT_EQ("common_tests", getProcessName());
}

TEST_F(LoggerTest, RecordBytesWithPinnedClock) {
    machine().reprofile({{"LocalTime", "2015-01-02 09:05:03.007"}});
    Logger *logger = Logger::getInstance();
    // Only the last part of the source path reaches the record, so this one shows as
    // Executor.cpp:42.
    logger->write(2, "install\\src\\windows\\common\\Executor.cpp", 42, "Executor::ExecProcess",
                  "Child ended");
    // The single line feed inside the message is written as a carriage return and line feed, like
    // the end of a record.
    logger->writeCString(1, "Plain.cpp", 7, "f", "multi\nline");
    std::string stamp = "2015/01/02 09:05:03.007";
    EXPECT_EQ(header(stamp, "Executor.cpp:42 (Executor::ExecProcess)") + "\tWARNING: Child ended\r\n" +
                  header(stamp, "Plain.cpp:7 (f)") + "\tINFO: multi\r\nline\r\n",
              readLog());
}

TEST_F(LoggerTest, LevelNames) {
    // 7 and -1 lie outside the named levels; such records are still written, under UNKNOWN.
    const std::pair<int, const char *> levels[] = {{0, "TRACE"}, {1, "INFO"},    {2, "WARNING"},
                                                   {3, "ERROR"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto &level : levels) {
        EXPECT_STREQ(level.second, getLevelName(level.first));
        Logger::getInstance()->write(level.first, "a/b.cpp", 1, "f", "x");
        EXPECT_NE(std::string::npos, readLog().find(std::string("\r\n\t") + level.second + ": x\r\n"))
            << level.first;
    }
    EXPECT_TRUE(Logger::getInstance()->isEnabled(0)); // every level is written
}

TEST_F(LoggerTest, LogitWritesAtInfoUnderItsOwnSite) {
    machine().reprofile({{"LocalTime", "2015-01-02 09:05:03.007"}});
    logit("Cannot determine OrvikHome.\n");
    logit(std::string("second"));
    std::string log = readLog();
    // The line number is left open, so edits to AllUtils.cpp don't break the test. The site is
    // that of logit itself, not of its caller.
    std::regex site(R"(, AllUtils\.cpp:\d+ \(logit\)\]\r\n\tINFO: )");
    EXPECT_TRUE(std::regex_search(log, site)) << log;
    // The message's own line feed is kept and the record's end follows it, which leaves an empty
    // line before the next header.
    EXPECT_NE(std::string::npos,
              log.find("\tINFO: Cannot determine OrvikHome.\r\n\r\n[2015/01/02 09:05:03.007"))
        << log;
    EXPECT_NE(std::string::npos, log.find("\tINFO: second\r\n")) << log;
}

TEST_F(LoggerTest, TraceScopeLogsEntryAndExit) {
    machine().reprofile({{"LocalTime", "2015-01-02 09:05:03.007"}});
    {
        // The inner block ends the scope's life before the log is read, since the exit record is
        // written on destruction.
        TraceScope scope(Logger::getInstance(), 0, "install/src/ipc/Thread.cpp", 366, "ipc::Thread::run",
                         "worker");
    }
    std::string stamp = "2015/01/02 09:05:03.007";
    EXPECT_EQ(header(stamp, "Thread.cpp:366 (ipc::Thread::run)") + "\tTRACE: Entering worker\r\n" +
                  header(stamp, "Thread.cpp:0 (ipc::Thread::run)") +
                  "\tTRACE: Exiting worker (entered at Thread.cpp:366)\r\n",
              readLog());
}

TEST_F(LoggerTest, PlantedLinkIsNotFollowed) {
    std::string victim = machine().host("C:\\ProgramData\\victim.txt");
    wpxtest::writeHostFile(victim, "precious");
    // The log path itself becomes a link to another file; a write that followed it would change
    // that file.
    ASSERT_EQ(0, symlink(victim.c_str(), logHostPath().c_str()));
    Logger::getInstance()->write(3, "a.cpp", 1, "f", "redirected?");
    EXPECT_EQ("precious", wpxtest::readHostFile(victim));
}

TEST_F(LoggerTest, RecordsWrittenWhileAnotherHoldsTheFileAreDropped) {
    Logger *logger = Logger::getInstance();
    logger->write(1, "a.cpp", 1, "f", "before");
    // The first record has created the file, as OPEN_EXISTING requires. This handle shares reading
    // only, so the logger can't open the file for writing until it is closed.
    HANDLE holder = CreateFileA(logger->getFilePath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    logger->write(1, "a.cpp", 2, "f", "while held");
    CloseHandle(holder);
    // Writing works again after the handle is closed, but the refused record is lost: it is not
    // kept for later.
    logger->write(1, "a.cpp", 3, "f", "after");
    std::string log = readLog();
    EXPECT_NE(std::string::npos, log.find("INFO: before"));
    EXPECT_EQ(std::string::npos, log.find("while held"));
    EXPECT_NE(std::string::npos, log.find("INFO: after"));
}

TEST_F(LoggerTest, TwoProcessesWritingAtOnceLoseNoRecord) {
    const int records = 150;
    // Run by both processes at once after the fork; the name in the text tells their records
    // apart.
    auto writeRecords = [&](const char *who) {
        for (int i = 0; i < records; ++i) {
            Logger::getInstance()->write(1, "a.cpp", i, "writer", tstrings::format("%s %d", who, i));
            usleep(500); // writers pace their records, so the retry budget covers every collision
        }
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeRecords("child");
        // _exit leaves without running the fixture's teardown or the rest of the test program in
        // the child.
        _exit(0);
    }
    writeRecords("parent");
    int status = 0;
    // Waiting first makes sure that all of the child's records are in the file before it is read.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    std::string log = readLog();
    std::regex record(R"(\[[^\]\r\n]*\]\r\n\tINFO: (child|parent) (\d+)\r\n)");
    int counts[2] = {0, 0};
    size_t covered = 0;
    // Each match must start where the previous one ended, and the last must end at the end of the
    // file. Stray or interleaved bytes therefore show up even if both counts come out at 150.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(covered, static_cast<size_t>(it->position())) << "bytes between records";
        covered = it->position() + it->length();
        ++counts[(*it)[1] == "child" ? 0 : 1];
    }
    EXPECT_EQ(log.size(), covered);
    EXPECT_EQ(records, counts[0]);
    EXPECT_EQ(records, counts[1]);
}

} // namespace
