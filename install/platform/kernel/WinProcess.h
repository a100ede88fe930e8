// Child processes. CreateProcessA translates the program's Windows path, splits the command line by
// the Windows rules (splitCommandLine) and starts the host executable at that path with those
// arguments, argv[0] being the command line's first word. The child inherits the environment, the
// current directory and the machine (WPX_MACHINE); only the three standard handles cross over, and
// only with STARTF_USESTDHANDLES and bInheritHandles (a missing one reads and writes /dev/null).
//
// The child also gets the command line itself, unsplit, in WPX_COMMAND_LINE: GetCommandLineA/W give
// it back as Windows does, for programs that split it by rules of their own.
//
// Exit codes are 32-bit here as on Windows: the child is told a private file in WPX_EXITCODE_FILE,
// where ExitProcess writes its full code before the host exit (which keeps only the low 8 bits);
// the process object takes the file's code when its low 8 bits agree with the host status. A
// process ended by TerminateProcess has the code given there; one killed by another signal has
// 128 plus the signal number.
#pragma once

#include "WinFile.h"
#include "WinSync.h"
#include "WinTypes.h"

#include <string>
#include <vector>

#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#endif

// The rights OpenProcess grants: waiting for the process (SYNCHRONIZE, WinSync.h) and ending it.
#define PROCESS_TERMINATE 0x0001u

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA *;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION *;

// The program is lpApplicationName, else the command line's first word; it is not searched for.
// A missing program gives ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder is missing
// too), a folder or a file without execute permission ERROR_ACCESS_DENIED, a file the host cannot
// run ERROR_BAD_EXE_FORMAT. hProcess and hThread are both waitable and signalled when the process
// ends; the thread's id is the process id. An environment block, a current directory and
// CREATE_SUSPENDED are not supported (ERROR_NOT_SUPPORTED); other creation flags and the window
// fields of the start-up record mean nothing on a headless machine.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// A handle to any process of the machine by its id: a child that CreateProcessA started here (the
// same process object as its creation handle; its id names it, ended or not, while a handle to it
// is open) or any other running host process, held through a Linux process descriptor so that a
// reused id never reaches another program. Only SYNCHRONIZE and
// PROCESS_TERMINATE can be asked for (others: ERROR_NOT_SUPPORTED); the handle does only what was
// asked: a wait without SYNCHRONIZE fails with ERROR_INVALID_HANDLE, TerminateProcess without
// PROCESS_TERMINATE with ERROR_ACCESS_DENIED, and GetExitCodeProcess always with
// ERROR_ACCESS_DENIED (querying is not among the rights). Id 0 or a process that does not exist:
// ERROR_INVALID_PARAMETER; PROCESS_TERMINATE for a process the user may not signal:
// ERROR_ACCESS_DENIED. Handles never cross into children, so bInheritHandle means nothing.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// STILL_ACTIVE while the process runs, then its exit code.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Kills the process; a child's exit code becomes uExitCode (another host process ends by SIGKILL,
// and only its own parent sees its status). ERROR_ACCESS_DENIED once it has ended. The current
// process (GetCurrentProcess(), or a handle OpenProcess gave for it) ends through ExitProcess.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Writes the full code to WPX_EXITCODE_FILE (when set), flushes the runtime library's streams and
// ends the process with the code's low 8 bits, without running static destructors.
[[noreturn]] void ExitProcess(UINT uExitCode);

namespace wpx {

// The environment variable through which CreateProcessA hands the child its command line.
inline constexpr const char *kCommandLineVariable = "WPX_COMMAND_LINE";

// The words of a command line as a Windows program's runtime library splits it: the first word
// (the program) ends at the first blank or tab outside quotes, its quotes only group and are
// dropped, its backslashes are plain ("a b"c gives a bc); in the other words blanks and tabs outside
// quotes separate, 2n backslashes before a quote give n backslashes and the quote opens or closes a
// quoted part, 2n+1 give n backslashes and a literal quote, and "" inside a quoted part is a
// literal quote and the part goes on.
std::vector<std::string> splitCommandLine(const std::string &commandLine);

// The words as the shell splits them (CommandLineToArgvW): a first word that starts with a quote
// ends at the next quote ("a b"c gives a b and c), and "" inside a quoted part is a literal quote
// that ends the part; otherwise as splitCommandLine.
std::vector<std::string> splitShellCommandLine(const std::string &commandLine);

// One word quoted so that splitCommandLine gives it back unchanged (not as the first word): kept
// as it is when it is not empty and holds no blank, tab, line break or quote.
std::string quoteArgument(const std::string &argument);

} // namespace wpx
