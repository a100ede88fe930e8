/*
 * Converts between plain bytes and .lzma data by calling liblzma's lzma_code in a loop until it
 * reports the end of the stream. encode and decode prepare a coder and hand it to run, which
 * pushes a whole buffer through and releases the coder on success and failure alike. decodeStream
 * has its own loop, fed and drained by callbacks; it checks the header before the decoder sees
 * those bytes, and the output size before each write.
 */
#include "tools/LzmaAlone.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

namespace lzmaalone {

namespace {

// The largest dictionary a header may ask for. The decoder's memory follows the dictionary, so a
// small file claiming a huge one would take that much; the packages use 8 MiB.
const uint32_t kMaxDictionary = 64u << 20;
// The coder's memory limit for decoding: the largest dictionary and the coder's own state.
const uint64_t kDecodeMemoryLimit = kMaxDictionary + (16u << 20);

// LZMA_BUF_ERROR reads as truncation because both loops pass LZMA_FINISH once the input is over:
// liblzma gives that status when it can make no further progress, and by then no more bytes can
// come.
std::string describe(lzma_ret status) {
    switch (status) {
    case LZMA_MEM_ERROR:
        return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
        return "the stream needs more memory than allowed";
    case LZMA_FORMAT_ERROR:
        return "not in the .lzma format";
    case LZMA_OPTIONS_ERROR:
        return "unsupported compression options";
    case LZMA_DATA_ERROR:
        return "the data is corrupt";
    case LZMA_BUF_ERROR:
        return "the data is truncated";
    default:
        return "coder error " + std::to_string(static_cast<int>(status));
    }
}

// Runs the prepared stream over the whole input.
bool run(lzma_stream &stream, const std::vector<unsigned char> &input, std::vector<unsigned char> &output,
         std::string &error) {
    output.clear();
    unsigned char chunk[65536];
    stream.next_in = input.data();
    stream.avail_in = input.size();
    for (;;) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
        // The bytes are kept before the status is looked at, since the call that returns
        // LZMA_STREAM_END can also deliver the last piece.
        output.insert(output.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        if (status == LZMA_STREAM_END)
            break;
        if (status != LZMA_OK) {
            error = describe(status);
            lzma_end(&stream);
            return false;
        }
    }
    const bool trailing = stream.avail_in != 0;
    lzma_end(&stream);
    if (trailing) {
        error = "data follows the end of the stream";
        return false;
    }
    return true;
}

// The uncompressed size the 13-byte header announces; false when it says "unknown" (all ones).
bool announcedSize(const unsigned char *header, uint64_t &size) {
    // The size is little-endian in bytes 5 to 12, so the loop goes from the highest byte down.
    // With 00 10 in bytes 5 and 6 and zeros after them, size becomes 0x10 at byte 6 and 0x1000, or
    // 4096, at byte 5.
    size = 0;
    for (int i = 12; i >= 5; --i)
        size = (size << 8) | header[i];
    return size != UINT64_MAX;
}

// The dictionary size of a header whose first 5 bytes are given; false with a message when it is
// above kMaxDictionary.
bool dictionaryAccepted(const unsigned char *header, std::string &error) {
    // Bytes 1 to 4 hold the size, lowest first; byte 0, the properties, is left to the decoder. 00
    // 00 80 00 gives 0x00800000, 8 MiB; 00 00 00 04 is exactly 64 MiB and still passes.
    uint32_t dictionary = 0;
    for (int i = 4; i >= 1; --i)
        dictionary = (dictionary << 8) | header[i];
    if (dictionary <= kMaxDictionary)
        return true;
    error = "the dictionary of " + std::to_string(dictionary) + " bytes is above the " +
            std::to_string(kMaxDictionary) + " bytes (64 MiB) the coder accepts";
    return false;
}

std::string tooLarge(uint64_t limit) {
    return "the decoded data would exceed " + std::to_string(limit) + " bytes";
}

} // namespace

bool encode(const std::vector<unsigned char> &input, std::vector<unsigned char> &output, std::string &error) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
        error = "unsupported compression options";
        return false;
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret status = lzma_alone_encoder(&stream, &options);
    if (status != LZMA_OK) {
        error = describe(status);
        return false;
    }
    return run(stream, input, output, error);
}

bool decode(const std::vector<unsigned char> &input, std::vector<unsigned char> &output, std::string &error) {
    if (input.size() >= 5 && !dictionaryAccepted(input.data(), error))
        return false;
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret status = lzma_alone_decoder(&stream, kDecodeMemoryLimit);
    if (status != LZMA_OK) {
        error = describe(status);
        return false;
    }
    return run(stream, input, output, error);
}

bool decodeStream(const Reader &read, const Writer &write, uint64_t outputLimit, std::string &error) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret status = lzma_alone_decoder(&stream, kDecodeMemoryLimit);
    if (status != LZMA_OK) {
        error = describe(status);
        return false;
    }
    std::vector<unsigned char> in(65536), out(65536);
    uint64_t produced = 0;
    bool inputEnded = false;
    // The header's bytes as they come in, however the reads cut them; checked once all 13 are here
    // (the dictionary once its 5 are), before the decoder is given them.
    unsigned char header[13];
    size_t headerBytes = 0;
    auto fail = [&](std::string message) {
        error = std::move(message);
        lzma_end(&stream);
        return false;
    };
    for (;;) {
        if (stream.avail_in == 0 && !inputEnded) {
            size_t got = 0;
            // The reader reports through error itself, so this path bypasses fail, which would
            // replace that message.
            if (!read(in.data(), in.size(), got, error)) {
                lzma_end(&stream);
                return false;
            }
            inputEnded = got == 0;
            stream.next_in = in.data();
            stream.avail_in = got;
            if (headerBytes < sizeof header) {
                const size_t taken = std::min(sizeof header - headerBytes, got);
                // True once an earlier read completed the dictionary field, so the check runs a
                // single time. Reads of 3 and then 4 bytes take headerBytes to 3 and then 7, and
                // the check falls on the second.
                const bool hadDictionary = headerBytes >= 5;
                std::memcpy(header + headerBytes, in.data(), taken);
                headerBytes += taken;
                std::string refused;
                if (!hadDictionary && headerBytes >= 5 && !dictionaryAccepted(header, refused))
                    return fail(refused);
                uint64_t announced = 0;
                if (headerBytes == sizeof header && announcedSize(header, announced) &&
                    announced > outputLimit)
                    return fail(tooLarge(outputLimit));
            }
        }
        stream.next_out = out.data();
        stream.avail_out = out.size();
        // LZMA_FINISH tells liblzma that no input will follow, which turns a cut-off stream into
        // LZMA_BUF_ERROR instead of a wait for more.
        status = lzma_code(&stream, inputEnded ? LZMA_FINISH : LZMA_RUN);
        const size_t piece = out.size() - stream.avail_out;
        // produced never exceeds outputLimit, so the subtraction cannot wrap, while produced +
        // piece could for a huge limit. With a limit of 100000 and 65536 produced, a piece of
        // 34464 passes and one of 34465 is refused before it is written.
        if (piece > outputLimit - produced)
            return fail(tooLarge(outputLimit));
        produced += piece;
        if (piece > 0 && !write(out.data(), piece, error)) {
            lzma_end(&stream);
            return false;
        }
        if (status == LZMA_STREAM_END)
            break;
        if (status != LZMA_OK)
            return fail(describe(status));
    }
    bool trailing = stream.avail_in != 0;
    // The stream can end exactly where a read ended, so one more read is needed to tell the end of
    // the input from extra bytes.
    while (!trailing && !inputEnded) {
        size_t got = 0;
        if (!read(in.data(), in.size(), got, error)) {
            lzma_end(&stream);
            return false;
        }
        inputEnded = got == 0;
        trailing = got != 0;
    }
    lzma_end(&stream);
    if (trailing) {
        error = "data follows the end of the stream";
        return false;
    }
    return true;
}

} // namespace lzmaalone
