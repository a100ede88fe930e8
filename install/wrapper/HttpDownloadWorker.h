// Downloads one file at a time over HTTP or HTTPS on a thread of its own: a HEAD request for the
// length, then up to five GET attempts spaced by a growing pause, the body written to a local file.
// The owner polls the status (128 while running, 0 when done, E_FAIL on failure), the two byte
// counters and the first error of the file; each shared field has a mutex of its own.
//
//   worker.start(url, path, silent);
//   while (worker.getStatus() == 128) { ...getBytesWritten()/getContentLength()...; Sleep(100); }
//   if (worker.getStatus() < 0) { ...getErrorCode()...; worker.clearError(); }
#pragma once

#include "Windows.h"

class HttpDownloadWorker {
public:
    // Worker error codes (the first value of the error record).
    enum ErrorCode {
        NoUrlOrPath = 701,
        CrackUrlFailed = 702,
        OpenSessionFailed = 703,
        ConnectFailed = 704,
        OpenFileFailed = 705,
        OpenHeadFailed = 706,
        ContentLengthFailed = 707,
        SendHeadFailed = 708,
        OpenGetFailed = 709,
        SendGetFailed = 710,
        SendGetSecurityFailed = 711,
        DataAvailableFailed = 712,
        ReadFailed = 713,
        WriteFailed = 714,
        RewindFailed = 715,
        StatusCodeFailed = 716,
        AuthenticationFailed = 717,
        Forbidden = 718,
        ExportDenied = 719,
        ServerError = 720,
        HttpStatusFailed = 721,
        MutexFailed = 722,
        Cancelled = 723,
        ThreadFailed = 724,
    };
    static constexpr int Running = 128;

    HttpDownloadWorker();
    ~HttpDownloadWorker();
    HttpDownloadWorker(const HttpDownloadWorker &) = delete;
    HttpDownloadWorker &operator=(const HttpDownloadWorker &) = delete;

    // Starts the download of url into filePath; with silent no box or dialog is shown. Refused
    // (status E_FAIL, no thread) while an error of an earlier file is recorded. A body longer than
    // maxBytes (0: no bound) is refused as a bad body (ReadFailed with ERROR_FILE_TOO_LARGE), without
    // further attempts. A body announced larger than the free space of the file's drive is refused
    // before it is read (WriteFailed with ERROR_DISK_FULL, without further attempts).
    void start(const char *url, const char *filePath, bool silent, DWORD maxBytes = 0);
    int getStatus();
    int getBytesWritten();
    int getContentLength();
    bool isSilent();
    // The recorded error's code and its second value (usually the Windows error); 0 when none.
    int getErrorCode();
    int getSystemError();
    void clearError();
    // Asked before each step, each attempt and each read of the body; it stays set, so every later
    // file of this worker ends as cancelled too.
    void cancel();

private:
    struct ErrorRecord {
        int code;
        int systemError;
    };

    static DWORD threadProc(LPVOID self);
    void run();
    bool connect();
    bool queryLength();
    bool openFile();
    void attempts();
    bool sendGet();
    // 1: read the body; 0: go on with the next attempt; -1: a final error was recorded.
    int checkStatus();
    // 1: the whole body is written; 0: go on with the next attempt; -1: a final error was recorded.
    int readBody();
    // False (WriteFailed with ERROR_DISK_FULL recorded) when the response announces a body larger than
    // the free space of the file's drive.
    bool announcedBodyFits();
    // The server's message: a box, or a log line when silent.
    void showBox(UINT captionId, UINT textId);

    void closeInternetHandles();
    void closeFile();
    bool cancelRequested();
    bool hasError();
    void recordError(int code, int systemError);
    void setStatus(int value);
    void setBytesWritten(DWORD value);
    void addBytesWritten(DWORD value);

    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;

    // Guards of the shared fields, in this order.
    enum { BytesLock, LengthLock, ErrorLock, StatusLock, CancelLock, SpareLock, LockCount };
    HANDLE locks[LockCount] = {};

    char scheme[16] = {};
    char host[256] = {};
    char path[256] = {};
    INTERNET_PORT port = 0;
    bool secure = false;

    DWORD contentLength = 0;
    DWORD bytesWritten = 0;
    bool silent = false;
    DWORD sizeLimit = 0; // 0: none
    ErrorRecord *error = nullptr;
    int status = 0;
    // The last answer of the server, for the report of attempts that never got a whole body.
    int lastHttpStatus = 0;
    char url[2084] = {};
    char filePath[260] = {};
    bool cancelFlag = false;
};
