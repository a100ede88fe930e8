/*
 * Formats log records and appends them to one file, which is opened and closed again for each
 * record. A static start-up object sets the path and the process name during static
 * initialization; until then the path is empty and write drops what it is given. write does not
 * check the level itself, so callers ask isEnabled first, as WPX_LOG and TraceScope do.
 */
#include "common/Logger.h"
#include "common/FileUtils.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include "Windows.h"

namespace {

std::string defaultLogFileName;
std::string processName;

std::string baseName(const char *file) {
    std::string path = file ? file : "";
    // Either slash counts as a separator: "common/Logger.cpp" gives "Logger.cpp".
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string takeProcessName() {
    // Runs during static initialization, where an escaping exception would end the program.
    try {
        std::string name = pathTail(SysInfo::getProcessModulePath());
        return name.empty() ? "Unknown" : name;
    } catch (...) {
        return "Unknown";
    }
}

// Start-up of the sink, in this order: the default name, the path, the process name.
struct LoggerStartup {
    // The object must stay below the two strings it fills: statics in one source file are
    // constructed from top to bottom, so placed higher it would assign to strings that do not
    // exist yet.
    LoggerStartup() {
        defaultLogFileName = "orvsched.log";
        Logger::getInstance()->setFileName(defaultLogFileName);
        processName = takeProcessName();
    }
} loggerStartup;

} // namespace

Logger *Logger::getInstance() {
    static Logger instance;
    return &instance;
}

const char *getLevelName(int level) {
    switch (level) {
    case Logger::TRACE_LEVEL:
        return "TRACE";
    case Logger::INFO_LEVEL:
        return "INFO";
    case Logger::WARNING_LEVEL:
        return "WARNING";
    case Logger::ERROR_LEVEL:
        return "ERROR";
    default:
        return "UNKNOWN";
    }
}

void Logger::write(int level, const char *file, int line, const char *function, const std::string &text) {
    if (filePath.empty())
        return;
    try {
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::string record = tstrings::format(
            "[%04u/%02u/%02u %02u:%02u:%02u.%03u, %s (PID: %u, TID: %u), %s:%u (%s)]\n\t%s: %s\n", now.wYear,
            now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, processName.c_str(),
            GetCurrentProcessId(), GetCurrentThreadId(), baseName(file).c_str(), static_cast<unsigned>(line),
            function ? function : "", getLevelName(level), text.c_str());
        for (int attempt = 0; attempt < 10; ++attempt) {
            int fd = -1;
            // The open fails while another thread or process has the file open for writing, and
            // the retries wait that out.
            if (_sopen_s(&fd, filePath.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT, _SH_DENYWR,
                         _S_IREAD | _S_IWRITE) == 0) {
                _write(fd, record.data(), static_cast<unsigned>(record.size()));
                _close(fd);
                return;
            }
            Sleep(1);
        }
    } catch (...) {
        // The sink never throws to its callers; the record is lost.
    }
}

void Logger::writeCString(int level, const char *file, int line, const char *function, const char *text) {
    write(level, file, line, function, text ? text : "");
}

void Logger::setFileName(const std::string &name) {
    filePath = joinPath(getDefaultLogDir(), name);
}

std::string getDefaultLogDir() {
    return SysInfo::getTempDir();
}

std::string getProcessName() {
    return processName;
}

// enabled is fixed here, so the exit record is written only if the entry record was asked for. The
// texts are copied because the destructor needs them again.
TraceScope::TraceScope(Logger *logger, int level, const char *file, int line, const char *function,
                       const std::string &name)
    : logger(logger), level(level), enabled(logger->isEnabled(level)), file(file ? file : ""), line(line),
      function(function ? function : ""), name(name) {
    if (enabled)
        logger->write(level, this->file.c_str(), line, this->function.c_str(), "Entering " + name);
}

TraceScope::~TraceScope() {
    if (enabled)
        logger->write(level, file.c_str(), 0, function.c_str(),
                      "Exiting " + name + " (entered at " + baseName(file.c_str()) + ":" +
                          std::to_string(line) + ")");
}
