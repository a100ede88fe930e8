// The process-wide log sink. Each record is appended to the log file (orvsched.log in the user's
// temporary folder) with the file opened for that record alone, writing denied to others while it
// is written, so threads and processes need no shared lock.
#pragma once

#include <string>

class Logger {
public:
    enum Level { TRACE_LEVEL = 0, INFO_LEVEL = 1, WARNING_LEVEL = 2, ERROR_LEVEL = 3 };

    static Logger *getInstance();

    bool isEnabled(int level) const { return level >= threshold; }
    // One two-line record; nothing when there is no path; a record that cannot be written after 10
    // tries 1 ms apart is dropped. Never throws.
    void write(int level, const char *file, int line, const char *function, const std::string &text);
    void writeCString(int level, const char *file, int line, const char *function, const char *text);
    // The log file becomes `name` in the default log folder.
    void setFileName(const std::string &name);
    const std::string &getFilePath() const { return filePath; }

private:
    int threshold = 0;
    std::string filePath;
};

// The user's temporary folder, without trailing separators.
std::string getDefaultLogDir();
// The installer's module file name, or "Unknown".
std::string getProcessName();
// "TRACE", "INFO", "WARNING", "ERROR", or "UNKNOWN" for any other level.
const char *getLevelName(int level);

// Logs "Entering <name>" now and "Exiting <name> (entered at <file>:<line>)" when the scope ends.
class TraceScope {
public:
    TraceScope(Logger *logger, int level, const char *file, int line, const char *function,
               const std::string &name);
    ~TraceScope();
    TraceScope(const TraceScope &) = delete;
    TraceScope &operator=(const TraceScope &) = delete;

private:
    Logger *logger;
    int level;
    bool enabled;
    std::string file;
    int line;
    std::string function;
    std::string name;
};

// A log call site: asks the sink first, builds the text only when the level is written.
#define WPX_LOG(level, function, text)                                                                       \
    do {                                                                                                     \
        Logger *wpxLogger_ = Logger::getInstance();                                                          \
        if (wpxLogger_->isEnabled(level))                                                                    \
            wpxLogger_->write(level, __FILE__, __LINE__, function, text);                                    \
    } while (0)

#define WPX_TRACE_SCOPE_JOIN2(a, b) a##b
#define WPX_TRACE_SCOPE_JOIN(a, b) WPX_TRACE_SCOPE_JOIN2(a, b)
#define WPX_TRACE_SCOPE(function, name)                                                                      \
    TraceScope WPX_TRACE_SCOPE_JOIN(wpxTraceScope_, __LINE__)(Logger::getInstance(), Logger::TRACE_LEVEL,    \
                                                              __FILE__, __LINE__, function, name)
