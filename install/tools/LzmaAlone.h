// The .lzma "alone" format (the format of the packages on the server): a 13-byte header of LZMA
// properties, dictionary size and uncompressed size, then the raw LZMA stream. Both directions work on
// whole buffers; failures give false and a message.
#pragma once

#include <string>
#include <vector>

namespace lzmaalone {

// Compresses with the default preset (6); the header records an unknown size and the stream ends
// with an end marker. The same input gives the same bytes every time.
bool encode(const std::vector<unsigned char> &input, std::vector<unsigned char> &output, std::string &error);

// Decompresses one .lzma stream; input that is not one whole stream fails.
bool decode(const std::vector<unsigned char> &input, std::vector<unsigned char> &output, std::string &error);

} // namespace lzmaalone
