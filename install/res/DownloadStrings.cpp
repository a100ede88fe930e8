// English strings of the download page and the download worker, added to the program's string
// tables before main runs.
#include "DownloadStrings.h"

#include "WinUser.h"

#include <map>
#include <string>

namespace {

// The keys are the ids a caller looks up, and for the HTTP errors the status code itself. A map
// holds one text per key, so an id entered twice would silently lose one of its texts.
std::map<UINT, std::u16string> englishStrings() {
    // The format specifiers are part of the contract with the callers: the hour texts take two
    // integers and then a double, so 2, 5 and 30.4 read "2 hours 5 min 30 sec". A translation must
    // keep their number, order and types. Ids 2004 and 2005 are registered with the same texts in
    // StringsInstallFlow.cpp, so a change of wording belongs in both files. The banner digest has
    // to change together with the picture.
    return {
        {IDS_DL_EXPORT_DENIED,
         u"Orvik cannot be downloaded to your machine.\nYou are located in an embargoed country."},
        {IDS_DL_SERVER_ERROR, u"An unexpected server error has occurred.\nDo you want to try again?"},
        {IDS_DL_EXPORT_CONTROL_CAPTION, u"Export Control - Orvik Installer"},
        {IDS_DL_SERVER_PROBLEM_CAPTION, u"Server Problem - Orvik Installer"},
        {400, u"The request could not be processed by the server due to invalid syntax."},
        {403,
         u"There was an error downloading Orvik to your machine.\nThere may be proxy, firewall, or other "
         u"network issues causing an HTTP Error 403.\nPlease refer to "
         u"https://www.orvik.com/en/download/help/error403.html"},
        {404, u"The server has not found anything matching the requested URI (Uniform Resource Identifier)."},
        {405, u"The method used is not allowed."},
        {406, u"No responses acceptable to the client were found."},
        {409, u"The request could not be completed due to a conflict with the current state of the resource. "
              u"The user should resubmit with more information."},
        {410, u"The requested resource is no longer available at the server, and no forwarding address is "
              u"known."},
        {411, u"The server refuses to accept the request without a defined content length."},
        {412,
         u"The precondition given in one or more of the request header fields evaluated to false when it "
         u"was tested on the server."},
        {413, u"The server is refusing to process a request because the request entity is larger than the "
              u"server is willing or able to process."},
        {414, u"The server is refusing to service the request because the request URI (Uniform Resource "
              u"Identifier) is longer than the server is willing to interpret."},
        {415,
         u"The server is refusing to service the request because the entity of the request is in a format "
         u"not supported by the requested resource for the requested method."},
        {449, u"The request should be retried after doing the appropriate action."},
        {501, u"The server does not support the functionality required to fulfill the request."},
        {502,
         u"The server, while acting as a gateway or proxy, received an invalid response from the upstream "
         u"server it accessed in attempting to fulfill the request."},
        {505,
         u"The server does not support, or refuses to support, the HTTP protocol version that was used in "
         u"the request message."},
        {IDS_DL_ERROR_CAPTION, u"Error - Orvik Installer"},
        {IDS_DL_CANNOT_DOWNLOAD, u"Unable to download %s for installation."},
        {IDS_DL_TIME_LEFT_HOURS, u"Estimated time left: %d hours %d min %.0f sec"},
        {IDS_DL_TIME_LEFT_HOUR, u"Estimated time left: %d hour %d min %.0f sec"},
        {IDS_DL_TIME_LEFT_MINUTES, u"Estimated time left: %d min %.0f sec"},
        {IDS_DL_TIME_LEFT_SECONDS, u"Estimated time left: %.0f sec"},
        {IDS_DL_CONFIG_SYNTAX_CAPTION, u"Invalid Configuration File Syntax"},
        // The banner published with this release (tests/fixtures/OrvikBanner.jpg).
        {IDS_DL_BANNER_DIGEST, u"0b8d8b5f15046343fd32f451df93acc2bdd9e6373be478b968e4cad6b6647351"},
    };
}

// Initializing this constant is what registers the table; its value is never read. Nothing here
// has a name visible to other files, so if this object were linked from a static library, the
// linker would have no reason to pull it in and the strings would be absent. The same constant
// name in the other files does not clash, because each sits in an unnamed namespace.
const bool kRegistered = [] {
    wpx::registerStringTable(0x0409, englishStrings());
    return true;
}();

} // namespace
