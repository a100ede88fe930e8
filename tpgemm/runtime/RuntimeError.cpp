#include "RuntimeError.h"

std::string errorReport(const RuntimeError &error) {
    return (error.location().empty() ? std::string() : error.location() + ": ") + "error: " + error.what();
}
