// The download worker: one file per start, on its own thread, over WinINet.
#include "wrapper/HttpDownloadWorker.h"

#include "common/Logger.h"
#include "res/DownloadStrings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Machine milliseconds of the pause before attempt i: 0, 5, 20, 45 and 80 seconds.
constexpr int attemptCount = 5;
DWORD attemptPause(int attempt) {
    return static_cast<DWORD>(attempt * attempt * 5000);
}

const char *const userAgent = "ORVIKCLIENT";
// The most one read of the body takes.
constexpr DWORD readBlockSize = 1 << 20;
constexpr DWORD errorDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                   FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

// The caption of the 403 box: an id the string table does not hold, so the caption is empty.
constexpr UINT forbiddenCaptionId = 114;
constexpr UINT forbiddenTextId = 403;

// Holds one of the worker's mutexes for a short section.
class Hold {
public:
    explicit Hold(HANDLE mutex) : mutex(mutex) { WaitForSingleObject(mutex, INFINITE); }
    ~Hold() { ReleaseMutex(mutex); }
    // A copy would release the same mutex a second time.
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    HANDLE mutex;
};

// The send errors that sendGet() puts before the user in WinINet's own dialog; any other error
// ends that attempt at once.
bool isCertificateOrAuthenticationError(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_INCORRECT_PASSWORD:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
    case ERROR_INTERNET_INVALID_CA:
        return true;
    default:
        return false;
    }
}

// The string of the id, or an empty text when the table has none.
void loadString(UINT id, char *buffer, int size) {
    if (LoadStringA(nullptr, id, buffer, size) <= 0)
        buffer[0] = '\0';
}

} // namespace

// The mutexes are unnamed and start unowned. Only the first failure is kept, and it is stored
// directly because recordError() would need one of these mutexes. start() then refuses to run
// while that error stands.
HttpDownloadWorker::HttpDownloadWorker() {
    for (HANDLE &mutex : locks) {
        mutex = CreateMutexA(nullptr, FALSE, nullptr);
        if (mutex == nullptr && error == nullptr)
            error = new ErrorRecord{MutexFailed, static_cast<int>(GetLastError())};
    }
}

// The thread uses the handles, the file and the mutexes, so it has to be gone before they are
// closed. The mutexes go last: cancel() and the thread's final setStatus() still take them.
HttpDownloadWorker::~HttpDownloadWorker() {
    cancel();
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    closeInternetHandles();
    closeFile();
    for (HANDLE mutex : locks)
        if (mutex != nullptr)
            CloseHandle(mutex);
    delete error;
}

// Returns at once; the outcome is read through getStatus() and getErrorCode(). An error left by an
// earlier file makes it fail immediately, so the caller has to use clearError() before the next
// start. A maxBytes of 0 means no limit.
void HttpDownloadWorker::start(const char *urlText, const char *path, bool silentFlag, DWORD maxBytes) {
    if (hasError()) {
        setStatus(E_FAIL);
        return;
    }
    if (urlText == nullptr || path == nullptr) {
        recordError(NoUrlOrPath, 700);
        setStatus(E_FAIL);
        return;
    }
    // The thread of the previous file has published its end; let it leave before the next one.
    if (thread != nullptr) {
        // The fields set below are read by the thread without a lock, which holds only because no
        // thread runs while they change.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    // Set before the thread exists: a caller polling the status cannot take the previous file's
    // result for this one, and the thread's own final status cannot be overwritten by Running.
    setStatus(Running);
    setBytesWritten(0);
    {
        Hold hold(locks[LengthLock]);
        contentLength = 0;
    }
    silent = silentFlag;
    sizeLimit = maxBytes;
    lastHttpStatus = 0;
    // strncpy() adds no terminator when the text fills the buffer, hence the explicit one. Longer
    // text is cut to the buffer.
    std::strncpy(url, urlText, sizeof url - 1);
    url[sizeof url - 1] = '\0';
    std::strncpy(filePath, path, sizeof filePath - 1);
    filePath[sizeof filePath - 1] = '\0';
    thread = CreateThread(nullptr, 0, &HttpDownloadWorker::threadProc, this, 0, nullptr);
    if (thread == nullptr) {
        recordError(ThreadFailed, static_cast<int>(GetLastError()));
        setStatus(E_FAIL);
    }
}

// Running while the thread works, then 0 for success or E_FAIL; getErrorCode() tells the reason.
int HttpDownloadWorker::getStatus() {
    Hold hold(locks[StatusLock]);
    return status;
}

int HttpDownloadWorker::getBytesWritten() {
    Hold hold(locks[BytesLock]);
    return static_cast<int>(bytesWritten);
}

int HttpDownloadWorker::getContentLength() {
    Hold hold(locks[LengthLock]);
    return static_cast<int>(contentLength);
}

// Needs no lock: the flag changes only in start(), while no download thread is running.
bool HttpDownloadWorker::isSilent() {
    return silent;
}

// 0 means that no error is recorded.
int HttpDownloadWorker::getErrorCode() {
    Hold hold(locks[ErrorLock]);
    return error != nullptr ? error->code : 0;
}

int HttpDownloadWorker::getSystemError() {
    Hold hold(locks[ErrorLock]);
    return error != nullptr ? error->systemError : 0;
}

void HttpDownloadWorker::clearError() {
    Hold hold(locks[ErrorLock]);
    delete error;
    error = nullptr;
}

// Only raises a flag; the thread notices it at its next cancelRequested(), between steps, attempts
// or reads. start() does not lower the flag, so a cancelled worker also stops the files started
// later.
void HttpDownloadWorker::cancel() {
    Hold hold(locks[CancelLock]);
    cancelFlag = true;
}

// The worker passes itself as the argument and must outlive the thread, which the destructor
// ensures by waiting.
DWORD HttpDownloadWorker::threadProc(LPVOID self) {
    static_cast<HttpDownloadWorker *>(self)->run();
    return 0;
}

// The steps run in order and stop at the first that fails. Each failing step, and
// cancelRequested() too, leaves an error record, so hasError() alone decides the final status.
void HttpDownloadWorker::run() {
    bool ok = connect() && !cancelRequested() && queryLength() && !cancelRequested() && openFile() &&
              !cancelRequested();
    if (ok) {
        attempts();
        // Each attempt writes from the start of the file: it ends where the last attempt's data ends.
        if (!SetEndOfFile(file) && !hasError())
            recordError(WriteFailed, static_cast<int>(GetLastError()));
    }
    // The file is opened without sharing, so it is closed before the end is published: a caller
    // that sees the final status can open it straight away.
    closeFile();
    setStatus(hasError() ? E_FAIL : 0);
}

// Splits the URL into the member buffers and opens the session and connection that the HEAD
// request and every GET attempt share. Handles left by the previous file are closed first.
bool HttpDownloadWorker::connect() {
    closeInternetHandles();
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    if (!InternetCrackUrlA(url, 0, 0, &parts)) {
        recordError(CrackUrlFailed, static_cast<int>(GetLastError()));
        return false;
    }
    port = parts.nPort;
    session = InternetOpenA(userAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session == nullptr) {
        recordError(OpenSessionFailed, static_cast<int>(GetLastError()));
        return false;
    }
    connection = InternetConnectA(session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (connection == nullptr) {
        recordError(ConnectFailed, static_cast<int>(GetLastError()));
        InternetCloseHandle(session);
        session = nullptr;
        return false;
    }
    secure = std::strstr(url, "https://") != nullptr;
    return true;
}

// Asks for the size with a HEAD request, so that getContentLength() has a total before the body
// arrives. A reply without Content-Length fails the download here, before the target file is
// opened. On success the request stays open until sendGet() replaces it.
bool HttpDownloadWorker::queryLength() {
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    if (secure)
        flags |= INTERNET_FLAG_SECURE;
    request = HttpOpenRequestA(connection, "HEAD", path, "HTTP/1.1", "", nullptr, flags, 0);
    if (request == nullptr) {
        recordError(OpenHeadFailed, static_cast<int>(GetLastError()));
        return false;
    }
    if (!HttpSendRequestA(request, nullptr, 0, nullptr, 0)) {
        recordError(SendHeadFailed, static_cast<int>(GetLastError()));
        InternetCloseHandle(request);
        request = nullptr;
        return false;
    }
    setBytesWritten(0);
    DWORD length = 0;
    DWORD size = sizeof length;
    BOOL queried =
        HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr);
    // Saved at once, because the mutex calls below may change the thread's last error.
    DWORD queryError = GetLastError();
    {
        Hold hold(locks[LengthLock]);
        contentLength = length;
    }
    if (!queried) {
        InternetCloseHandle(request);
        request = nullptr;
        recordError(ContentLengthFailed, static_cast<int>(queryError));
        return false;
    }
    return true;
}

bool HttpDownloadWorker::openFile() {
    // OPEN_ALWAYS keeps the content of an existing file. The body is written over it from the
    // start, and run() cuts off what remains behind the new data.
    file = CreateFileA(filePath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        recordError(OpenFileFailed, static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

// Makes up to five attempts. A verdict above 0 means the body is complete, 0 asks for another
// attempt and a negative one ends the download with its error recorded. A failed sendGet() also
// leads to another attempt.
void HttpDownloadWorker::attempts() {
    bool bodyComplete = false;
    for (int attempt = 0; attempt < attemptCount && !bodyComplete; ++attempt) {
        if (cancelRequested())
            return;
        // An error left by the previous attempt may have come after part of the body was written,
        // so the file is rewound. A status that only asks for another try records no error and
        // writes nothing, so the position is still the start.
        if (hasError()) {
            clearError();
            if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
                recordError(RewindFailed, static_cast<int>(GetLastError()));
                return;
            }
        }
        Sleep(attemptPause(attempt));
        if (!sendGet())
            continue;
        int verdict = checkStatus();
        if (verdict > 0)
            verdict = readBody();
        if (verdict < 0)
            return;
        bodyComplete = verdict > 0;
    }
    if (bodyComplete)
        return;
    // Every attempt ended with a status that asks for another try (408, 503, 504, an answered
    // authentication dialog): no whole body arrived, which is a failure of its own.
    if (!hasError())
        recordError(HttpStatusFailed, lastHttpStatus);
}

// Replaces the HEAD request or the previous attempt's GET. True means that a reply has arrived,
// whatever its status; checkStatus() judges that.
bool HttpDownloadWorker::sendGet() {
    if (request != nullptr)
        InternetCloseHandle(request);
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    if (secure)
        flags |= INTERNET_FLAG_SECURE;
    request = HttpOpenRequestA(connection, "GET", path, "HTTP/1.1", "", nullptr, flags, 0);
    if (request == nullptr) {
        recordError(OpenGetFailed, static_cast<int>(GetLastError()));
        return false;
    }
    for (;;) {
        if (HttpSendRequestA(request, nullptr, 0, nullptr, 0))
            return true;
        DWORD sendError = GetLastError();
        if (!isCertificateOrAuthenticationError(sendError)) {
            recordError(SendGetFailed, static_cast<int>(sendError));
            return false;
        }
        // With nobody to answer a dialog, the attempt fails under a code of its own, distinct from
        // a refusal by the user.
        if (silent) {
            recordError(SendGetSecurityFailed, static_cast<int>(sendError));
            return false;
        }
        // The dialog can store the user's choice in the request, so after ERROR_SUCCESS the loop
        // sends the same request again.
        DWORD answer = InternetErrorDlg(GetDesktopWindow(), request, sendError, errorDialogFlags, nullptr);
        if (answer != ERROR_SUCCESS) {
            recordError(SendGetFailed, static_cast<int>(sendError));
            return false;
        }
    }
}

// Turns the HTTP status into a verdict for attempts(): 1 to read the body, 0 to try again, -1 to
// give up.
int HttpDownloadWorker::checkStatus() {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) {
        recordError(StatusCodeFailed, static_cast<int>(GetLastError()));
        return 0;
    }
    // Kept for attempts(): if all five replies are 503, no error is recorded on the way, and the
    // final HttpStatusFailed carries 503 as its system error.
    lastHttpStatus = static_cast<int>(code);
    switch (code) {
    case 200:
        return 1;
    case 408:
    case 503:
    case 504:
        return 0;
    case 401:
    case 407: {
        if (!silent) {
            DWORD answer = InternetErrorDlg(GetDesktopWindow(), request, ERROR_INTERNET_INCORRECT_PASSWORD,
                                            errorDialogFlags, nullptr);
            // For 401 any answer but a cancel leads to another attempt. For 407 ERROR_SUCCESS
            // gives up as well, so it takes another answer, such as ERROR_INTERNET_FORCE_RETRY, to
            // try again.
            if (answer != ERROR_CANCELLED && !(answer == ERROR_SUCCESS && code == 407))
                return 0;
        }
        recordError(AuthenticationFailed, static_cast<int>(GetLastError()));
        return -1;
    }
    case 403: {
        // "Export Denied" takes 13 characters and a terminator, 14 of the 15 bytes. A reason too
        // long for the buffer makes the query fail and counts as an ordinary 403.
        char text[15] = {};
        DWORD textSize = sizeof text;
        bool exportDenied = HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, text, &textSize, nullptr) &&
                            std::strcmp(text, "Export Denied") == 0;
        if (exportDenied) {
            showBox(IDS_DL_EXPORT_CONTROL_CAPTION, IDS_DL_EXPORT_DENIED);
            recordError(ExportDenied, static_cast<int>(GetLastError()));
        } else {
            showBox(forbiddenCaptionId, forbiddenTextId);
            recordError(Forbidden, static_cast<int>(GetLastError()));
        }
        return -1;
    }
    case 500:
        showBox(IDS_DL_SERVER_PROBLEM_CAPTION, IDS_DL_SERVER_ERROR);
        recordError(ServerError, static_cast<int>(GetLastError()));
        return -1;
    default:
        // The status code itself serves as the string id: a 404 shows string 404, or an empty text
        // if the table has none.
        showBox(IDS_DL_SERVER_PROBLEM_CAPTION, code);
        recordError(HttpStatusFailed, static_cast<int>(GetLastError()));
        return -1;
    }
}

// A body announced larger than the file's drive can take: nothing of it is read, as the write that
// filled the disk would fail (and another attempt would bring the same body again).
bool HttpDownloadWorker::announcedBodyFits() {
    char text[32] = {};
    DWORD size = sizeof text;
    // Read as text, because the numeric form of the query yields only 32 bits. A missing or
    // non-numeric length gives nothing to check, so the body is let through.
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr) || text[0] == '\0' ||
        std::strspn(text, "0123456789") != std::strlen(text))
        return true;
    const unsigned long long announced = std::strtoull(text, nullptr, 10);
    std::string folder(filePath);
    const size_t cut = folder.find_last_of("\\/");
    // The separator stays on the folder: for "C:\a.msi" this gives "C:\", the root, whereas "C:"
    // would mean the current folder of that drive.
    folder = cut == std::string::npos ? std::string(".") : folder.substr(0, cut + 1);
    ULARGE_INTEGER available{};
    LARGE_INTEGER current{};
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr) || !GetFileSizeEx(file, &current))
        return true;
    const unsigned long long held = static_cast<unsigned long long>(current.QuadPart);
    // Bytes the file already holds are overwritten and need no new space: with 30 MB held and 50
    // MB announced, 20 MB must be free. The first comparison keeps the unsigned subtraction from
    // wrapping.
    if (announced <= held || announced - held <= available.QuadPart)
        return true;
    recordError(WriteFailed, ERROR_DISK_FULL);
    return false;
}

// Returns 1 at the end of the body, 0 when another attempt may help and -1 when it would not. The
// byte count restarts with each attempt, so progress can fall back to 0.
int HttpDownloadWorker::readBody() {
    setBytesWritten(0);
    if (!announcedBodyFits())
        return -1;
    // Never passes sizeLimit when there is one, so sizeLimit - total below cannot wrap. With a
    // limit of 1000 and 900 taken, a block of 150 exceeds the 100 left and is refused before it is
    // written.
    DWORD total = 0;
    // One buffer for the whole body, taking what has arrived in one read (up to its size): neither an
    // allocation nor a counter update per network chunk.
    std::unique_ptr<char[]> buffer(new char[readBlockSize]);
    for (;;) {
        if (cancelRequested())
            return 0;
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
            recordError(DataAvailableFailed, static_cast<int>(GetLastError()));
            return 0;
        }
        // Keeps the read within the buffer; what is left over comes with the next round.
        available = std::min(available, readBlockSize);
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.get(), available, &got)) {
            recordError(ReadFailed, static_cast<int>(GetLastError()));
            return 0;
        }
        // A successful read of no bytes is how WinINet reports the end of the body.
        if (got == 0)
            return 1;
        // Another attempt would bring the same body again.
        if (sizeLimit != 0 && got > sizeLimit - total) {
            recordError(ReadFailed, ERROR_FILE_TOO_LARGE);
            return -1;
        }
        total += got;
        DWORD written = 0;
        if (!WriteFile(file, buffer.get(), got, &written, nullptr)) {
            recordError(WriteFailed, static_cast<int>(GetLastError()));
            return 0;
        }
        addBytesWritten(written);
    }
}

// Runs on the download thread, so a box holds up the download until the user closes it.
void HttpDownloadWorker::showBox(UINT captionId, UINT textId) {
    char caption[1024];
    char text[1024];
    loadString(captionId, caption, sizeof caption);
    loadString(textId, text, sizeof text);
    if (silent) // nobody would answer a box: the message goes to the log
        WPX_LOG(Logger::INFO_LEVEL, "HttpDownloadWorker::checkStatus",
                std::string(caption) + ": " + text + " (" + url + ")");
    else
        MessageBoxA(GetDesktopWindow(), text, caption, MB_ICONINFORMATION);
}

// Closes from the inside out: the request belongs to the connection and the connection to the
// session. Clearing each handle makes a repeated call harmless.
void HttpDownloadWorker::closeInternetHandles() {
    for (HINTERNET *handle : {&request, &connection, &session}) {
        if (*handle != nullptr)
            InternetCloseHandle(*handle);
        *handle = nullptr;
    }
}

void HttpDownloadWorker::closeFile() {
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

// Also records the Cancelled error, replacing any earlier one, so callers can simply stop and
// run() still ends with E_FAIL. The cancel mutex is released before recordError() takes the error
// mutex, so the two are never held together.
bool HttpDownloadWorker::cancelRequested() {
    bool requested;
    {
        Hold hold(locks[CancelLock]);
        requested = cancelFlag;
    }
    if (requested)
        recordError(Cancelled, Cancelled);
    return requested;
}

bool HttpDownloadWorker::hasError() {
    Hold hold(locks[ErrorLock]);
    return error != nullptr;
}

// The latest error replaces the one before. Callers pass GetLastError() as an argument, so it is
// read before the mutex calls here can change it.
void HttpDownloadWorker::recordError(int code, int systemError) {
    Hold hold(locks[ErrorLock]);
    delete error;
    error = new ErrorRecord{code, systemError};
}

void HttpDownloadWorker::setStatus(int value) {
    Hold hold(locks[StatusLock]);
    status = value;
}

void HttpDownloadWorker::setBytesWritten(DWORD value) {
    Hold hold(locks[BytesLock]);
    bytesWritten = value;
}

// The addition happens under a single hold, so getBytesWritten() on another thread sees the count
// either before or after a block.
void HttpDownloadWorker::addBytesWritten(DWORD value) {
    Hold hold(locks[BytesLock]);
    bytesWritten += value;
}
