// The thread-local last error and the system's message table.
#include "WinError.h"
#include "WinUtf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// One value per thread, so a failure on one thread cannot overwrite the code another thread is
// about to read. It changes only through SetLastError; the calls here that succeed leave the old
// value standing, so it says something only right after a call has reported failure.
thread_local DWORD lastError = ERROR_SUCCESS;

// English system texts, as FormatMessage gives them (with the final line break).
const std::map<DWORD, const char *> &systemTable() {
    // Built on the first call and only read afterwards. C++ makes that first construction
    // thread-safe, so readers need no lock, unlike the module tables below, which can grow at run
    // time. The keys are whole DWORDs: plain Win32 codes and full HRESULT values share the one map
    // without clashing.
    static const std::map<DWORD, const char *> table = {
        {0, "The operation completed successfully.\r\n"},
        {1, "Incorrect function.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {3, "The system cannot find the path specified.\r\n"},
        {4, "The system cannot open the file.\r\n"},
        {5, "Access is denied.\r\n"},
        {6, "The handle is invalid.\r\n"},
        {8, "Not enough memory resources are available to process this command.\r\n"},
        {13, "The data is invalid.\r\n"},
        {14, "Not enough memory resources are available to complete this operation.\r\n"},
        {17, "The system cannot move the file to a different disk drive.\r\n"},
        {18, "There are no more files.\r\n"},
        {19, "The media is write protected.\r\n"},
        {24, "The program issued a command but the command length is incorrect.\r\n"},
        {29, "The system cannot write to the specified device.\r\n"},
        {30, "The system cannot read from the specified device.\r\n"},
        {32, "The process cannot access the file because it is being used by another process.\r\n"},
        {33, "The process cannot access the file because another process has locked a portion of the "
             "file.\r\n"},
        {36, "Too many files opened for sharing.\r\n"},
        {38, "Reached the end of the file.\r\n"},
        {50, "The request is not supported.\r\n"},
        {80, "The file exists.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {109, "The pipe has been ended.\r\n"},
        {112, "There is not enough space on the disk.\r\n"},
        {122, "The data area passed to a system call is too small.\r\n"},
        {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
        {126, "The specified module could not be found.\r\n"},
        {127, "The specified procedure could not be found.\r\n"},
        {145, "The directory is not empty.\r\n"},
        {161, "The specified path is invalid.\r\n"},
        {183, "Cannot create a file when that file already exists.\r\n"},
        {193, "%1 is not a valid Win32 application.\r\n"},
        {203, "The system could not find the environment option that was entered.\r\n"},
        {206, "The filename or extension is too long.\r\n"},
        {223, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
        {234, "More data is available.\r\n"},
        {258, "The wait operation timed out.\r\n"},
        {259, "No more data is available.\r\n"},
        {267, "The directory name is invalid.\r\n"},
        {288, "Attempt to release mutex not owned by caller.\r\n"},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
        {487, "Attempt to access invalid address.\r\n"},
        {998, "Invalid access to memory location.\r\n"},
        {1004, "Invalid flags.\r\n"},
        {1009, "The configuration registry database is corrupt.\r\n"},
        {1010, "The configuration registry key is invalid.\r\n"},
        {1011, "The configuration registry key could not be opened.\r\n"},
        {1012, "The configuration registry key could not be read.\r\n"},
        {1013, "The configuration registry key could not be written.\r\n"},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
        {1021, "Cannot create a stable subkey under a volatile parent key.\r\n"},
        {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
        {1132, "The base address or the file offset specified does not have the proper alignment.\r\n"},
        {1155, "No application is associated with the specified file for this operation.\r\n"},
        {1168, "Element not found.\r\n"},
        {1223, "The operation was canceled by the user.\r\n"},
        {1400, "Invalid window handle.\r\n"},
        {1410, "Class already exists.\r\n"},
        {1411, "Class does not exist.\r\n"},
        {1413, "Invalid index.\r\n"},
        {1421, "Control ID not found.\r\n"},
        {1460, "This operation returned because the timeout period expired.\r\n"},
        // Windows Installer: what msiexec ends with
        {1601, "The Windows Installer Service could not be accessed. This can occur if the Windows Installer "
               "is not correctly installed. Contact your support personnel for assistance.\r\n"},
        {1602, "User cancelled installation.\r\n"},
        {1603, "Fatal error during installation.\r\n"},
        {1604, "Installation suspended, incomplete.\r\n"},
        {1605, "This action is only valid for products that are currently installed.\r\n"},
        {1606, "Feature ID not registered.\r\n"},
        {1607, "Component ID not registered.\r\n"},
        {1608, "Unknown property.\r\n"},
        {1609, "Handle is in an invalid state.\r\n"},
        {1610, "The configuration data for this product is corrupt. Contact your support personnel.\r\n"},
        {1611, "Component qualifier not present.\r\n"},
        {1612, "The installation source for this product is not available. Verify that the source exists and "
               "that you can access it.\r\n"},
        {1613, "This installation package cannot be installed by the Windows Installer service. You must "
               "install a Windows service pack that contains a newer version of the Windows Installer "
               "service.\r\n"},
        {1614, "Product is uninstalled.\r\n"},
        {1615, "SQL query syntax invalid or unsupported.\r\n"},
        {1616, "Record field does not exist.\r\n"},
        {1617, "The device has been removed.\r\n"},
        {1618, "Another installation is already in progress. Complete that installation before proceeding "
               "with this install.\r\n"},
        {1619, "This installation package could not be opened. Verify that the package exists and that you "
               "can access it, or contact the application vendor to verify that this is a valid Windows "
               "Installer package.\r\n"},
        {1620, "This installation package could not be opened. Contact the application vendor to verify "
               "that this is a valid Windows Installer package.\r\n"},
        {1621, "There was an error starting the Windows Installer service user interface. Contact your "
               "support personnel.\r\n"},
        {1622, "Error opening installation log file. Verify that the specified log file location exists and "
               "that you can write to it.\r\n"},
        {1623, "The language of this installation package is not supported by your system.\r\n"},
        {1624, "Error applying transforms. Verify that the specified transform paths are valid.\r\n"},
        {1625, "This installation is forbidden by system policy. Contact your system administrator.\r\n"},
        {1626, "Function could not be executed.\r\n"},
        {1627, "Function failed during execution.\r\n"},
        {1628, "Invalid or unknown table specified.\r\n"},
        {1629, "Data supplied is of wrong type.\r\n"},
        {1630, "Data of this type is not supported.\r\n"},
        {1631, "The Windows Installer service failed to start. Contact your support personnel.\r\n"},
        {1632, "The Temp folder is on a drive that is full or is inaccessible. Free up space on the drive or "
               "verify that you have write permission on the Temp folder.\r\n"},
        {1633, "This installation package is not supported by this processor type. Contact your product "
               "vendor.\r\n"},
        {1634, "Component not used on this computer.\r\n"},
        {1635, "This update package could not be opened. Verify that the update package exists and that you "
               "can access it, or contact the application vendor to verify that this is a valid Windows "
               "Installer update package.\r\n"},
        {1636, "This update package could not be opened. Contact the application vendor to verify that this "
               "is a valid Windows Installer update package.\r\n"},
        {1637, "This update package cannot be processed by the Windows Installer service. You must install a "
               "Windows service pack that contains a newer version of the Windows Installer service.\r\n"},
        {1638, "Another version of this product is already installed. Installation of this version cannot "
               "continue. To configure or remove the existing version of this product, use Add/Remove "
               "Programs on the Control Panel.\r\n"},
        {1639, "Invalid command line argument. Consult the Windows Installer SDK for detailed command line "
               "help.\r\n"},
        {1640, "Only administrators have permission to add, remove, or configure server software during a "
               "Terminal services remote session. If you want to install or configure software on the "
               "server, contact your network administrator.\r\n"},
        {1641, "The requested operation completed successfully. The system will be restarted so the "
               "changes can take effect.\r\n"},
        {1642, "The upgrade cannot be installed by the Windows Installer service because the program to be "
               "upgraded may be missing, or the upgrade may update a different version of the program. "
               "Verify that the program to be upgraded exists on your computer and that you have the "
               "correct upgrade.\r\n"},
        {1643, "The update package is not permitted by software restriction policy.\r\n"},
        {1644, "One or more customizations are not permitted by software restriction policy.\r\n"},
        {1645, "The Windows Installer does not permit installation from a Remote Desktop Connection.\r\n"},
        {1646, "Uninstallation of the update package is not supported.\r\n"},
        {1647, "The update is not applied to this product.\r\n"},
        {1648, "No valid sequence could be found for the set of updates.\r\n"},
        {1649, "Update removal was disallowed by policy.\r\n"},
        {1650, "The XML update data is invalid.\r\n"},
        {1651, "Windows Installer does not permit updating of managed advertised products. At least one "
               "feature of the product must be installed before applying the update.\r\n"},
        {1652, "The Windows Installer service is not accessible in Safe Mode. Please try again when your "
               "computer is not in Safe Mode or you can use System Restore to return your machine to a "
               "previous good state.\r\n"},
        {1653, "A fail fast exception occurred. Exception handlers will not be invoked and the process will "
               "be terminated immediately.\r\n"},
        {1654, "The app that you are trying to run is not supported on this version of Windows.\r\n"},
        {1812, "The specified image file did not contain a resource section.\r\n"},
        {1813, "The specified resource type cannot be found in the image file.\r\n"},
        {1814, "The specified resource name cannot be found in the image file.\r\n"},
        {3010, "The requested operation is successful. Changes will not be effective until the system is "
               "rebooted.\r\n"},
        // HRESULTs of other facilities than FACILITY_WIN32
        {0x80004001u, "Not implemented\r\n"},
        {0x80004002u, "No such interface supported\r\n"},
        {0x80004003u, "Invalid pointer\r\n"},
        {0x80004004u, "Operation aborted\r\n"},
        {0x80004005u, "Unspecified error\r\n"},
        {0x80020001u, "Unknown interface.\r\n"},
        {0x80020003u, "Member not found.\r\n"},
        {0x80020004u, "Parameter not found.\r\n"},
        {0x80020005u, "Type mismatch.\r\n"},
        {0x80020006u, "Unknown name.\r\n"},
        {0x80020007u, "No named arguments.\r\n"},
        {0x80020008u, "Bad variable type.\r\n"},
        {0x80020009u, "Exception occurred.\r\n"},
        {0x8002000Eu, "Invalid number of parameters.\r\n"},
        {0x80040154u, "Class not registered\r\n"},
        {0x800401A1u, "Space for tools is not available\r\n"},
        {0x800C0005u, "The system cannot locate the resource specified.\r\n"},
        {0x800401F0u, "CoInitialize has not been called.\r\n"},
        {0x8000FFFFu, "Catastrophic failure\r\n"},
        {0x80090001u, "Bad UID.\r\n"},
        {0x80090002u, "Bad Hash.\r\n"},
        {0x80090008u, "Invalid algorithm specified.\r\n"},
        {0x80090009u, "Invalid flags specified.\r\n"},
        {0x8009000Au, "Invalid type specified.\r\n"},
        {0x8009000Cu, "Hash not valid for use in specified state.\r\n"},
        {0x80090014u, "Invalid provider type specified.\r\n"},
    };
    return table;
}

// Guards the map returned by moduleTables(); registerMessageTable and lookup both hold it for as
// long as they touch the map or a row.
std::mutex moduleTablesLock;
// The map sits inside a function so that it exists as soon as anyone asks for it, even when a
// static initializer in another source file registers a table. The mutex above needs no such
// wrapper, because std::mutex is constant-initialized.
std::map<HMODULE, std::map<DWORD, const char *>> &moduleTables() {
    static std::map<HMODULE, std::map<DWORD, const char *>> tables;
    return tables;
}

// Finds the text for both FormatMessage forms. The module's own table is asked first and the
// system table second, so with both flags set a module can give its own text for a system code,
// and an id it does not list still gets the system's text. Asking for id 2 with flags 0x1800 and a
// module without that row yields "The system cannot find the file specified."
const char *lookup(DWORD flags, LPCVOID source, DWORD id) {
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        // Held only to the end of this block, so the system lookup runs without it. The pointer
        // returned from here is read after the lock is gone, which works because it points at the
        // registered text itself and not into the map.
        std::lock_guard<std::mutex> guard(moduleTablesLock);
        // Uses find and not operator[], which would add an empty table for each unknown handle
        // asked about. The const_cast only makes the pointer usable as a key; nothing is written
        // through it.
        auto table = moduleTables().find(static_cast<HMODULE>(const_cast<void *>(source)));
        if (table != moduleTables().end()) {
            auto row = table->second.find(id);
            if (row != table->second.end())
                return row->second;
        }
    }
    if (flags & FORMAT_MESSAGE_FROM_SYSTEM)
        return wpx::systemMessageText(id);
    // Reached when neither source flag is set, for example with FORMAT_MESSAGE_FROM_STRING alone,
    // or when the module has no such row and the system table was not asked for. The callers turn
    // it into ERROR_MR_MID_NOT_FOUND.
    return nullptr;
}

// Common part of the A and W forms: fills the caller's buffer or allocates one; returns the
// number of characters stored without the terminating zero, or 0 with the last error set.
template <class Char>
DWORD deliver(const std::basic_string<Char> &text, DWORD flags, Char *buffer, DWORD size) {
    // In this mode size is a minimum in characters, not a limit. "Access is denied." with its line
    // break has 19 characters and needs 20 with the zero: a size of 0 allocates 20, a size of 64
    // allocates 64. The wide form doubles the bytes, 40 for the first case.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        size_t count = text.size() + 1 > size ? text.size() + 1 : size;
        // LPTR asks for zeroed memory, and that is where the terminating zero comes from: the copy
        // below moves only the text. Changing the flag to LMEM_FIXED would leave the string
        // unterminated. The caller owns the block and gives it back with LocalFree.
        auto *out = static_cast<Char *>(LocalAlloc(LPTR, count * sizeof(Char)));
        if (out == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // Here buffer is not a place for characters but the address of the caller's own pointer
        // variable, passed under the type of a text buffer; hence the cast in the next statement,
        // which stores the new block there.
        std::memcpy(out, text.data(), text.size() * sizeof(Char));
        *reinterpret_cast<Char **>(buffer) = out;
        return static_cast<DWORD>(text.size());
    }
    // The size counts characters including the terminating zero, so a 19-character text fits in 20
    // but fails with 19. Nothing is truncated: on failure the caller's buffer is left untouched.
    if (buffer == nullptr || text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    // The caller's memory may hold anything, so the zero must be written explicitly here. The
    // check above guarantees that this index is inside the buffer.
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

} // namespace

// Reading does not clear the value; repeated calls on the same thread return the same code until
// SetLastError runs again.
DWORD GetLastError() {
    return lastError;
}

// Stores the code unchecked, so full HRESULT-style values such as NTE_BAD_UID fit as well. Any
// cleanup that may itself set the last error has to come before this call, or the caller sees the
// wrong code.
void SetLastError(DWORD code) {
    lastError = code;
}

// The language id and the arguments are unnamed because they have no effect. Code 193 therefore
// comes back beginning with a literal "%1", whether or not FORMAT_MESSAGE_IGNORE_INSERTS is given,
// and the width bits of the flags do not remove the final line break.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                     void *) {
    const char *text = lookup(dwFlags, lpSource, dwMessageId);
    // Must come before the call to deliver, where the pointer becomes a std::string; building one
    // from null is undefined.
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Naming the template argument is what allows the const char * to convert to the string
    // parameter; deduction would not find a match.
    return deliver<char>(text, dwFlags, lpBuffer, nSize);
}

// Same lookup as the A form, so both forms agree on which codes have a text.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                     void *) {
    const char *text = lookup(dwFlags, lpSource, dwMessageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // The conversion comes before the size check, so nSize and the result count UTF-16 units, not
    // bytes of the stored text. For plain ASCII rows the two forms return the same number.
    return deliver<char16_t>(wpx::utf8ToUtf16Lenient(text), dwFlags, lpBuffer, nSize);
}

// The handle is the plain pointer, with no locking step. A request for 0 bytes takes 1, because
// malloc and calloc may return null for 0 and null has to mean failure here. Only LMEM_ZEROINIT is
// looked at; without it the contents are indeterminate.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    void *memory =
        (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1) : std::malloc(uBytes ? uBytes : 1);
    if (memory == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

// Takes null as well, since free ignores it. The result is always null, which on Windows means
// success. Only memory from LocalAlloc or the same C heap may be passed.
HLOCAL LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}

namespace wpx {

// Tries the code exactly as given, then unwraps an HRESULT that carries a Win32 code. 0x80070005
// has no row of its own, but its facility is 7 and its low 16 bits are 5, so it gives "Access is
// denied." 0x80004005 has facility 0 and is found by the first search.
const char *systemMessageText(DWORD code) {
    const auto &table = systemTable();
    auto row = table.find(code);
    if (row == table.end() && HRESULT_FACILITY(code) == FACILITY_WIN32 && (code & 0x80000000u))
        row = table.find(HRESULT_CODE(code));
    return row == table.end() ? nullptr : row->second;
}

// Merges the rows into what the module already has: a second call adds to the first, and a
// repeated id takes the newer text. Only the pointers are kept, so the texts must stay alive for
// as long as messages can be asked for; string literals do.
void registerMessageTable(HMODULE module, std::vector<std::pair<DWORD, const char *>> rows) {
    std::lock_guard<std::mutex> guard(moduleTablesLock);
    auto &table = moduleTables()[module];
    for (const auto &row : rows)
        table[row.first] = row.second;
}

// Only translates; the caller still has to pass the result to SetLastError or failWith. Several
// errno values share one Windows code, so the mapping cannot be reversed.
DWORD errnoToWinError(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    // POSIX reports ENOENT for a missing parent directory too, so that case also becomes
    // ERROR_FILE_NOT_FOUND. ERROR_PATH_NOT_FOUND is left for a path that runs through something
    // that is not a directory.
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
        return ERROR_ACCESS_DENIED;
    // Gives 183, not ERROR_FILE_EXISTS (80); a caller that must report 80 has to choose it itself.
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    // ETXTBSY is what Linux gives for writing to a program that is running.
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOLCK:
        return ERROR_SHARING_BUFFER_EXCEEDED;
    // No unlisted error can turn into ERROR_SUCCESS.
    default:
        return ERROR_FUNCTION_FAILED;
    }
}

} // namespace wpx
