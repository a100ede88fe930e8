// Helpers the machine's own units share, private to install/platform.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace wpx {

// ASCII case folding: only the letters A to Z and a to z change; every other character, beyond ASCII
// too, stays as it is.
char asciiLower(char c);
std::string asciiLower(std::string text);
std::u16string asciiLower(std::u16string text);
std::string asciiUpper(std::string text);

// `text` without the `blanks` at either end.
std::string trimmed(const std::string &text, const char *blanks = " \t\r\n");

// Writes all of `size` bytes to `fd`, again after a short write or an interruption; false with errno
// set when the host refuses a byte. With `waitWhenFull`, a descriptor that takes no more for now
// (EAGAIN) is waited on until it does.
bool writeAll(int fd, const void *data, size_t size, bool waitWhenFull = false);

// Base64 with the standard alphabet and padding, on one line.
std::string base64Encode(const void *data, size_t size);
inline std::string base64Encode(const std::string &bytes) {
    return base64Encode(bytes.data(), bytes.size());
}
// The bytes `text` stands for. Strict: white space is passed over, and any other character outside
// the alphabet, padding that is not at the end, or a length that is not whole groups of four gives
// null. Lenient: every character outside the alphabet is passed over.
std::optional<std::string> base64Decode(std::string_view text, bool strict);

// How replaceFileWhole puts the new file in place.
struct WholeFileOptions {
    mode_t mode = 0666;          // permissions of the new file, less the umask
    std::string temp;            // the temporary file; empty for a name of its own beside the target
    bool replaceExisting = true; // false: an existing target stays and the call fails with EEXIST
};

// Puts a new file at `target` only once it is whole: `fill` writes it through a descriptor of a
// temporary file beside the target (false with errno set when it cannot), then the file is synced
// and closed, each step checked, and only then renamed over the target. On any failure the target
// is as it was, the temporary file is removed, and the result is false with errno set. A process
// killed on the way leaves at most the temporary file, which nothing reads.
bool replaceFileWhole(const std::string &target, const std::function<bool(int fd)> &fill,
                      const WholeFileOptions &options = {});

} // namespace wpx
