// Text output of real numbers: the C "%g" text (six significant digits), made to read as a real
// when it would read as an integer: ".0" is appended to a text of digits only, "0" to one that
// ends with a point.
#pragma once

#include <string>

std::string formatReal(double value);

// Writes VALUE as formatted by formatReal and a newline to standard output.
void writeln(double value);
