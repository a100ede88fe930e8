// Whole-file reads and writes through the machine's file functions, for the programs that run on the
// emulated machine and are given Windows paths.
#pragma once

#include <string>
#include <vector>

namespace machinefiles {

// The file's bytes; false with the Windows error code when it cannot be read.
bool readAll(const std::string &path, std::vector<unsigned char> &bytes, unsigned long &error);

// Creates or replaces the file with the bytes; on failure nothing is left at path and the Windows
// error code is given.
bool writeAll(const std::string &path, const unsigned char *data, size_t size, unsigned long &error);

} // namespace machinefiles
