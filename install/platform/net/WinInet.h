// WinINet over libcurl: synchronous HTTP and HTTPS requests with the handle model, the error codes
// and the message texts the installer's code relies on.
//
// The network is the machine's: a host is reached only when the profile's HostMap names it
// ("host=address" or "host=address:port", comma-separated; the address is an IP literal, the port,
// when given, replaces the URL's). Any other host fails with ERROR_INTERNET_NAME_NOT_RESOLVED before
// any connection is made, and so does every host when the profile says Online=0. TLS peers are
// verified against the profile's CaFile (a host path; the host's default store when unset). Requests
// go out as HTTP/1.1, redirects are not followed and no proxy is used. Connecting times out after
// 60 s and an open request after 30 s without any data (machine time, so the profile's TimeScale
// applies).
#pragma once

#include "WinInetError.h"
#include "WinTypes.h"

#include <functional>

using HINTERNET = void *;
using LPHINTERNET = HINTERNET *;
using INTERNET_PORT = WORD;

enum INTERNET_SCHEME {
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
    INTERNET_SCHEME_NEWS = 6,
    INTERNET_SCHEME_MAILTO = 7,
};

// A part wanted by the caller is either copied into its buffer (pointer given, length = buffer size
// in characters) or returned as a pointer into the URL (null pointer, non-zero length); a length of
// 0 leaves the part out. On return each length is that of the part, without a terminating zero.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
using LPURL_COMPONENTSA = URL_COMPONENTSA *;

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000
#define INTERNET_FLAG_SECURE 0x00800000
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100
#define INTERNET_FLAG_NO_UI 0x00000200

// HttpQueryInfoA levels and modifiers.
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_DATE 9
#define HTTP_QUERY_LAST_MODIFIED 11
#define HTTP_QUERY_VERSION 18
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS 21
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_CONTENT_ENCODING 29
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_SERVER 37
#define HTTP_QUERY_CUSTOM 65535
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xF0000000
#define HTTP_QUERY_HEADER_MASK (~HTTP_QUERY_MODIFIER_FLAGS_MASK)
#define HTTP_QUERY_FLAG_REQUEST_HEADERS 0x80000000
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000
#define HTTP_QUERY_FLAG_NUMBER 0x20000000

// InternetGetConnectedState flags.
#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

// InternetErrorDlg flags.
#define FLAGS_ERROR_UI_FILTER_FOR_ERRORS 0x01
#define FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS 0x02
#define FLAGS_ERROR_UI_FLAGS_GENERATE_DATA 0x04
#define FLAGS_ERROR_UI_FLAGS_NO_UI 0x08

// ERROR_INTERNET_UNRECOGNIZED_SCHEME without "scheme:"; ERROR_INTERNET_INVALID_URL for a bad port or
// authority; ERROR_INSUFFICIENT_BUFFER when a part does not fit the caller's buffer. dwFlags must
// be 0 (no decoding or escaping).
BOOL InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSA lpUrlComponents);

HINTERNET InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy, LPCSTR lpszProxyBypass,
                        DWORD dwFlags);
// Names no network traffic: the host is looked up when a request is sent. User names and passwords
// are not sent (the installer's URLs carry none).
HINTERNET InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCSTR lpszUserName, LPCSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                           DWORD_PTR dwContext);
// A null verb is GET. The accept types make the Accept header ("a, b"); none: no Accept header.
HINTERNET HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName, LPCSTR lpszVersion,
                           LPCSTR lpszReferrer, LPCSTR *lplpszAcceptTypes, DWORD dwFlags,
                           DWORD_PTR dwContext);
// Sends the request and waits for the response headers; the body is read with InternetReadFile.
// Headers are "Name: value" lines separated by "\r\n" (dwHeadersLength (DWORD)-1: terminated text).
// Sending again on the same request handle starts a new exchange.
BOOL HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                      DWORD dwOptionalLength);
// Response headers of the last exchange. Text results are terminated; *lpdwBufferLength becomes their
// length without the zero, or, with ERROR_INSUFFICIENT_BUFFER, the bytes needed with it. With
// HTTP_QUERY_CUSTOM the buffer holds the header name on entry. HTTP_QUERY_FLAG_NUMBER gives a DWORD
// (ERROR_HTTP_INVALID_HEADER when the value is not a 32-bit decimal number).
BOOL HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                    LPDWORD lpdwIndex);
// Reads until the buffer is full or the body ends (TRUE with 0 bytes at the end). A body cut short
// of its announced length fails with ERROR_INTERNET_CONNECTION_ABORTED once the bytes that did
// arrive have been read.
BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead);
// Waits until some of the body can be read and gives how many bytes (0 once the body has ended);
// a transfer that failed before more arrived fails with its error. dwFlags and dwContext must be 0.
BOOL InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD dwFlags,
                                DWORD_PTR dwContext);
BOOL InternetCloseHandle(HINTERNET hInternet);
// TRUE with INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED when the profile says Online,
// else FALSE with INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);
// Answered by the machine's error-dialog handler (below); ERROR_CANCELLED when none is set.
DWORD InternetErrorDlg(HWND hWnd, HINTERNET hRequest, DWORD dwError, DWORD dwFlags, LPVOID *lppvData);

// URLMon's download of a URL into a file, over the calls above: S_OK when the server answered 200
// and the whole body was written (the file is replaced); otherwise INET_E_DOWNLOAD_FAILURE (or
// E_INVALIDARG for a missing URL or path): a body cut short leaves no file, any other answer leaves
// the file as it was. Caller, reserved value and status callback are not used.
#define INET_E_DOWNLOAD_FAILURE static_cast<HRESULT>(0x800C0008L)
struct IUnknown;
HRESULT URLDownloadToFileA(IUnknown *pCaller, LPCSTR szURL, LPCSTR szFileName, DWORD dwReserved,
                           void *lpfnCB);

namespace wpx {

// The module handle under which WinINet's message table is registered (FormatMessage with
// FORMAT_MESSAGE_FROM_HMODULE).
HMODULE wininetModule();

// Answers InternetErrorDlg (as the person in front of the machine would); an empty function
// restores the default answer, ERROR_CANCELLED.
using InternetErrorDialogHandler = std::function<DWORD(HWND, HINTERNET, DWORD error, DWORD flags)>;
void setInternetErrorDialogHandler(InternetErrorDialogHandler handler);

} // namespace wpx
