// WinINet's own message table, registered under its module handle.
#include "WinError.h"
#include "WinInet.h"

#include <cstdint>

namespace {

// Registers the texts of the WinINet and HTTP error codes under one module handle and hands that
// handle out. The first wininetModule() call runs registerTable(), which fills the table, and
// later calls return the stored handle. Since no table exists before that first call, code that
// looks up a text must take the handle from wininetModule() instead of repeating the number.
HMODULE registerTable() {
    // A fixed pseudo-handle: no module is loaded, the handle only names the table.
    HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7E510000));
    // Each text ends in "\r\n", so a caller that puts one inside a sentence has to strip it. A
    // code without an entry has no text under this handle: HttpTransfer can also return
    // ERROR_NOT_ENOUGH_MEMORY, which is not in this list.
    wpx::registerMessageTable(
        module,
        {
            {ERROR_INTERNET_OUT_OF_HANDLES, "No more handles could be generated at this time\r\n"},
            {ERROR_INTERNET_TIMEOUT, "The operation timed out\r\n"},
            {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred in the Internet functions\r\n"},
            {ERROR_INTERNET_INVALID_URL, "The URL is invalid\r\n"},
            {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol\r\n"},
            {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved\r\n"},
            {ERROR_INTERNET_OPERATION_CANCELLED, "The operation was canceled\r\n"},
            {ERROR_INTERNET_INCORRECT_HANDLE_TYPE,
             "The type of handle supplied is incorrect for this operation\r\n"},
            {ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The requested operation cannot be carried out "
                                                    "because the handle supplied is not in the correct "
                                                    "state\r\n"},
            {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established\r\n"},
            {ERROR_INTERNET_CONNECTION_ABORTED,
             "The connection with the server was terminated abnormally\r\n"},
            {ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset\r\n"},
            {ERROR_INTERNET_SEC_CERT_DATE_INVALID,
             "The date in the certificate is invalid or has expired\r\n"},
            {ERROR_INTERNET_SEC_CERT_CN_INVALID,
             "The host name in the certificate is invalid or does not match\r\n"},
            {ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED,
             "A certificate is required to complete client authentication\r\n"},
            {ERROR_INTERNET_INVALID_CA, "The certificate authority is invalid or incorrect\r\n"},
            {ERROR_HTTP_HEADER_NOT_FOUND, "The requested header could not be located\r\n"},
            {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized "
                                                 "response\r\n"},
            {ERROR_HTTP_INVALID_HEADER, "The supplied header is invalid\r\n"},
            {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "An error occurred in the secure channel support\r\n"},
        });
    return module;
}

} // namespace

namespace wpx {

HMODULE wininetModule() {
    // The language initialises a local static once, even when several threads make the first call
    // together, so the table is registered a single time. It also spares callers that run during
    // static initialisation from depending on the order of source files.
    static const HMODULE module = registerTable();
    return module;
}

} // namespace wpx
