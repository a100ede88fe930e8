// The runtime's version texts, "major.minor.micro_update-qualifiers-bbuild" (such as 1.8.0_93-b27,
// 1.8.0-ea-b27), parsed into a five-component version record.
#pragma once

#include "common/Version.h"

namespace OrvikVersionDetails {

// The runtime-format parser over the five components {major, minor, micro, update, build}: the
// dotted parser for the first three, then the micro, update, qualifier and build sub-parsers in
// turn over what is left. *count must be above 4 (else WpxError<std::length_error> "Insufficient
// size of destination buffer"); the result is the number of characters left unparsed.
struct Parser {
    unsigned operator()(const std::string &text, int *record, unsigned *count) const;
};

using OvmParser = Parser;

} // namespace OrvikVersionDetails

class OrvikVersion : public VersionDetails::Base<5, OrvikVersionDetails::OvmParser> {
public:
    explicit OrvikVersion(const std::string &text) : Base(text) {}
    int major() const { return components[0]; }
    int minor() const { return components[1]; }
    int micro() const { return components[2]; }
    int update() const { return components[3]; }
    int build() const { return components[4]; }
};
