// Named shared memory on the host's shared memory objects.
#include "TestMachine.h"
#include "WinError.h"
#include "WinFileMapping.h"
#include "WinHandle.h"
#include "WinSystem.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks named file mappings from both sides: through the Win32 calls, and through the object in
// /dev/shm that hostObject looks up. The first test follows one mapping from its creation, through
// a second handle and two views, to its removal. The second covers opening by name, access rights
// and requests that must be refused.
class WinFileMappingTest : public wpxtest::MachineTest {};

// The host object of a mapping name, found in /dev/shm ("" when there is none).
std::string hostObject(const std::string &name) {
    std::string found;
    // The user id is part of the name, so objects of other users are not taken for this one.
    std::string prefix = "wpx." + std::to_string(getuid()) + ".";
    // A folder that can't be opened gives the same empty result as an object that isn't there.
    if (DIR *dir = opendir("/dev/shm")) {
        while (dirent *item = readdir(dir)) {
            std::string entry = item->d_name;
            // The entry must start with the prefix and end in a dot and the mapping name; what
            // stands between them is left open. The size test comes first because the subtraction
            // is unsigned and would wrap for an entry no longer than the name.
            if (entry.rfind(prefix, 0) == 0 && entry.size() > name.size() &&
                entry.compare(entry.size() - name.size() - 1, std::string::npos, "." + name) == 0)
                found = "/dev/shm/" + entry;
        }
        closedir(dir);
    }
    return found;
}

TEST_F(WinFileMappingTest, CreateSharesAnExistingMappingAndTheLastCloseRemovesIt) {
    const char *name = "WpxMappingTest";
    SetLastError(wpxtest::kLastErrorSentinel);
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    std::string object = hostObject(name);
    ASSERT_NE("", object);
    struct stat st;
    ASSERT_EQ(0, stat(object.c_str(), &st));
    // Only the owner may read or write the shared memory.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // A length of 0 maps everything from the offset on, here 8 bytes.
    auto *view = static_cast<char *>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    std::memcpy(view, "abcdefgh", 8);
    EXPECT_TRUE(FlushViewOfFile(view, 0));

    SetLastError(wpxtest::kLastErrorSentinel);
    // Asks for 4096 bytes under a name that exists with 8. The caller gets the existing mapping,
    // its contents and its size, and learns so only from the last error.
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    auto *again = static_cast<char *>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ("abcdefgh", std::string(again, 8));
    SetLastError(wpxtest::kLastErrorSentinel);
    // 16 bytes would fit into the 4096 asked for but not into the 8 that exist.
    EXPECT_EQ(nullptr, MapViewOfFile(second, FILE_MAP_READ, 0, 0, 16)); // the size stayed 8
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

    // The order matters: with both handles closed first, only the views keep the object alive, and
    // it must vanish with the last of them.
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_NE("", hostObject(name)); // the views still use it
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(UnmapViewOfFile(again));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(UnmapViewOfFile(again));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), GetLastError());
    EXPECT_EQ("", hostObject(name));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(WinFileMappingTest, OpenFindsOnlyALiveMappingAndRefusesBadRequests) {
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, OpenFileMappingA(FILE_MAP_READ, FALSE, "NoSuchMapping"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    // The slash can't appear in a host file name, so creating and opening must turn the name into
    // the same usable one.
    const char *name = "Local\\Odd/Name With Spaces";
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name);
    ASSERT_NE(nullptr, created);
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    ASSERT_NE(nullptr, opened);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0)); // opened for reading only
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(opened);
    CloseHandle(created);

    SetLastError(wpxtest::kLastErrorSentinel);
    // Without a file behind it there is nothing to take a size from, so 0 is refused.
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "Empty"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    // 300 characters are more than the 255 bytes a Linux file name can hold.
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8,
                                          std::string(300, 'n').c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
}

} // namespace
