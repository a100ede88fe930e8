/*
 * Checks path joining and splitting, existence probes, unique file creation and deletion. Most
 * tests first place files with touch on the fixture's simulated machine, then call a helper and
 * compare its result, exception text or log record. Paths are Windows paths; machine().host gives
 * the host path where a POSIX call needs one.
 */
#include "CommonTest.h"
#include "common/FileUtils.h"

#include "Windows.h"

#include <sys/stat.h>

namespace {

class FileUtilsTest : public CommonTest {
protected:
    // Closes the handle at once so that it can't block a later open or delete. CREATE_NEW makes an
    // existing file a failure, and a failed ASSERT_NE leaves touch only, not the calling test.
    static void touch(const std::string &path) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
        CloseHandle(file);
    }
};

TEST_F(FileUtilsTest, PathText) {
    // The first part loses all its trailing separators, the second at most one leading one:
    // "C:/Temp//" and "/a" give "C:/Temp\a", while a doubled leading separator stays doubled in
    // the result. If one part is empty, the other comes back as it stands.
    struct Join {
        const char *first, *second, *joined;
    } joins[] = {{"C:\\Temp\\", "\\log.txt", "C:\\Temp\\log.txt"},
                 {"C:\\Temp", "log.txt", "C:\\Temp\\log.txt"},
                 {"", "log.txt", "log.txt"},
                 {"C:\\Temp\\\\", "", "C:\\Temp\\\\"},
                 {"C:/Temp//", "/a", "C:/Temp\\a"},
                 {"C:\\Temp", "\\\\a", "C:\\Temp\\\\a"}};
    for (const Join &j : joins)
        EXPECT_EQ(j.joined, joinPath(j.first, j.second)) << j.first << " + " << j.second;
    EXPECT_EQ("b.txt", pathTail("C:/a\\b.txt"));
    EXPECT_EQ("b.txt", pathTail("b.txt"));
    EXPECT_EQ("", pathTail("C:\\a\\"));
    EXPECT_EQ("C:\\a", stripTrailingSeparators("C:\\a\\/\\"));
    EXPECT_EQ("", stripTrailingSeparators("\\\\//"));
}

TEST_F(FileUtilsTest, ExistenceTests) {
    touch("C:\\ProgramData\\present.msi");
    EXPECT_TRUE(pathExists("C:\\ProgramData\\present.msi"));
    EXPECT_TRUE(pathExists("C:\\ProgramData"));
    EXPECT_FALSE(pathExists("C:\\ProgramData\\absent.msi"));
    // The argument may be a wildcard pattern, and letter case does not matter: present.msi matches
    // *.MSI.
    EXPECT_TRUE(fileExists("C:\\ProgramData\\*.MSI"));
    EXPECT_FALSE(fileExists("C:\\ProgramData\\*.exe"));
    EXPECT_TRUE(canOpenFile("C:\\ProgramData\\present.msi"));
    EXPECT_FALSE(canOpenFile("C:\\ProgramData\\absent.msi"));
    HANDLE locked =
        CreateFileA("C:\\ProgramData\\present.msi", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(canOpenFile("C:\\ProgramData\\present.msi")); // held without sharing
    CloseHandle(locked);
}

TEST_F(FileUtilsTest, UniqueFileSkipsATakenNameAndGivesUpAfterItsLimit) {
    machine().reprofile({{"TimeScale", "0.000001"}}); // the tick count stands still for the test
    // The number in the name is the tick count as a signed 32-bit value, so the test converts it
    // the same way.
    DWORD ticks = GetTickCount();
    touch("C:\\ProgramData\\ovm" + std::to_string(static_cast<int32_t>(ticks)) + ".tmp");
    std::string created = createUniqueFile("C:\\ProgramData\\\\", "ovm", "tmp");
    // The first candidate is taken, so the next tick number is used; the doubled separator of the
    // folder does not reach the result.
    EXPECT_EQ("C:\\ProgramData\\ovm" + std::to_string(static_cast<int32_t>(ticks + 1)) + ".tmp", created);
    EXPECT_TRUE(pathExists(created));

    // Occupies the numbers ticks to ticks + 99, so a search bounded to 100 names finds none free.
    for (int i = 0; i < 100; ++i)
        touch("C:\\ProgramData\\full" + std::to_string(static_cast<int32_t>(ticks + i)) + ".log");
    try {
        createUniqueFile("C:\\ProgramData", "full", "log");
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("cannot create temp file", e.what());
    }
    ASSERT_TRUE(CreateDirectoryA("C:\\ReadOnly", nullptr));
    // Without write permission creation fails although the name is free, and the caller still gets
    // an exception.
    ASSERT_EQ(0, chmod(machine().host("C:\\ReadOnly").c_str(), 0555));
    EXPECT_THROW(createUniqueFile("C:\\ReadOnly", "x", "tmp"), std::runtime_error);
}

TEST_F(FileUtilsTest, DeleteFileLogsAndThrows) {
    touch("C:\\ProgramData\\gone.tmp");
    FileUtils::deleteFile("C:\\ProgramData\\gone.tmp");
    EXPECT_FALSE(pathExists("C:\\ProgramData\\gone.tmp"));
    try {
        // The file is already gone, so this second call fails with system error 2, throws and
        // leaves a log record.
        FileUtils::deleteFile("C:\\ProgramData\\gone.tmp");
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("DeleteFile failed", e.what());
    }
    EXPECT_NE(std::string::npos,
              readLog().find(
                  "(FileUtils::deleteFile)]\r\n\tERROR: DeleteFile(C:\\ProgramData\\gone.tmp) failed with "
                  "system error 2 (The system cannot find the file specified)\r\n"))
        << readLog();
    EXPECT_FALSE(FileUtils::tryDeleteFile("C:\\ProgramData\\gone.tmp"));
    touch("C:\\ProgramData\\again.tmp");
    EXPECT_TRUE(FileUtils::tryDeleteFile("C:\\ProgramData\\again.tmp"));
}

} // namespace
