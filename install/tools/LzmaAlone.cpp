#include "LzmaAlone.h"

#include <lzma.h>

namespace lzmaalone {

namespace {

// The coder's memory limit for decoding: generous for any dictionary the packages use, and a bound
// for headers that ask for absurd sizes.
const uint64_t kDecodeMemoryLimit = 1ull << 30;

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
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret status = lzma_alone_decoder(&stream, kDecodeMemoryLimit);
    if (status != LZMA_OK) {
        error = describe(status);
        return false;
    }
    return run(stream, input, output, error);
}

} // namespace lzmaalone
