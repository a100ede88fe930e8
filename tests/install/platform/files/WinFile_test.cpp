// Files and folders of the emulated machine: path translation, creation dispositions, share modes,
// attributes, find, delete, the private temporary folder.
#include "TestMachine.h"
#include "Windows.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the emulated Win32 file calls against a machine whose drives are host folders under
// machine().dir(), drive_c for C:. The tests act through Windows paths and judge a call by its
// return value, by the last error and, where contents or permissions matter, by the host file
// behind the path. Where an error code is checked, the last error is normally set to a marker
// value first, so a code left by an earlier call can't pass for the new one. Steps inside a test
// often build on the file left by the step before, while the larger tests are tables of cases
// whose lambdas return a code or text to compare.
class WinFileTest : public wpxtest::MachineTest {};

TEST_F(WinFileTest, WindowsPathsTranslateIntoTheMachineDrive) {
    const std::string c = machine().dir() + "/drive_c";
    // Each row pairs a Windows path with the host path it must become. In the third row the path
    // has no drive letter and lands on C:; the first ".." cancels "Windows", the other two find
    // nothing left to remove, and "etc/passwd" stays below drive_c. In the fourth, "a." becomes
    // "a", "b " becomes "b" and the lone "." vanishes.
    struct Case {
        const char *windows;
        std::string host;
    } cases[] = {
        {"C:\\Program Files\\x.txt", c + "/Program Files/x.txt"},
        {"c:/programdata/", c + "/ProgramData"},                   // existing names match whatever the case
        {"\\Windows\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"}, // never above the drive root
        {"C:\\a.\\b \\.\\c", c + "/a/b/c"},                        // trailing dots and blanks dropped
        {"\\\\?\\C:\\Windows", c + "/Windows"},
        {"D:\\data", machine().dir() + "/drive_d/data"},
    };
    for (const Case &t : cases) {
        std::string host;
        // A failed translation ends the test here, because the comparison below would only look at
        // an unfilled string.
        ASSERT_TRUE(wpx::toHostPath(t.windows, host)) << t.windows;
        EXPECT_EQ(t.host, host) << t.windows;
    }
    std::string host;
    SetLastError(wpxtest::kLastErrorSentinel);
    // A character that Windows forbids in names is an invalid name, while the network path below
    // is a bad path: it names a server and belongs to no drive of the machine.
    EXPECT_FALSE(wpx::toHostPath("C:\\bad|name", host));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(wpx::toHostPath("\\\\server\\share\\x", host));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME), GetLastError());
    // The way back from a host path gives the drive letter and backslashes again.
    EXPECT_EQ("C:\\Windows\\System32", wpx::toWindowsPath(c + "/Windows/System32"));
}

TEST_F(WinFileTest, CreationDispositionsAndTheirErrors) {
    // The file does not exist at first. The steps below create it, reopen it and empty it in turn,
    // so their order matters.
    const char *path = "C:\\ProgramData\\d.txt";
    SetLastError(wpxtest::kLastErrorSentinel);
    // The folder exists and only the file is missing, which gives a different code from the
    // missing folder in the next call.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA("C:\\NoSuchFolder\\d.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

    // CREATE_NEW succeeds only while the name is free; the same disposition is refused further
    // down, once this file exists.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
    EXPECT_EQ(5u, written);
    EXPECT_TRUE(CloseHandle(h));
    SetLastError(wpxtest::kLastErrorSentinel);
    // The handle was closed two lines up and nothing was opened since, so its value can't have
    // been given out again and the second close must fail.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());

    SetLastError(wpxtest::kLastErrorSentinel);
    // OPEN_ALWAYS on an existing file succeeds and still sets a last error. ERROR_ALREADY_EXISTS
    // is information here, not a failure, so callers must judge by the handle.
    h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // The 5 bytes of "hello" are still there: OPEN_ALWAYS does not empty the file.
    EXPECT_EQ(5u, GetFileSize(h, nullptr));
    char buffer[8] = {};
    DWORD got = 0;
    // The read asks for 8 bytes and the file has 5. That counts as success with got set to 5, and
    // the string is built from got rather than from the buffer size.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ("hello", std::string(buffer, got));
    CloseHandle(h);

    SetLastError(wpxtest::kLastErrorSentinel);
    // CREATE_ALWAYS reports the existing file with the same code as OPEN_ALWAYS, but cuts it from
    // 5 bytes to 0.
    h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(0u, GetFileSize(h, nullptr));
    CloseHandle(h);
}

// A handle with append access only writes at the end, as a log opened that way relies on.
TEST_F(WinFileTest, AppendAccessWritesAtTheEnd) {
    const char *path = "C:\\ProgramData\\log.txt";
    // Both texts are 5 bytes long, three letters with CR and LF, which is the count given to
    // WriteFile. The file is closed and reopened between them, so the second write starts from a
    // new handle.
    for (const char *line : {"one\r\n", "two\r\n"}) {
        // The first pass creates the file and the second opens it with its contents kept. No seek
        // follows, so only the append access can place "two" behind "one".
        HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, line, 5, &written, nullptr));
        CloseHandle(h);
    }
    // Writing from the start of the file would leave just "two". Reading on the host side also
    // shows that the line ends were stored unchanged.
    EXPECT_EQ("one\r\ntwo\r\n", wpxtest::readHostFile(machine().host(path)));
}

TEST_F(WinFileTest, ShareModesRefuseConflictingOpeners) {
    const char *path = "C:\\ProgramData\\shared.log";
    // This handle stays open through the checks below. Its access and its share mode both count
    // against later openers.
    HANDLE writer = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    // A second writer is refused: the first one shares reading only.
    SetLastError(wpxtest::kLastErrorSentinel);
    // The newcomer would share everything needed, so the refusal comes from the first handle's
    // share mode alone.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    // A reader that shares writing gets in; one that refuses to share writing does not.
    HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    // The conflict runs the other way here: the open writer already has write access, which this
    // reader does not agree to share.
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // Not shared for deletion: deleting is refused while it is open, allowed once it is closed.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    // Both handles have to go before the next open, which shares nothing and would conflict with
    // either of them.
    CloseHandle(reader);
    CloseHandle(writer);
    // An exclusive open that succeeds shows that closing released the share modes of both earlier
    // handles.
    HANDLE again = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, again);
    CloseHandle(again);
    EXPECT_TRUE(DeleteFileA(path));
    // INVALID_FILE_ATTRIBUTES is how this call says that the path no longer exists.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path));
}

TEST_F(WinFileTest, ADeleteOnCloseFileDoesNotOutliveAProcessThatEndsThroughExitProcess) {
    // EXPECT_EXIT runs its block in a child process. Exit code 7 means the file was opened and
    // could be seen while held, and 1 means one of the two failed, so a file that was never
    // created can't pass as one that was cleaned up.
    const char *path = "C:\\ProgramData\\held.flag";
    // The child process opens the file and ends without closing it.
    EXPECT_EXIT(
        {
            HANDLE held = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            ExitProcess(
                held != INVALID_HANDLE_VALUE && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    // The parent looks after the child has ended. The child never calls CloseHandle, so the
    // removal has to happen on the way through ExitProcess.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path));
}

TEST_F(WinFileTest, ReadOnlyAttributeRefusesWritingAndDeleting) {
    const char *path = "C:\\ProgramData\\ro.txt";
    // The handle is closed at once, so the refusals below can't come from a share mode.
    CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    // The file was created with no attributes given, yet it reports exactly the archive attribute,
    // as new files on Windows do.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(path));
    ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesA(path) & FILE_ATTRIBUTE_READONLY);
    SetLastError(wpxtest::kLastErrorSentinel);
    // A read-only file gives ERROR_ACCESS_DENIED, unlike the ERROR_SHARING_VIOLATION of a file
    // that somebody holds open.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    // Deleting is refused as well, so the attribute has to be cleared before such a file can be
    // removed.
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Tested as a bit, since a folder may carry other attributes beside this one.
    EXPECT_TRUE(GetFileAttributesA("C:\\ProgramData") & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WinFileTest, FindListsMatchesWithoutRegardToCaseInSortedOrder) {
    ASSERT_TRUE(CreateDirectoryA("C:\\F", nullptr));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CreateDirectoryA("C:\\F", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // The names are created out of order and in mixed case, so a sorted result can't simply be the
    // order of creation.
    for (const char *name : {"C:\\F\\b.LOG", "C:\\F\\a.log", "C:\\F\\c.txt"})
        CloseHandle(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    WIN32_FIND_DATAA data;
    // The pattern uses a small "f" for the folder "F", and "*.log" must also match "b.LOG". Folder
    // and file names are thus both compared without case.
    HANDLE search = FindFirstFileA("C:\\f\\*.log", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    // FindFirstFileA already delivers the first match, so it goes into the list before the loop
    // asks for more.
    std::vector<std::string> names{data.cFileName};
    // Set before the loop because the call that ends it is the one whose code is checked; the code
    // is read before FindClose could change it.
    SetLastError(wpxtest::kLastErrorSentinel);
    while (FindNextFileA(search, &data))
        names.push_back(data.cFileName);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(search));
    EXPECT_EQ((std::vector<std::string>{"a.log", "b.LOG"}), names);
    SetLastError(wpxtest::kLastErrorSentinel);
    // With no match there is no search handle to close, and the code is the one for a missing file
    // rather than the one that ends a listing.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("C:\\F\\*.exe", &data));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    // The three files are still in the folder, so it can't be removed.
    EXPECT_FALSE(RemoveDirectoryA("C:\\F"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
}

// Opening and listing as Windows does in the cases below; each case says what it saw.
TEST_F(WinFileTest, OpeningAndListingDetailsAsWindows) {
    // Returns the names a pattern finds, in the order delivered and with "." and ".." if they
    // come. The list is empty when the search can't start.
    auto listing = [](const char *pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(pattern, &data);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // The loop tests at its end because data already holds the first match from
        // FindFirstFileA.
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(search, &data));
        FindClose(search);
        return names;
    };
    // Gives the outcome and the last error as one text, such as "opened 183". The preset 12345
    // would show up if a call left the last error alone, so "opened 0" means that the successful
    // open cleared it.
    auto opened = [](const char *path, DWORD access, DWORD disposition, DWORD flags) {
        SetLastError(12345);
        HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags,
                               nullptr);
        // The last error goes into the text before CloseHandle, which may set its own.
        std::string seen =
            (h == INVALID_HANDLE_VALUE ? "refused " : "opened ") + std::to_string(GetLastError());
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return seen;
    };
    // Each case sums up what it saw in one string, so a single comparison covers several facts and
    // a failure prints them together.
    struct Case {
        const char *name;
        std::function<std::string()> run;
        std::string expected;
    } cases[] = {
        {"reading access that creates over an existing file empties it and says it existed",
         [&] {
             const char *path = "C:\\ProgramData\\again.txt";
             // The 5 bytes are written on the host side, so the file exists before the emulated
             // open. Afterwards 183, ERROR_ALREADY_EXISTS, and size 0 must come together, although
             // only reading access was asked for.
             wpxtest::writeHostFile(machine().host(path), "hello");
             const std::string seen = opened(path, GENERIC_READ, CREATE_ALWAYS, 0);
             return seen + " size " + std::to_string(wpxtest::readHostFile(machine().host(path)).size());
         },
         "opened 183 size 0"},
        {"a folder opens for backup, and only so",
         [&] {
             // The result is kept in a variable so that the two opens run in a fixed order. The
             // second, without the backup flag, must give 5, ERROR_ACCESS_DENIED.
             const std::string backup =
                 opened("C:\\ProgramData", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
             return backup + ", " + opened("C:\\ProgramData", GENERIC_READ, OPEN_EXISTING, 0);
         },
         "opened 0, refused 5"},
        {"a drive root lists no entries for itself and its parent; a folder does",
         [&] {
             // Gives the folder listing an ordinary entry to show next to "." and "..".
             CreateDirectoryA("C:\\ProgramData\\Sub", nullptr);
             std::vector<std::string> root = listing("C:\\*"), folder = listing("C:\\ProgramData\\*");
             // Which of the names looked for each listing holds.
             auto holds = [](const std::vector<std::string> &names) {
                 // Names are added in the order of the fixed list below, not in listing order, and
                 // other entries are ignored. The expected text therefore doesn't depend on what
                 // else the drive holds.
                 std::string held;
                 for (const char *name : {".", "..", "ProgramData", "Sub"})
                     if (std::find(names.begin(), names.end(), name) != names.end())
                         held += std::string(" ") + name;
                 return held;
             };
             return "root:" + holds(root) + ", folder:" + holds(folder);
         },
         "root: ProgramData, folder: . .. Sub"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, c.run()) << c.name;
}

TEST_F(WinFileTest, TempFolderIsPrivateToTheUser) {
    char buffer[MAX_PATH];
    // The length returned leaves out the terminating zero, and the path ends in a backslash.
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ("C:\\Users\\user\\AppData\\Local\\Temp\\", std::string(buffer, length));
    // The path has 33 characters, so a buffer of 3 gets the answer 34: on failure the size
    // includes the terminating zero, on success it does not.
    EXPECT_EQ(length + 1, GetTempPathA(3, buffer)); // too small: the size needed
    std::string host = machine().host("C:\\Users\\user\\AppData\\Local\\Temp");
    // Opens the folder to everybody, so that the next GetTempPathA has something to put right.
    ASSERT_EQ(0, chmod(host.c_str(), 0777));
    // Called for its effect on the folder, not for the path: it must bring the permissions back to
    // the owner alone.
    GetTempPathA(sizeof buffer, buffer);
    struct stat st;
    ASSERT_EQ(0, stat(host.c_str(), &st));
    // The mask keeps the nine permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(WinFileTest, SpecialFoldersFollowTheProfile) {
    char path[MAX_PATH];
    // CSIDL_FLAG_CREATE is joined to the folder number with a bitwise or and asks for the folder
    // to be made if it is missing.
    EXPECT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMONX86 | CSIDL_FLAG_CREATE, nullptr,
                                     SHGFP_TYPE_CURRENT, path));
    EXPECT_STREQ("C:\\Program Files (x86)\\Common Files", path);
    // Changes the machine in mid-test: a native x86 system, and the common application data moved
    // to C:\Data, a folder that is not there yet.
    machine().reprofile({{"NativeArch", "x86"}, {"Folder.CommonAppData", "C:\\Data"}});
    EXPECT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, path));
    EXPECT_STREQ("C:\\Program Files\\Common Files", path);
    // Without the create flag a folder missing from the disk is an error, even though the profile
    // names it. The same request with the flag then succeeds.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path));
    EXPECT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                     SHGFP_TYPE_CURRENT, path));
    EXPECT_STREQ("C:\\Data", path);
    // Shows that the flag made the folder and did not merely return its path.
    EXPECT_TRUE(GetFileAttributesA("C:\\Data") & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WinFileTest, CopyMoveAndFreeSpace) {
    const char *source = "C:\\ProgramData\\a.bin";
    HANDLE h = CreateFileA(source, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, "abc", 3, &written, nullptr);
    CloseHandle(h);
    // The final TRUE forbids overwriting. The first copy finds the name free; the same call again
    // must fail.
    EXPECT_TRUE(CopyFileA(source, "C:\\ProgramData\\b.bin", TRUE));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(CopyFileA(source, "C:\\ProgramData\\b.bin", TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    // A move onto an existing name reports ERROR_ALREADY_EXISTS where the copy above reported
    // ERROR_FILE_EXISTS. Callers can tell the two apart, so the codes must not be merged.
    EXPECT_FALSE(MoveFileExA(source, "C:\\ProgramData\\b.bin", 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_TRUE(MoveFileExA(source, "C:\\ProgramData\\b.bin", MOVEFILE_REPLACE_EXISTING));
    // The refused move left the source in place, and only the replacing move takes it away.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(source));
    EXPECT_EQ("abc", wpxtest::readHostFile(machine().host("C:\\ProgramData\\b.bin")));

    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // From here the free space comes from the profile, which allows exact numbers to be checked.
    machine().reprofile({{"FreeDiskSpace", "1000"}});
    // An ordinary folder is accepted as well as a drive root, but it has to exist, as the call on
    // C:\Missing shows.
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\ProgramData", &available, &total, &free));
    EXPECT_EQ(1000u, available.QuadPart);
    EXPECT_EQ(1000u, free.QuadPart);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\Missing", &available, &total, &free));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

    DWORD sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
    // This call reports space as whole clusters, so the amount has to divide evenly for an exact
    // check; 40960 is 10 times 4096.
    machine().reprofile({{"FreeDiskSpace", "40960"}});
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &freeClusters, &totalClusters));
    // The first factor is widened to 64 bits so that the product can't wrap at 32 bits.
    EXPECT_EQ(40960u, uint64_t{sectors} * bytes * freeClusters);
    EXPECT_GE(totalClusters, freeClusters);
    machine().reprofile({{"FreeDiskSpace", "100000000000000000"}}); // beyond 32-bit cluster counts
    // Even with clusters of 64 KB, 10^17 bytes would make about 1.5 * 10^12 of them, while a DWORD
    // ends near 4.3 * 10^9. The count must stop at the largest value instead of wrapping to a
    // small one. The total is not wanted here and may be null.
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &freeClusters, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, freeClusters);
    EXPECT_FALSE(GetDiskFreeSpaceA("C:\\Missing", &sectors, &bytes, &freeClusters, &totalClusters));
}

// Copying or moving a file onto itself, renaming by case, and the device names, each in a fresh
// folder holding one file "C:\\Same\\name.txt" with the text "keep".
TEST_F(WinFileTest, CopyAndMoveOntoThemselvesAndDeviceNames) {
    const std::string folder = machine().dir() + "/drive_c/Same";
    // Opens the path for writing and puts "new" into it. ERROR_SUCCESS means that both the open
    // and the write worked, whether or not a file came of it; the folder listing tells which.
    auto writeThrough = [](const char *path, DWORD disposition) -> DWORD {
        HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return GetLastError();
        DWORD written = 0;
        BOOL ok = WriteFile(h, "new", 3, &written, nullptr);
        CloseHandle(h);
        return ok ? ERROR_SUCCESS : GetLastError();
    };
    // Turns a BOOL result into a code. The last error is read only on failure, so the marker set
    // before each case doesn't leak into a success.
    auto result = [](BOOL ok) -> DWORD { return ok ? ERROR_SUCCESS : GetLastError(); };
    // Code and listing are needed together. Writing to NUL succeeds yet adds no entry, and COM1 or
    // CON must fail without leaving a file, even under dispositions that would create one. A copy
    // onto itself must leave "keep" intact, which opening the target for writing first would have
    // emptied.
    struct Case {
        const char *name;
        std::function<DWORD()> run;
        DWORD code;
        std::string listing; // the folder's names and texts afterwards
    } cases[] = {
        {"copy onto itself",
         [&] { return result(CopyFileA("C:\\Same\\name.txt", "C:\\Same\\name.txt", FALSE)); },
         ERROR_SHARING_VIOLATION, "name.txt=keep"},
        {"copy onto itself under another case",
         [&] { return result(CopyFileA("C:\\Same\\name.txt", "c:\\SAME\\Name.TXT", FALSE)); },
         ERROR_SHARING_VIOLATION, "name.txt=keep"},
        {"move onto itself", [&] { return result(MoveFileA("C:\\Same\\name.txt", "C:\\Same\\name.txt")); },
         ERROR_SUCCESS, "name.txt=keep"},
        {"move onto itself, replacing",
         [&] {
             return result(
                 MoveFileExA("C:\\Same\\name.txt", "C:\\Same\\name.txt", MOVEFILE_REPLACE_EXISTING));
         },
         ERROR_SUCCESS, "name.txt=keep"},
        {"a move that changes only the case renames",
         [&] { return result(MoveFileA("C:\\Same\\name.txt", "C:\\Same\\Name.TXT")); }, ERROR_SUCCESS,
         "Name.TXT=keep"},
        {"a case-only rename through another spelling of the folder",
         [&] { return result(MoveFileExA("c:\\same\\NAME.txt", "C:\\SAME\\NAME.txt", 0)); }, ERROR_SUCCESS,
         "NAME.txt=keep"},
        {"create always on an existing file reports it",
         [&] {
             HANDLE h =
                 CreateFileA("C:\\Same\\name.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             // The create succeeds, so the code returned is the note that the file existed. It is
             // read before CloseHandle, and the expected listing "name.txt=" shows the emptied
             // text.
             DWORD code = GetLastError();
             CloseHandle(h);
             return code;
         },
         ERROR_ALREADY_EXISTS, "name.txt="},
        {"NUL discards what is written", [&] { return writeThrough("C:\\Same\\NUL", CREATE_ALWAYS); },
         ERROR_SUCCESS, "name.txt=keep"},
        {"a device name with an extension", [&] { return writeThrough("C:\\Same\\nul.txt", OPEN_ALWAYS); },
         ERROR_SUCCESS, "name.txt=keep"},
        {"NUL in a folder that does not exist",
         [&] { return writeThrough("C:\\Nowhere\\Nul", OPEN_EXISTING); }, ERROR_SUCCESS, "name.txt=keep"},
        {"a copy to NUL", [&] { return result(CopyFileA("C:\\Same\\name.txt", "C:\\Same\\NUL", FALSE)); },
         ERROR_SUCCESS, "name.txt=keep"},
        {"COM1 is no file", [&] { return writeThrough("C:\\Same\\COM1", CREATE_ALWAYS); },
         ERROR_FILE_NOT_FOUND, "name.txt=keep"},
        {"CON is no file", [&] { return writeThrough("C:\\Same\\con", OPEN_ALWAYS); }, ERROR_FILE_NOT_FOUND,
         "name.txt=keep"},
        {"LPT9 with an extension is no file", [&] { return writeThrough("C:\\Same\\Lpt9.log", CREATE_NEW); },
         ERROR_FILE_NOT_FOUND, "name.txt=keep"},
        {"AUX is no copy target",
         [&] { return result(CopyFileA("C:\\Same\\name.txt", "C:\\Same\\AUX", FALSE)); },
         ERROR_FILE_NOT_FOUND, "name.txt=keep"},
        {"names that only begin like devices are files",
         [&] { return writeThrough("C:\\Same\\CONFIG", CREATE_NEW); }, ERROR_SUCCESS,
         "CONFIG=new name.txt=keep"},
    };
    for (const Case &c : cases) {
        // Cases rename, empty or add files, so each gets the folder rebuilt from nothing and can't
        // be affected by the one before.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        wpxtest::writeHostFile(folder + "/name.txt", "keep");
        SetLastError(wpxtest::kLastErrorSentinel);
        EXPECT_EQ(c.code, c.run()) << c.name;
        // A directory iterator promises no order, so the set sorts the entries. Capitals come
        // before small letters, which is why "CONFIG=new" stands before "name.txt=keep". The
        // host's own spelling of the names is used, so a rename that changes only the case is
        // visible.
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string() + "=" +
                         wpxtest::readHostFile(entry.path().string()));
        std::string listing;
        for (const std::string &name : names)
            listing += (listing.empty() ? "" : " ") + name;
        EXPECT_EQ(c.listing, listing) << c.name;
    }
}

// Calls given no buffer or no name fail with the code Windows gives and touch no file; each runs
// with "C:\\Given\\name.txt" holding "keep".
TEST_F(WinFileTest, CallsGivenNoBufferOrNameFailAsWindows) {
    const std::string file = machine().dir() + "/drive_c/Given/name.txt";
    // Reads from the given file into any buffer, null included, and returns the code. A failed
    // open returns its own code, which no case expects, so it can't pass for a read result.
    auto readInto = [](void *buffer, DWORD bytes) -> DWORD {
        HANDLE h = CreateFileA("C:\\Given\\name.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return GetLastError();
        DWORD got = 0;
        BOOL ok = ReadFile(h, buffer, bytes, &got, nullptr);
        // The code is saved before CloseHandle, which may replace the last error.
        DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        CloseHandle(h);
        return code;
    };
    // A null buffer matters only when bytes are to be stored in it: 4 bytes give ERROR_NOACCESS, 0
    // bytes succeed.
    struct Case {
        const char *name;
        std::function<DWORD()> run;
        DWORD code;
    } cases[] = {
        {"reading into no buffer", [&] { return readInto(nullptr, 4); }, ERROR_NOACCESS},
        {"reading nothing into no buffer", [&] { return readInto(nullptr, 0); }, ERROR_SUCCESS},
        {"deleting no wide name", [] { return DeleteFileW(nullptr) ? ERROR_SUCCESS : GetLastError(); },
         ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : cases) {
        // Creating a folder that already exists does nothing, so this can run before every case.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        wpxtest::writeHostFile(file, "keep");
        SetLastError(wpxtest::kLastErrorSentinel);
        EXPECT_EQ(c.code, c.run()) << c.name;
        EXPECT_EQ("keep", wpxtest::readHostFile(file)) << c.name;
    }
}

} // namespace
