// The .lzma "alone" format (the format of the packages on the server): a 13-byte header of LZMA
// properties, dictionary size and uncompressed size, then the raw LZMA stream. Both directions work on
// whole buffers, and decoding also as a bounded stream; failures give false and a message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lzmaalone {

// Compresses with the default preset (6); the header records an unknown size and the stream ends
// with an end marker. The same input gives the same bytes every time.
bool encode(const std::vector<unsigned char> &input, std::vector<unsigned char> &output, std::string &error);

// Decoding refuses a header whose dictionary is above 64 MiB: the decoder's memory follows it.

// Decompresses one .lzma stream; input that is not one whole stream fails.
bool decode(const std::vector<unsigned char> &input, std::vector<unsigned char> &output, std::string &error);

// Pieces of input: got = 0 at the end. False with a message when reading fails.
using Reader = std::function<bool(unsigned char *buffer, size_t size, size_t &got, std::string &error)>;
// Takes a piece of output; false with a message when it cannot.
using Writer = std::function<bool(const unsigned char *data, size_t size, std::string &error)>;

// Decompresses one .lzma stream piece by piece, holding only a piece of either side in memory, and
// fails as soon as the output would grow past outputLimit bytes (or the header announces more).
bool decodeStream(const Reader &read, const Writer &write, uint64_t outputLimit, std::string &error);

} // namespace lzmaalone
