// The machine folder: everything the emulated Windows machine holds lives in one host folder,
// named by WPX_MACHINE (default: $XDG_DATA_HOME/wpx/machine, else ~/.local/share/wpx/machine).
//
//   <machine>/profile.txt   key=value lines: what the system reports (keys in README.md)
//   <machine>/drive_c/      drive C:  (drive_d/ for D: and so on)
//   <machine>/registry/     the registry store and its lock
//   <machine>/state/        state kept by the machine's services
//
// Windows paths are translated to host paths in one place, toHostPath.
#pragma once

#include "WinTypes.h"

#include <map>
#include <string>
#include <vector>

namespace wpx {

// Host path of the current machine folder; created with a default profile on first use.
std::string machineDir();

// Why the current machine folder cannot be used, empty when it can: it is made on first use, and must
// then be a folder holding a profile, which the machine can write. The text names the folder.
std::string machineFolderProblem();

// Makes hostDir the machine of this process (and of the processes it starts: WPX_MACHINE is set),
// dropping every cache of the previous machine. Used by tests and tools.
void useMachine(const std::string &hostDir);

// Creates (or completes) a machine folder: the drive skeleton, the registry folder and a profile
// holding the defaults overridden by `profile`. Throws std::runtime_error on failure.
void createMachine(const std::string &hostDir, const std::map<std::string, std::string> &profile = {});

// The keys a profile can set, in the order of README.md's table, but for the Folder.<Name> family
// (specialFolderNames in WinFolders.h).
std::vector<std::string> profileKeys();

// Profile values of the current machine (keys are case-insensitive); `fallback` when unset or empty.
std::string profileValue(const std::string &key, const std::string &fallback = "");
long profileInt(const std::string &key, long fallback);
double profileDouble(const std::string &key, double fallback);

// The user the machine runs as (profile key UserName).
std::string userName();
// The user's temporary folder, a Windows path ending in a backslash. The folder is kept private: it
// is made (mode 0700) when missing, and its mode narrowed when something widened it.
std::string tempFolder();

// The profile's architecture: a 64-bit machine (NativeArch amd64, also written AMD64 or x64), and
// whether programs run as 32-bit processes on it (ProcessBits 32, the default; always on x86).
bool nativeAmd64();
bool process32();

// What a caller does through a translated path. Z: (the running program's own folder) can only be
// read; an Entry use acts on the directory entry itself (deleting or renaming it), so a symbolic
// link in the last place is not followed.
enum class PathUse { Read, Write, Entry };

// THE Windows-path translation. "C:\Program Files\x" -> <machine>/drive_c/Program Files/x; "/" and
// "\" both separate; "\\?\" is dropped; a rooted path without a drive is on C:; a relative path is
// taken below the machine's current folder (currentFolder); "." and ".." are resolved lexically and
// never climb above the drive root; trailing dots and blanks of a name are dropped; each existing
// component is matched case-insensitively. Z: reaches only the folder of the running program's
// executable (and what lies below it), for reading: its own path and files. The machine is a
// boundary: a path whose symbolic links lead out of the machine folder (out of the program's folder
// for Z:), or a write through Z:, fails with ERROR_ACCESS_DENIED. Other failures set the last error
// too (ERROR_INVALID_NAME for a forbidden character, ERROR_BAD_PATHNAME for UNC paths).
bool toHostPath(const std::string &windowsPath, std::string &hostPath, PathUse use = PathUse::Write);

// The machine's current folder as a Windows path: the host's working folder when it lies on one of
// the machine's drives, else the user's profile folder. Empty (last error set) when the host's
// working folder is gone.
std::string currentFolder();

// The Windows name of a host path (the reverse translation; Z: for paths outside the machine).
std::string toWindowsPath(const std::string &hostPath);

// Creates a host folder (and its parents) with the given mode for the last component; returns false
// with errno set on failure.
bool makeHostDirs(const std::string &hostPath, unsigned mode = 0755);

} // namespace wpx
