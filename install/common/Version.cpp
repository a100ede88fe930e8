/*
 * Parses dotted version text into integers. The dotted parser stops at the first piece that is not
 * a plain number and reports how many characters are left. What that means is up to the caller:
 * Base::init rejects leftovers, while the runtime-format parser continues from them.
 */
#include "common/Version.h"

#include <sstream>
#include <vector>

namespace VersionDetails {

int parseComponent(const std::string &piece) {
    // The stream would also accept a sign or leading blanks, so "+5" and " 5" are turned away
    // here.
    if (!piece.empty() && piece[0] >= '0' && piece[0] <= '9') {
        std::istringstream in(piece);
        int value = 0;
        in >> value;
        // Reaching the end proves that the whole piece was a number: "8u" stops early, and a
        // number too large for int sets the fail state.
        if (!in.fail() && in.eof())
            return value;
    }
    throw makeWpxError(tstrings::format("Failed to recognize version component in [%s]", piece.c_str()),
                       WPX_SOURCE_LOCATION("VersionDetails::parseComponent"));
}

unsigned Parser::operator()(const std::string &text, int *out, unsigned *count) const {
    const unsigned room = *count;
    if (room == 0)
        throw WpxError<std::length_error>(std::length_error("Destination buffer can't be empty"),
                                          WPX_SOURCE_LOCATION("VersionDetails::Parser::operator()"));
    std::vector<std::string> pieces;
    tstrings::split(pieces, text, ".");
    const size_t considered = std::min<size_t>(room, pieces.size());
    unsigned stored = 0;
    size_t consumed = 0;
    // "1.8.0_93" with room for 3 stores 1 and 8, stops at "0_93" and returns 4.
    for (size_t i = 0; i < considered; ++i) {
        int value = 0;
        if (!tryParseComponent(pieces[i], &value))
            break;
        out[stored++] = value;
        // A dot is counted only when another piece will be considered: "1.2.3" with room for 2
        // consumes 3 characters and leaves ".3".
        consumed += pieces[i].size() + (i + 1 < considered ? 1 : 0);
    }
    *count = stored;
    // Without this check the unsigned subtraction below could wrap to a huge count.
    if (consumed > text.size())
        throw makeWpxError(
            tstrings::format("[%d < %d] failed", static_cast<int>(text.size()), static_cast<int>(consumed)),
            WPX_SOURCE_LOCATION("VersionDetails::Parser::operator()"));
    return static_cast<unsigned>(text.size() - consumed);
}

void throwIncompleteParse(const std::string &text, unsigned left) {
    throw makeWpxError(
        tstrings::format(
            "Failed to parse [%s] version string completely. Number of unrecognised characters is %d",
            text.c_str(), static_cast<int>(left)),
        WPX_SOURCE_LOCATION("VersionDetails::Base::init"));
}

} // namespace VersionDetails

bool tryParseComponent(const std::string &piece, int *value) {
    try {
        *value = VersionDetails::parseComponent(piece);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
