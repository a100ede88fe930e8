// What the web-browser control's engine needs around a page: the engine-side address of a res://
// address and back, the content types of the program's page resources, the script that gives every
// page its window.external and its XML document object, and the values that cross between page
// script and the host's dispatch objects.
#pragma once

#include "WinCom.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace wpx::webpage {

// The origin under which the engine sees the program's resources: res://<rest> is <origin>/<rest>.
extern const char *const kOrigin;
// The path under the origin to which the page's window.external calls go: <path><method name>.
extern const char *const kExternalPath;
// The path under the origin at which a control's page waits, blank, for its first navigation.
extern const char *const kBlankPath;
// The request header in which a window.external call names the address of the page that made it.
extern const char *const kPageHeader;

std::string engineUrl(const std::string &resAddress);
// The res:// address of an engine address under kOrigin, or nothing for any other address.
std::optional<std::string> resAddress(const std::string &engineAddress);

// Content type of a page resource by its name's extension.
std::string contentType(const std::string &name);

// Script run in every document before its own: window.external calls the host with synchronous
// requests, and ActiveXObject makes the XML document object that loads the string files.
const std::string &pageShim();

// A host call's arguments as the shim sends them: [[tag, value], ...], tag "s" text, "n" number,
// "b" boolean, "z" null, "u" undefined. False for a text that is not such a list.
bool argumentsOfJson(const nlohmann::json &list, std::vector<VARIANT> &arguments);
// A dispatch result for the shim and for Runtime.evaluate's caller: {"value": ...} (no value for an
// empty result).
nlohmann::json jsonOfVariant(const VARIANT &value);
// A value that Runtime.evaluate returned, as a VARIANT (text, number, boolean; empty otherwise).
VARIANT variantOfJson(const nlohmann::json &value);
// A VARIANT written as a script literal: "text" with escapes, numbers, true, false, null, undefined.
std::string scriptLiteral(const VARIANT &value);

} // namespace wpx::webpage
