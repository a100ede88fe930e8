// Path and file functions over ANSI Windows paths.
#pragma once

#include <string>

// The path without trailing backslashes and slashes (only separators: empty).
std::string stripTrailingSeparators(const std::string &path);
// The text after the last backslash or slash; the whole path when it has neither.
std::string pathTail(const std::string &path);
// first, one backslash, second (an empty part gives the other unchanged).
std::string joinPath(const std::string &first, const std::string &second);
// A file or folder exists.
bool pathExists(const std::string &path);
// FindFirstFileA finds something; the pattern may hold wildcards.
bool fileExists(const char *pattern);
// The file can be opened for reading.
bool canOpenFile(const std::string &path);
// Creates a new empty file <folder>\<prefix><tick count + i>.<extension> and returns its path;
// throws std::runtime_error "cannot create temp file" after 100 taken or failing names.
std::string createUniqueFile(const std::string &folder, const std::string &prefix,
                             const std::string &extension);

namespace FileUtils {

// Throws std::runtime_error "DeleteFile failed" (after logging the system error).
void deleteFile(const std::string &path);
bool tryDeleteFile(const std::string &path);

} // namespace FileUtils
