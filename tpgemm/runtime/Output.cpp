/*
 * Formats doubles through "%g", so that 3 comes out as "3.0" while 2.5, 1e+06 and inf keep their
 * text.
 */
#include "Output.h"

#include <cstdio>

std::string formatReal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    std::string text = buffer;
    if (text.find_first_not_of("0123456789") == std::string::npos)
        text += ".0";
    else if (text.back() == '.')
        text += "0";
    return text;
}

void writeln(double value) {
    std::printf("%s\n", formatReal(value).c_str());
}
