/*
 * Treats ANSI Windows paths as text and asks the file system about the files they name. The text
 * helpers accept both slash kinds, and joinPath and createUniqueFile pass the folder through
 * stripTrailingSeparators before adding their own backslash. The existence and open tests report
 * failure as false, while createUniqueFile and FileUtils::deleteFile throw, and tryDeleteFile
 * turns that throw into false.
 */
#include "common/FileUtils.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include "Windows.h"

#include <stdexcept>

std::string stripTrailingSeparators(const std::string &path) {
    size_t end = path.find_last_not_of("\\/");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string pathTail(const std::string &path) {
    size_t cut = path.find_last_of("\\/");
    // A path that ends in a separator has an empty tail: "C:\a\" gives "".
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string joinPath(const std::string &first, const std::string &second) {
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    bool leadingSeparator = second[0] == '\\' || second[0] == '/';
    // "C:\a\" and "\b" give "C:\a\b"; a first part of "\" strips to nothing, so "b" gives "\b".
    return stripTrailingSeparators(first) + "\\" + (leadingSeparator ? second.substr(1) : second);
}

bool pathExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fileExists(const char *pattern) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

bool canOpenFile(const std::string &path) {
    // Sharing only reads makes this fail while another program holds the file open for writing. A
    // folder fails too, since opening one needs FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::string createUniqueFile(const std::string &folder, const std::string &prefix,
                             const std::string &extension) {
    const std::string base = stripTrailingSeparators(folder) + "\\";
    const DWORD ticks = GetTickCount();
    for (int i = 0; i < 100; ++i) {
        // The sum wraps as a DWORD and prints signed, so tick count 2147483648 appears as
        // -2147483648.
        std::string name = base + prefix +
                           std::to_string(static_cast<int32_t>(ticks + static_cast<DWORD>(i))) + "." +
                           extension;
        // CREATE_NEW tests and creates in one step, so two processes cannot both get the same
        // name.
        HANDLE file =
            CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return name;
        }
    }
    throw std::runtime_error("cannot create temp file");
}

namespace FileUtils {

void deleteFile(const std::string &path) {
    if (!DeleteFileA(path.c_str())) {
        // Fetched before the log call, whose own system calls could replace the last error.
        DWORD code = GetLastError();
        WPX_LOG(Logger::ERROR_LEVEL, "FileUtils::deleteFile",
                tstrings::format("%s failed with %s", ("DeleteFile(" + path + ")").c_str(),
                                 formatSystemError(code).c_str()));
        throw std::runtime_error("DeleteFile failed");
    }
}

bool tryDeleteFile(const std::string &path) {
    try {
        deleteFile(path);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace FileUtils
