#include "common/OrvikVersion.h"

namespace {

enum { Major, Minor, Micro, Update, Build };

// The rest up to the first of the stop characters (or all of it).
std::string upTo(const std::string &rest, size_t from, const char *stops) {
    size_t end = rest.find_first_of(stops, from);
    return rest.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Each sub-parser returns how many characters of `rest` are left after it.
size_t parseMicro(const std::string &rest, int *record) {
    std::string piece = upTo(rest, 0, "_-");
    return tryParseComponent(piece, &record[Micro]) ? rest.size() - piece.size() : rest.size();
}

size_t parseUpdate(const std::string &rest, int *record) {
    if (rest.empty() || rest[0] != '_')
        return rest.size();
    std::string piece = upTo(rest, 1, "-");
    return tryParseComponent(piece, &record[Update]) ? rest.size() - 1 - piece.size() : rest.size();
}

// The length of a build part "-b<component>" at the start of rest, or 0.
size_t buildPartLength(const std::string &rest, int *value) {
    if (rest.size() <= 2 || rest.compare(0, 2, "-b") != 0)
        return 0;
    std::string piece = upTo(rest, 2, "-");
    int parsed = 0;
    if (!tryParseComponent(piece, &parsed))
        return 0;
    if (value != nullptr)
        *value = parsed;
    return 2 + piece.size();
}

// Skips whole hyphen-led parts up to a build part or the end. A lone hyphen first is no
// qualifier; after a qualifier, a lone hyphen is skipped like any other part.
size_t parseQualifiers(const std::string &rest, int *) {
    if (rest.size() < 2 || rest[0] != '-' || rest[1] == '-')
        return rest.size();
    size_t at = 0;
    while (at < rest.size() && buildPartLength(rest.substr(at), nullptr) == 0) {
        size_t next = rest.find('-', at + 1);
        at = next == std::string::npos ? rest.size() : next;
    }
    return rest.size() - at;
}

size_t parseBuild(const std::string &rest, int *record) {
    return rest.size() - buildPartLength(rest, &record[Build]);
}

} // namespace

namespace OrvikVersionDetails {

unsigned Parser::operator()(const std::string &text, int *record, unsigned *count) const {
    if (*count <= 4)
        throw WpxError<std::length_error>(std::length_error("Insufficient size of destination buffer"),
                                          WPX_SOURCE_LOCATION("OrvikVersionDetails::Parser::operator()"));
    unsigned stored = 3;
    unsigned left = VersionDetails::Parser()(text, record, &stored);
    *count = stored;
    if (stored != 2)
        return left;
    std::string rest = text.substr(text.size() - left);
    using SubParser = size_t (*)(const std::string &, int *);
    const SubParser chain[] = {parseMicro, parseUpdate, parseQualifiers, parseBuild};
    for (size_t i = 0; i < 4 && !rest.empty(); ++i) {
        size_t after = chain[i](rest, record);
        if (after > rest.size())
            throw makeWpxError(
                tstrings::format("[%d < %d] failed", static_cast<int>(rest.size()), static_cast<int>(after)),
                WPX_SOURCE_LOCATION("OrvikVersionDetails::Parser::operator()"));
        bool consumed = after < rest.size();
        rest = rest.substr(rest.size() - after);
        if (i == 0 && !consumed)
            break; // the micro number is required
        if (i == 0)
            *count = 3;
    }
    return static_cast<unsigned>(rest.size());
}

} // namespace OrvikVersionDetails
