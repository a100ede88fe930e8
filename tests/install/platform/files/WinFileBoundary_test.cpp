// The machine folder is the machine: Z: reaches only the running program's own folder and only for
// reading, relative paths stay below the machine's current folder, links that lead out of the machine
// are not followed, and a FIFO is never opened as a file.
#include "TestMachine.h"
#include "WinCrt.h"
#include "WinWideFile.h"
#include "Windows.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Whether the handle was opened; closes it, keeping the last error of the open.
bool closed(HANDLE handle) {
    // Returns before any other call, so the caller can still read why the open failed.
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

// /proc/self/exe is a link to the running program, and canonical() resolves it to the real path,
// whose folder is the one Z: may reach.
std::string ownExecutable() {
    return fs::canonical("/proc/self/exe").string();
}

// A host folder beside the machine, which nothing done on the machine may touch.
class WinFileBoundaryTest : public wpxtest::MachineTest {
protected:
    // The base comes first because machine() is used right after it. The outside folder is a
    // sibling of the machine folder, with the same name plus "-outside", so paths can lead from
    // one to the other.
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        outside = machine().dir() + "-outside";
        fs::create_directories(outside);
        wpxtest::writeHostFile(outside + "/victim.txt", "host data");
        startFolder = fs::current_path();
    }
    // The process leaves first, as a test may have made the outside folder its current one, and
    // only then is the folder removed. The base is torn down last, in the reverse order of SetUp.
    void TearDown() override {
        fs::current_path(startFolder);
        fs::remove_all(outside);
        wpxtest::MachineTest::TearDown();
    }
    // Everything in the outside folder, as "name=content" lines.
    std::string outsideContents() { return wpxtest::hostTreeListing(outside); }

    std::string outside;
    // The current folder belongs to the whole process, so it is kept here and restored for the
    // tests that follow.
    fs::path startFolder;
};

TEST_F(WinFileBoundaryTest, ZReachesOnlyTheProgramsOwnFolderAndOnlyForReading) {
    const std::string exe = ownExecutable();
    const std::string folder = fs::path(exe).parent_path().string();
    // The program and its folder may be seen, and the program may be read. Asking for writing
    // along with reading refuses the whole open, and one step up with ".." is already outside.
    struct Case {
        std::string windows;
        DWORD access; // 0: attributes only
        bool allowed; // else refused with ERROR_ACCESS_DENIED
    } cases[] = {
        {"Z:" + exe, 0, true},
        {"Z:" + folder, 0, true},
        {"Z:" + exe, GENERIC_READ, true},
        {"Z:" + exe, GENERIC_READ | GENERIC_WRITE, false},
        {"Z:" + folder + "\\..", 0, false},
        {"Z:\\", 0, false},
        {"Z:\\tmp", 0, false},
        {"Z:" + outside + "\\victim.txt", 0, false},
        {"Z:" + outside + "\\victim.txt", GENERIC_READ, false},
        {"Z:" + outside + "\\victim.txt", GENERIC_WRITE, false},
    };
    for (const Case &c : cases) {
        SetLastError(wpxtest::kLastErrorSentinel);
        // Access 0 opens nothing and asks only for the attributes, which shows that even the
        // existence of a host file is not given away. Other values go through CreateFileA.
        const bool opened =
            c.access == 0
                ? GetFileAttributesA(c.windows.c_str()) != INVALID_FILE_ATTRIBUTES
                : closed(CreateFileA(c.windows.c_str(), c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        EXPECT_EQ(opened, c.allowed) << c.windows << " " << c.access;
        if (!c.allowed) {
            // victim.txt does exist, yet the answer must be that access is denied, as for any
            // other place outside.
            EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED}) << c.windows << " " << c.access;
        }
    }

    // Through the file functions: the program's own file reads, nothing is written on the host.
    char path[MAX_PATH];
    // The path the machine reports for its own program must itself be usable with the file calls.
    ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES);
    HANDLE own = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(own, INVALID_HANDLE_VALUE);
    CloseHandle(own);
    const std::string target = "Z:" + outside + "\\written.txt";
    SetLastError(wpxtest::kLastErrorSentinel);
    // CREATE_ALWAYS would make the file if it got through, and the listing at the end would show
    // it.
    EXPECT_EQ(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_FALSE(CreateDirectoryA(("Z:" + outside + "\\made").c_str(), nullptr));
    // The source is a good file on the machine, so the copy can fail only because of its target.
    wpxtest::writeHostFile(machine().dir() + "/drive_c/source.txt", "from the machine");
    EXPECT_FALSE(CopyFileA("C:\\source.txt", target.c_str(), FALSE));
    EXPECT_FALSE(DeleteFileA(("Z:" + outside + "\\victim.txt").c_str()));
    // One listing answers for all the attempts: no written.txt, no made, and the victim still
    // there with its content.
    EXPECT_EQ(outsideContents(), outside + "/victim.txt=host data\n");
}

TEST_F(WinFileBoundaryTest, RelativePathsStayBelowTheMachinesCurrentFolder) {
    const std::string c = machine().dir() + "/drive_c";
    struct Case {
        std::string hostWorkingFolder; // where the host process stands
        std::string current;           // the machine's current folder then
        std::string relative;
        std::string host;
    } cases[] = {
        {outside, "C:\\Users\\user", "a\\b.txt", c + "/Users/user/a/b.txt"},
        {"/", "C:\\Users\\user", "..\\..\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"},
        {c + "/ProgramData", "C:\\ProgramData", "x.cfg", c + "/ProgramData/x.cfg"},
        {c + "/ProgramData", "C:\\ProgramData", "..\\..\\..\\..\\tmp\\x", c + "/tmp/x"},
        {c + "/Windows/System32", "C:\\Windows\\System32", ".\\..\\y", c + "/Windows/y"},
    };
    for (const Case &t : cases) {
        fs::current_path(t.hostWorkingFolder);
        char current[MAX_PATH];
        ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
        EXPECT_EQ(std::string(current), t.current) << t.hostWorkingFolder;
        std::string host;
        // Only the translation is tested here, so the files named need not exist.
        ASSERT_TRUE(wpx::toHostPath(t.relative, host)) << t.relative;
        EXPECT_EQ(host, t.host) << t.relative << " from " << t.current;
    }
    // Writing through a relative path from a host folder outside the machine lands in the profile.
    fs::create_directories(outside + "/sub");
    fs::current_path(outside + "/sub");
    EXPECT_TRUE(closed(CreateFileA("..\\victim.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
    EXPECT_TRUE(fs::exists(c + "/Users/victim.txt"));
    // fs::remove takes only an empty folder, so this also shows that nothing was written into sub.
    // Afterwards the listing can be compared with the usual single line.
    fs::remove(outside + "/sub");
    EXPECT_EQ(outsideContents(), outside + "/victim.txt=host data\n");
}

TEST_F(WinFileBoundaryTest, LinksThatLeaveTheMachineAreNotFollowed) {
    const std::string data = machine().dir() + "/drive_c/ProgramData";
    struct Link {
        const char *name; // in C:\ProgramData
        std::string target;
    };
    // The links lead out in different ways: to a file, to a name not yet there, to a folder, by a
    // relative path, and through another link. The relative one climbs from ProgramData over
    // drive_c and the machine folder to their parent, where the outside folder stands.
    const std::vector<Link> outward = {
        {"file", outside + "/victim.txt"},
        {"dangling", outside + "/new.txt"},
        {"folder", outside},
        {"relative", "../../../" + fs::path(outside).filename().string() + "/victim.txt"},
        {"chain", "file"},
    };
    for (const Link &link : outward)
        ASSERT_EQ(symlink(link.target.c_str(), (data + "/" + link.name).c_str()), 0) << link.name;

    // Each way the machine opens or makes a file, through each link (the folder link with a name
    // below it).
    const std::vector<std::pair<const char *, std::function<bool(const std::string &)>>> openers = {
        {"CreateFileA write",
         [](const std::string &path) {
             // Following the link here would empty victim.txt, or create new.txt through the
             // dangling one.
             return closed(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
         }},
        {"CreateFileA read",
         [](const std::string &path) {
             return closed(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
         }},
        {"CopyFileA onto",
         [](const std::string &path) {
             return CopyFileA("C:\\ProgramData\\source.txt", path.c_str(), FALSE) != 0;
         }},
        {"_wfopen w",
         [](const std::string &path) {
             // The paths are ASCII, so widening them character by character is enough.
             std::u16string wide(path.begin(), path.end());
             FILE *stream = _wfopen(wide.c_str(), u"wb");
             if (stream)
                 std::fclose(stream);
             return stream != nullptr;
         }},
        {"_sopen_s create",
         [](const std::string &path) {
             int fd = -1;
             // _sopen_s returns 0 on success and an error number otherwise. The loop below also
             // expects the last error to be set, from this call and from _wfopen as from the
             // Windows calls.
             const bool opened = _sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _SH_DENYNO,
                                          _S_IREAD | _S_IWRITE) == 0;
             if (opened)
                 _close(fd);
             return opened;
         }},
        {"CreateDirectoryA",
         [](const std::string &path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }},
    };
    // The copy needs an existing source, or it would fail for a reason that has nothing to do with
    // links.
    wpxtest::writeHostFile(data + "/source.txt", "from the machine");
    for (const auto &[opener, open] : openers) {
        for (const Link &link : outward) {
            std::string path = std::string("C:\\ProgramData\\") + link.name;
            // Opening a folder as a file would fail anyway, so a name below it is used to test
            // whether the link is followed on the way.
            if (std::string(link.name) == "folder")
                path += "\\made";
            SetLastError(wpxtest::kLastErrorSentinel);
            // Six openers through five links make 30 attempts, each of which must fail with the
            // same error.
            EXPECT_FALSE(open(path)) << opener << " through " << link.name;
            EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED}) << opener << " through " << link.name;
        }
    }
    EXPECT_EQ(outsideContents(), outside + "/victim.txt=host data\n");

    // The link itself may go: deleting it leaves its target alone.
    EXPECT_TRUE(DeleteFileA("C:\\ProgramData\\file"));
    // is_symlink looks at the link and not at its target, so this shows that the link itself is
    // gone.
    EXPECT_FALSE(fs::is_symlink(data + "/file"));
    EXPECT_EQ(outsideContents(), outside + "/victim.txt=host data\n");

    // Links that stay in the machine work as before, relative or absolute.
    ASSERT_EQ(symlink("../Windows", (data + "/windows-rel").c_str()), 0);
    // The absolute link holds a host path, but one inside the machine folder. What counts is where
    // a link ends, not how it is written.
    ASSERT_EQ(symlink((machine().dir() + "/drive_c/Windows").c_str(), (data + "/windows-abs").c_str()), 0);
    for (const char *path : {"C:\\ProgramData\\windows-rel\\a.txt", "C:\\ProgramData\\windows-abs\\b.txt"})
        EXPECT_TRUE(closed(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr))) << path;
    // The files are looked for under the real folder, which shows that the links were followed and
    // not replaced.
    EXPECT_TRUE(fs::exists(machine().dir() + "/drive_c/Windows/a.txt"));
    EXPECT_TRUE(fs::exists(machine().dir() + "/drive_c/Windows/b.txt"));
}

TEST_F(WinFileBoundaryTest, AFifoIsNeverOpenedAsAFile) {
    const std::string data = machine().dir() + "/drive_c/ProgramData";
    // The FIFO lies inside the machine, so its kind and not its place is the reason for the
    // refusals.
    wpxtest::FifoWithWriter fifo(data + "/pipe");
    // A plain open of a FIFO can wait for the other end, so both directions have to be refused
    // outright.
    for (DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
        SetLastError(wpxtest::kLastErrorSentinel);
        EXPECT_FALSE(closed(CreateFileA("C:\\ProgramData\\pipe", access, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr)))
            << access;
        EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED}) << access;
    }
    int fd = -1;
    // The runtime call reports the same refusal as an error number, EACCES, in its return value.
    EXPECT_EQ(_sopen_s(&fd, "C:\\ProgramData\\pipe", _O_RDONLY, _SH_DENYNO, 0), EACCES);
    // A copy opens its source for reading, so it must refuse the FIFO as well and not read from
    // the pipe.
    EXPECT_FALSE(CopyFileA("C:\\ProgramData\\pipe", "C:\\ProgramData\\copy", FALSE));
}

} // namespace
