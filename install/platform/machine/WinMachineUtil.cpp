/*
 * Shared helpers for the machine code: ASCII case folding and trimming, base64, and writing files
 * so that a failure never passes for success. Descriptor work goes through the replaceable host
 * table, and failures of the writing functions reach the caller as false with the reason in errno.
 * A replacement fills a temporary file through the caller's function, which may itself use the
 * full-write loop, then syncs it, closes it and only then gives it the target's name.
 */
#include "WinMachineUtil.h"
#include "WinHost.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wpx {

// Independent of the locale: bytes of a multibyte UTF-8 character pass unchanged, so names
// differing only in the case of an accented letter stay different.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLower(std::string text) {
    for (char &c : text)
        c = asciiLower(c);
    return text;
}

std::u16string asciiLower(std::u16string text) {
    for (char16_t &c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::string asciiUpper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Text made only of blanks gives an empty string. Past that check a last non-blank must exist:
// with spaces as blanks, "  a b " has first 2 and last 4, so 3 characters are kept.
std::string trimmed(const std::string &text, const char *blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A write may take only part of the data, so the loop goes on from what was taken. Without
// waitWhenFull, EAGAIN is a failure; with it, the wait has no overall limit.
bool writeAll(int fd, const void *data, size_t size, bool waitWhenFull) {
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = host().write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN && waitWhenFull) {
            pollfd ready{fd, POLLOUT, 0};
            // The result is not needed: ready or timed out, the write is tried again and reports
            // any real error.
            host().poll(&ready, 1, 100);
            continue;
        }
        if (put < 0)
            return false;
        if (put == 0) { // nothing taken and no reason given: the disk takes no more
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
    // The length 64 leaves out the array's closing NUL, which would otherwise count as digit 64.
    const char *at = std::char_traits<char>::find(kBase64, 64, c);
    return at == nullptr ? -1 : static_cast<int>(at - kBase64);
}

} // namespace

std::string base64Encode(const void *data, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // Missing bytes count as zero bits. The single byte 0x4D gives 0x4D0000, whose first two
        // digits are 19 and 16, hence "TQ==".
        unsigned group = static_cast<unsigned>(bytes[i]) << 16;
        if (i + 1 < size)
            group |= static_cast<unsigned>(bytes[i + 1]) << 8;
        if (i + 2 < size)
            group |= bytes[i + 2];
        out += kBase64[(group >> 18) & 63];
        out += kBase64[(group >> 12) & 63];
        out += i + 1 < size ? kBase64[(group >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64[group & 63] : '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text, bool strict) {
    if (strict) {
        std::string digits;
        for (char c : text) {
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
                continue;
            if (c != '=' && base64Digit(c) < 0)
                return std::nullopt;
            digits += c;
        }
        if (digits.empty() || digits.size() % 4 != 0)
            return std::nullopt;
        // For "====" find_last_not_of gives npos, and the unsigned arithmetic wraps to a padding
        // of 4, which is refused.
        const size_t padding = digits.size() - digits.find_last_not_of('=') - 1;
        if (padding > 2 || digits.find('=') < digits.size() - padding)
            return std::nullopt;
    }
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int digit = base64Digit(c);
        if (digit < 0)
            continue; // padding, line breaks and, when lenient, anything else
        // Old bits may shift out at the top, as only the lowest `count` are still unread. "TQ=="
        // reaches 12 bits, yields 0x4D and drops the last 4.
        bits = (bits << 6) | static_cast<unsigned>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

namespace {

// Syncs the folder that holds `path`, so that a rename in it lasts; a folder the host cannot sync
// leaves the file as durable as the host makes it.
void syncFolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        host().fsync(fd);
        host().close(fd);
    }
}

} // namespace

bool replaceFileWhole(const std::string &target, const std::function<bool(int fd)> &fill,
                      const WholeFileOptions &options) {
    std::string temp = options.temp;
    int fd = -1;
    if (temp.empty()) {
        // A name no other writer uses: this process's id and a count, made anew where one is taken.
        static std::atomic<unsigned> count{0};
        do {
            temp = target + ".new-" + std::to_string(getpid()) + "-" + std::to_string(count++);
            fd = host().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
        } while (fd < 0 && errno == EEXIST);
    } else {
        fd = host().open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode);
    }
    if (fd < 0)
        return false;
    bool whole = fill(fd) && host().fsync(fd) == 0;
    // Kept because the close and unlink below may overwrite errno; `fill` must therefore leave its
    // reason there when it fails.
    int err = errno;
    if (host().close(fd) != 0 && whole) {
        whole = false;
        err = errno;
    }
    if (whole) {
        if (options.replaceExisting) {
            whole = host().rename(temp.c_str(), target.c_str()) == 0;
        } else {
            // A second name for the file, refused where the target exists; the temporary name goes.
            whole = host().link(temp.c_str(), target.c_str()) == 0;
        }
        err = errno;
    }
    // After a successful rename the temporary name is already gone; after a link it is a surplus
    // second name.
    if (!whole || !options.replaceExisting)
        host().unlink(temp.c_str());
    if (!whole) {
        errno = err;
        return false;
    }
    syncFolderOf(target);
    return true;
}

} // namespace wpx
