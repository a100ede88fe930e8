// The machine's calls when the host fails under them: each test replaces host calls (WinHost.h)
// with ones that fail, and checks the Windows call's result and code, and that nothing that was
// there before is lost.
#include "ProcessFixtures.h"
#include "TestMachine.h"
#include "WinHost.h"
#include "Windows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gives the tests short registry helpers on one key, Software\Faults. Each helper opens and closes
// the key itself, so no handle stays open from a working host into a failing one or back.
class HostFaultTest : public wpxtest::MachineTest {
protected:
    std::string registryFile() { return machine().dir() + "/registry/registry.txt"; }

    // Returns the first status that is not a success, so a test sees the code of the step that
    // failed, be it making the key or setting the value.
    static LSTATUS setText(const char *name, const std::string &text) {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Faults", 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        // The size counts the terminating null, as REG_SZ data should: "old" is stored as 4 bytes.
        status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
        return status;
    }
    // The value's text, or "(none)".
    static std::string text(const char *name) {
        // A missing key and a missing value both read as "(none)", so callers need not know
        // whether the key was ever made.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Faults", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "(none)";
        char buffer[256] = {};
        // One byte less than the buffer is offered, so the last byte stays zero and the text is
        // terminated even if the stored data is not.
        DWORD type = 0, size = sizeof buffer - 1;
        LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? buffer : "(none)";
    }
    static LSTATUS remove(const char *name) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Faults", 0, KEY_ALL_ACCESS, &key);
        if (status != ERROR_SUCCESS)
            return status;
        status = RegDeleteValueA(key, name);
        RegCloseKey(key);
        return status;
    }
};

// Counts calls of a replaced entry, so that a fault can strike the n-th call only.
std::atomic<int> calls{0};

// One way for the host to fail: a label for the trace and a function that replaces entries in the
// table of host calls. Entries it leaves alone keep working.
struct StoreFault {
    const char *what;
    std::function<void(wpx::HostCalls &)> inject;
};

// The host faults a whole-file write meets, each at a step of its own.
const StoreFault kWriteFaults[] = {
    {"write fails at once",
     [](wpx::HostCalls &host) {
         // Follows the POSIX convention of -1 with errno set, since errno is where the reason for
         // a failed write is found.
         host.write = [](int, const void *, size_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         };
     }},
    {"disk full after part of the text",
     [](wpx::HostCalls &host) {
         // The first call writes half the bytes and reports a short write, which is a success in
         // POSIX. Of 10 bytes, 5 reach the file, and the error appears only when the caller comes
         // back for the rest. Once the counter is past 0 each further write fails at once, so a
         // test must reset it before using this fault.
         host.write = [](int fd, const void *data, size_t size) -> ssize_t {
             if (calls++ == 0)
                 return wpx::realHost().write(fd, data, size / 2);
             errno = ENOSPC;
             return -1;
         };
     }},
    {"fsync fails",
     [](wpx::HostCalls &host) {
         // The text has been written by now, but is not known to be on the disk. A save that
         // ignored this result would put an uncertain file in place of a good one.
         host.fsync = [](int) {
             errno = EIO;
             return -1;
         };
     }},
    {"close reports a lost write",
     [](wpx::HostCalls &host) {
         // The descriptor is really closed before the error is reported, so the test leaks none.
         // Some file systems report a delayed write error only at this point.
         host.close = [](int fd) {
             wpx::realHost().close(fd);
             errno = EIO;
             return -1;
         };
     }},
    {"rename fails",
     [](wpx::HostCalls &host) {
         // The last step: the new text is complete under its temporary name, and only the swap
         // with the old file fails.
         host.rename = [](const char *, const char *) {
             errno = EACCES;
             return -1;
         };
     }},
};

TEST_F(HostFaultTest, FailedStoreSaveKeepsTheOldStore) {
    for (const StoreFault &fault : kWriteFaults) {
        SCOPED_TRACE(fault.what);
        // Runs while the host still works, so each fault starts from a saved "old", and the
        // snapshot below is taken from a good store.
        ASSERT_EQ(ERROR_SUCCESS, setText("Kept", "old"));
        const std::string before = wpxtest::readHostFile(registryFile());
        calls = 0;
        {
            // The fault lasts for this block only. The same reads are repeated after it, to show
            // that neither the failure nor the host's recovery brings the refused values to light.
            wpx::HostCallsOverride failing(fault.inject);
            EXPECT_EQ(ERROR_CANTWRITE, setText("Kept", "new"));
            // Besides changing a value, adding one must be undone too: a name that was refused may
            // not linger in memory.
            EXPECT_EQ(ERROR_CANTWRITE, setText("Added", "new"));
            // Within the same process, before and after the fault: the store as it is on disk.
            EXPECT_EQ("old", text("Kept"));
            EXPECT_EQ("(none)", text("Added"));
        }
        EXPECT_EQ("old", text("Kept"));
        EXPECT_EQ("(none)", text("Added"));
        // Compares the whole file, so damage to values the test does not look up would show as
        // well.
        EXPECT_EQ(before, wpxtest::readHostFile(registryFile()));
        // The temporary file beside the store must go too, at whichever step the save failed.
        EXPECT_FALSE(std::filesystem::exists(registryFile() + ".new"));
        // The store works again once the host does.
        EXPECT_EQ(ERROR_SUCCESS, setText("Added", "later"));
        EXPECT_EQ("later", text("Added"));
        // The next fault expects "Added" to be absent again; left in place, it would make that
        // round's "(none)" checks fail.
        EXPECT_EQ(ERROR_SUCCESS, remove("Added"));
    }
}

TEST_F(HostFaultTest, FailedRenameLeavesBothFiles) {
    const std::string target = machine().host("C:\\ProgramData\\target.txt");
    const std::string source = machine().host("C:\\ProgramData\\source.txt");
    wpxtest::writeHostFile(target, "old");
    wpxtest::writeHostFile(source, "new");
    struct Case {
        const char *what;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"MoveFileExA",
         [] {
             // Replacing is allowed here, so the existing target is no reason to refuse and the
             // failure can only come from the rename.
             return MoveFileExA("C:\\ProgramData\\source.txt", "C:\\ProgramData\\target.txt",
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
         }},
        {"ReplaceFileW",
         [] {
             // The order of the names is the reverse of MoveFileExA's: the file to be replaced
             // comes first, then its replacement.
             return ReplaceFileW(u"C:\\ProgramData\\target.txt", u"C:\\ProgramData\\source.txt", nullptr, 0,
                                 nullptr, nullptr);
         }},
    };
    // Stays in force to the end of the test, after both files have been written.
    wpx::HostCallsOverride failing([](wpx::HostCalls &host) {
        host.rename = [](const char *, const char *) {
            errno = EACCES;
            return -1;
        };
    });
    // Both calls run on the same pair of files without restoring them, which works because a
    // failed call must leave both as they were.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the code of the previous case, which expects the same one, so a call that sets no
        // code is noticed.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_EQ("old", wpxtest::readHostFile(target));
        EXPECT_EQ("new", wpxtest::readHostFile(source));
    }
}

TEST_F(HostFaultTest, FailedSpawnGivesItsWindowsCode) {
    installFixture(machine(), "C:\\Tools\\print.exe");
    const std::string exitFiles = machine().dir() + "/state/processes";
    // The error the host's spawn gives and the Windows code that CreateProcessA must make of it.
    struct Case {
        int err;
        DWORD code;
    };
    const Case cases[] = {{EACCES, ERROR_ACCESS_DENIED},
                          {ENOEXEC, ERROR_BAD_EXE_FORMAT},
                          {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
                          {ETXTBSY, ERROR_SHARING_VIOLATION}};
    // Static, so that the replacement below can read it without capturing anything; one override
    // then serves every case.
    static std::atomic<int> spawnError{0};
    wpx::HostCallsOverride failing([](wpx::HostCalls &host) {
        // posix_spawn returns its error number as the result and does not report it through errno,
        // so the replacement does the same. No process id is filled in.
        host.posix_spawn = [](pid_t *, const char *, const posix_spawn_file_actions_t *,
                              const posix_spawnattr_t *, char *const[],
                              char *const[]) { return spawnError.load(); };
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        spawnError = c.err;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        // CreateProcess takes the command line as a writable buffer, hence a string of its own and
        // not a literal.
        std::string line = "\"C:\\Tools\\print.exe\"";
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CreateProcessA("C:\\Tools\\print.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &info));
        EXPECT_EQ(c.code, GetLastError());
        // The structure was zeroed above, so these checks catch a handle that was filled in before
        // the spawn failed.
        EXPECT_EQ(nullptr, info.hProcess);
        EXPECT_EQ(nullptr, info.hThread);
        // The exit-code file made for the child is gone with it.
        if (std::filesystem::exists(exitFiles)) {
            EXPECT_TRUE(std::filesystem::is_empty(exitFiles));
        }
    }
}

// A failing lock call under the share-mode claim fails the open and leaves the file as it was; it
// never lets an open through that another opener's share mode refuses.
TEST_F(HostFaultTest, FailedShareModeClaimOpensNothing) {
    const std::string path = machine().host("C:\\ProgramData\\shared.txt");
    wpxtest::writeHostFile(path, "content");
    // Share mode 0 refuses every other open while this handle lives. The first case needs that: a
    // failed probe must not be taken for "nobody holds the file".
    HANDLE exclusive = CreateFileA("C:\\ProgramData\\shared.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
    struct Case {
        const char *what;
        int failing; // the lock command that fails
        const char *name;
        DWORD disposition;
    };
    // F_OFD_GETLK asks whether a lock would conflict, F_OFD_SETLK takes it; each is failed once
    // for a file that exists and once for a new one. CREATE_ALWAYS on kept.txt matters most: it
    // empties an existing file, so emptying it before the claim is won would lose "content".
    const Case cases[] = {
        {"probe fails, file held exclusively", F_OFD_GETLK, "C:\\ProgramData\\shared.txt", OPEN_EXISTING},
        {"probe fails, new file", F_OFD_GETLK, "C:\\ProgramData\\fresh1.txt", CREATE_NEW},
        {"claim fails, existing file", F_OFD_SETLK, "C:\\ProgramData\\kept.txt", CREATE_ALWAYS},
        {"claim fails, new file", F_OFD_SETLK, "C:\\ProgramData\\fresh2.txt", CREATE_NEW},
    };
    wpxtest::writeHostFile(machine().host("C:\\ProgramData\\kept.txt"), "content");
    static std::atomic<int> failing{0};
    wpx::HostCallsOverride faults([](wpx::HostCalls &host) {
        host.fcntlLock = [](int fd, int command, struct flock *lock) {
            // Only the chosen command fails. The other goes to the real call, so an open can get
            // past its probe and fail at the claim.
            if (command == failing) {
                errno = ENOLCK;
                return -1;
            }
            return wpx::realHost().fcntlLock(fd, command, lock);
        };
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        failing = c.failing;
        // Taken before the call, since it is the state the call must leave behind: fresh1.txt and
        // fresh2.txt may not remain as empty files.
        const bool existed = std::filesystem::exists(machine().host(c.name));
        SetLastError(ERROR_SUCCESS);
        HANDLE file = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file);
        // An open that succeeds by mistake is closed again, so its claim does not disturb the
        // cases that follow.
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        // ENOLCK has a code of its own. Even for the file held exclusively the result is this one
        // and not a sharing violation, because the probe never got an answer.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_BUFFER_EXCEEDED), GetLastError());
        EXPECT_EQ(existed, std::filesystem::exists(machine().host(c.name)));
        if (existed) {
            EXPECT_EQ("content", wpxtest::readHostFile(machine().host(c.name)));
        }
    }
    CloseHandle(exclusive);
}

// Names in a host folder that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string &folder, const std::string &prefix) {
    std::vector<std::string> names;
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the name.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets callers compare the result with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A profile that cannot be written whole leaves the old one in place, and says so.
TEST_F(HostFaultTest, FailedProfileWriteKeepsTheOldProfile) {
    const std::string folder = machine().dir();
    wpx::createMachine(folder, {{"Country", "DE"}});
    const std::string before = wpxtest::readHostFile(folder + "/profile.txt");
    // Shows that the profile really holds DE before anything fails. The line breaks on both sides
    // make the match a whole line and not part of a longer one.
    ASSERT_NE(std::string::npos, before.find("\nCountry=DE\n"));
    for (const StoreFault &fault : kWriteFaults) {
        SCOPED_TRACE(fault.what);
        calls = 0;
        std::string error;
        {
            wpx::HostCallsOverride failing(fault.inject);
            // If nothing is thrown the error stays empty, and the check of its beginning below
            // fails, so a silent failure is caught as well.
            try {
                wpx::createMachine(folder, {{"Country", "FR"}});
            } catch (const std::runtime_error &e) {
                error = e.what();
            }
        }
        // The message must begin with the file's path; the reason after the colon differs between
        // faults and is left open, but is printed if the check fails.
        EXPECT_EQ(0u, error.rfind("cannot write " + folder + "/profile.txt: ", 0)) << error;
        EXPECT_EQ(before, wpxtest::readHostFile(folder + "/profile.txt"));
        // The prefix also matches a temporary file named after the profile, so exactly one name
        // means that no leftover lies beside it.
        EXPECT_EQ(std::vector<std::string>{"profile.txt"}, namesStartingWith(folder, "profile.txt"));
        wpx::useMachine(folder); // read afresh
        EXPECT_EQ("DE", wpx::profileValue("Country"));
    }
    // The same change succeeds once the faults are gone, so it was the host and not the new value
    // that stopped it above.
    wpx::createMachine(folder, {{"Country", "FR"}});
    EXPECT_EQ("FR", wpx::profileValue("Country"));
}

// A move to another drive copies the file; the copy takes the target's place only once it is
// whole, and the source goes only then.
TEST_F(HostFaultTest, MoveAcrossDrivesNeverLeavesAPartialTarget) {
    std::filesystem::create_directories(machine().dir() + "/drive_d");
    const std::string source = machine().host("C:\\ProgramData\\big.bin");
    const std::string target = machine().dir() + "/drive_d/big.bin";
    // 3 << 20 is 3,145,728 bytes, one MiB more than the drive below has room for.
    const std::string big(3 << 20, 'b');
    // Drive D: on a file system of its own that holds 2 MiB.
    static std::atomic<size_t> written{0};
    wpx::HostCallsOverride otherDrive([](wpx::HostCalls &host) {
        // Only a rename from outside drive_d into it fails, with the code a real host gives
        // between file systems. Within drive_d it works, so a finished copy can still be renamed
        // into the target's place.
        host.rename = [](const char *from, const char *to) {
            if (std::string(to).find("/drive_d/") != std::string::npos &&
                std::string(from).find("/drive_d/") == std::string::npos) {
                errno = EXDEV;
                return -1;
            }
            return wpx::realHost().rename(from, to);
        };
        // Hard links cannot cross file systems either; without this the simulated border could be
        // passed by linking the file.
        host.link = [](const char *from, const char *to) {
            if (std::string(to).find("/drive_d/") != std::string::npos &&
                std::string(from).find("/drive_d/") == std::string::npos) {
                errno = EXDEV;
                return -1;
            }
            return wpx::realHost().link(from, to);
        };
        host.write = [](int fd, const void *data, size_t size) -> ssize_t {
            // The min keeps the unsigned subtraction from wrapping once 2 MiB or more are written.
            // For the big file offered in one piece, the first write has room for 2 MiB and puts
            // that much; the next finds 0 and fails with ENOSPC.
            const size_t room = (size_t(2) << 20) - std::min(written.load(), size_t(2) << 20);
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const ssize_t put = wpx::realHost().write(fd, data, std::min(size, room));
            // Counts what was really written, not what was asked for, and leaves a failed write
            // out of the sum.
            if (put > 0)
                written += static_cast<size_t>(put);
            return put;
        };
    });
    struct Case {
        const char *what;
        const char *oldTarget; // nullptr: none
        std::string content;
        DWORD flags;
        DWORD code; // ERROR_SUCCESS: moved
    };
    // Crossing drives needs MOVEFILE_COPY_ALLOWED, and an existing target needs
    // MOVEFILE_REPLACE_EXISTING as well. The small file would fit in each of its cases, so where
    // it is refused the flags decide; the big one has the flags it needs and fails for lack of
    // room alone.
    const Case cases[] = {
        {"too big, no target", nullptr, big, MOVEFILE_COPY_ALLOWED, ERROR_DISK_FULL},
        {"too big over a target", "old", big, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING,
         ERROR_DISK_FULL},
        {"without copying", nullptr, "small", 0, ERROR_NOT_SAME_DEVICE},
        {"without copying over a target", "old", "small", MOVEFILE_REPLACE_EXISTING, ERROR_NOT_SAME_DEVICE},
        {"onto a target it may not replace", "old", "small", MOVEFILE_COPY_ALLOWED, ERROR_ALREADY_EXISTS},
        {"fits", nullptr, "small", MOVEFILE_COPY_ALLOWED, ERROR_SUCCESS},
        {"fits over a target", "old", "small", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING,
         ERROR_SUCCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left; removing a file that is not there is no error.
        std::filesystem::remove(target);
        if (c.oldTarget != nullptr)
            wpxtest::writeHostFile(target, c.oldTarget);
        // Written anew for each case, because a successful move takes the source away.
        wpxtest::writeHostFile(source, c.content);
        // Each case starts with the full 2 MiB, whatever was written before it.
        written = 0;
        // A value put there beforehand shows that the code checked below was set by this call.
        SetLastError(wpxtest::kLastErrorSentinel);
        const BOOL moved = MoveFileExA("C:\\ProgramData\\big.bin", "D:\\big.bin", c.flags);
        if (c.code == ERROR_SUCCESS) {
            EXPECT_TRUE(moved);
            EXPECT_EQ(c.content, wpxtest::readHostFile(target));
            EXPECT_FALSE(std::filesystem::exists(source));
        } else {
            EXPECT_FALSE(moved);
            EXPECT_EQ(c.code, GetLastError());
            EXPECT_EQ(c.content, wpxtest::readHostFile(source));
            // Checked apart from the content: an empty leftover would also read as "", and only
            // its existence gives it away.
            EXPECT_EQ(c.oldTarget != nullptr, std::filesystem::exists(target));
            EXPECT_EQ(c.oldTarget != nullptr ? c.oldTarget : "", wpxtest::readHostFile(target));
        }
        // The dot at the end leaves out big.bin itself and catches temporary names built on it.
        // This holds after success and failure alike.
        EXPECT_EQ(std::vector<std::string>{}, namesStartingWith(machine().dir() + "/drive_d", "big.bin."));
    }
}

TEST_F(HostFaultTest, SourceOpenWithoutDeleteSharingIsNotMoved) {
    wpxtest::writeHostFile(machine().host("C:\\ProgramData\\held.txt"), "held");
    // Neither value includes FILE_SHARE_DELETE, the right a move needs from those who have the
    // source open. Sharing reads and writes is not enough.
    const DWORD shares[] = {0, FILE_SHARE_READ | FILE_SHARE_WRITE};
    for (DWORD share : shares) {
        SCOPED_TRACE(share);
        HANDLE holder = CreateFileA("C:\\ProgramData\\held.txt", GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        // One target in the same folder and one in another, so the refusal does not depend on
        // where the file would go.
        for (const char *to : {"C:\\ProgramData\\moved.txt", "C:\\moved.txt"}) {
            SetLastError(wpxtest::kLastErrorSentinel);
            EXPECT_FALSE(MoveFileExA("C:\\ProgramData\\held.txt", to, MOVEFILE_COPY_ALLOWED));
            EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
            EXPECT_FALSE(std::filesystem::exists(machine().host(to)));
        }
        // The holder opened with share mode 0 refuses other opens, so it is closed before the
        // content is read and before the next round.
        CloseHandle(holder);
        EXPECT_EQ("held", wpxtest::readHostFile(machine().host("C:\\ProgramData\\held.txt")));
    }
    // The counterpart: with FILE_SHARE_DELETE the same file moves while the handle is still open,
    // so it is the missing right that stops the moves above and not the open handle.
    HANDLE sharing = CreateFileA("C:\\ProgramData\\held.txt", GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, sharing);
    // No flags are needed, since the target is on the same drive and does not exist yet.
    EXPECT_TRUE(MoveFileExA("C:\\ProgramData\\held.txt", "C:\\ProgramData\\moved.txt", 0));
    CloseHandle(sharing);
    EXPECT_EQ("held", wpxtest::readHostFile(machine().host("C:\\ProgramData\\moved.txt")));
}

} // namespace
