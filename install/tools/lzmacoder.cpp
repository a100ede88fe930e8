// The LZMA coder of the emulated machine, which the installer carries among its resources and runs
// on its downloads:
//   lzmacoder d <input> <output>   decodes a .lzma ("alone" format) file
//   lzmacoder e <input> <output>   encodes a file into that format
// Paths are the machine's (Windows) paths. Ends with 0 on success; 1 after an error, with a message
// on standard error and no output file left behind. Decoding streams from file to file and refuses
// output larger than the free space of the output's drive or a fixed ceiling, and a dictionary above
// 64 MiB, so a small hostile input cannot fill the disk or the memory.
#include "tools/LzmaAlone.h"
#include "tools/MachineFiles.h"

#include "Windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Far above any package the installer decodes.
constexpr uint64_t kOutputCeiling = 1ull << 30;

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "lzmacoder: %s\n", message.c_str());
    ExitProcess(1);
}

std::string systemText(unsigned long code) {
    return "system error " + std::to_string(code);
}

// The bytes free to this program on the drive that will hold path; the ceiling when unknown.
uint64_t outputLimit(const std::string &path) {
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &free))
        return kOutputCeiling;
    return std::min<uint64_t>(available.QuadPart, kOutputCeiling);
}

void decodeFile(const std::string &inputPath, const std::string &outputPath) {
    HANDLE input = CreateFileA(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        fail("cannot read " + inputPath + ": " + systemText(GetLastError()));
    const uint64_t limit = outputLimit(outputPath);
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(input);
        fail("cannot write " + outputPath + ": " + systemText(error));
    }
    auto reader = [&](unsigned char *buffer, size_t size, size_t &got, std::string &message) {
        DWORD read = 0;
        if (!ReadFile(input, buffer, static_cast<DWORD>(size), &read, nullptr)) {
            message = "cannot read " + inputPath + ": " + systemText(GetLastError());
            return false;
        }
        got = read;
        return true;
    };
    auto writer = [&](const unsigned char *data, size_t size, std::string &message) {
        for (size_t done = 0; done < size;) {
            DWORD written = 0;
            if (!WriteFile(output, data + done, static_cast<DWORD>(size - done), &written, nullptr) ||
                written == 0) {
                message = "cannot write " + outputPath + ": " + systemText(GetLastError());
                return false;
            }
            done += written;
        }
        return true;
    };
    std::string message;
    bool decoded = lzmaalone::decodeStream(reader, writer, limit, message);
    CloseHandle(input);
    if (!CloseHandle(output) && decoded) {
        decoded = false;
        message = "cannot write " + outputPath + ": " + systemText(GetLastError());
    }
    if (!decoded) {
        DeleteFileA(outputPath.c_str());
        fail(inputPath + ": " + message);
    }
}

void encodeFile(const std::string &inputPath, const std::string &outputPath) {
    std::vector<unsigned char> input, output;
    unsigned long error = 0;
    if (!machinefiles::readAll(inputPath, input, error))
        fail("cannot read " + inputPath + ": " + systemText(error));
    std::string message;
    if (!lzmaalone::encode(input, output, message))
        fail(inputPath + ": " + message);
    if (!machinefiles::writeAll(outputPath, output.data(), output.size(), error))
        fail("cannot write " + outputPath + ": " + systemText(error));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || (std::string(argv[1]) != "d" && std::string(argv[1]) != "e"))
        fail("usage: lzmacoder d|e <input> <output>");
    if (std::string(argv[1]) == "d")
        decodeFile(argv[2], argv[3]);
    else
        encodeFile(argv[2], argv[3]);
    ExitProcess(0);
}
