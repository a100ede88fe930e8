/*
 * Keeps two text files in the machine's state folder, a script of planned actions that is used up
 * line by line and a transcript of what was shown, and offers them as a display driver and
 * observer. Every operation on either file opens it anew through LockedStateFile and holds the
 * lock until that object goes, so a read, edit and write back is one step for other processes.
 * Script lines leave through takeScriptLine, whose predicate decides by the colon which reader a
 * line belongs to. Transcript fields are escaped on writing and restored on reading.
 */
#include "WinUiScript.h"
#include "WinHost.h"

#include "WinMachine.h"
#include "WinMachineUtil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

const char *const kTranscriptFile = "/state/ui-transcript.txt";
const char *const kScriptFile = "/state/ui-script.txt";

// The box answers by name; the numbers are the ids of the buttons (WinUser.h).
const std::pair<int, const char *> kAnswerNames[] = {
    {1, "IDOK"}, {2, "IDCANCEL"}, {3, "IDABORT"}, {4, "IDRETRY"}, {5, "IDIGNORE"}, {6, "IDYES"}, {7, "IDNO"},
};

// Names match exactly, including case; other text must be a whole decimal number. "IDYES" gives 6
// and "42" gives 42, while "6x" and empty text give 0, which is no button's id.
int answerOf(const std::string &text) {
    for (const auto &[id, name] : kAnswerNames)
        if (text == name)
            return id;
    char *end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' ? static_cast<int>(number) : 0;
}

// Ids outside the table become digits, a form that answerOf reads back to the same number.
std::string nameOf(int answer) {
    for (const auto &[id, name] : kAnswerNames)
        if (answer == id)
            return name;
    return std::to_string(answer);
}

// One transcript field on one line: backslash, tab, CR and LF escaped.
std::string escapeField(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        // The backslash itself is escaped so that a caption holding a literal backslash and t
        // stays distinct from an escaped tab.
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeField(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has no partner and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // The pair is consumed together, so an escaped backslash followed by t yields a backslash
        // and a t, not a tab.
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// A machine state file held under an exclusive lock, so the processes of a machine take turns.
class LockedStateFile {
public:
    LockedStateFile(const char *name, int flags) {
        const std::string folder = wpx::machineDir() + "/state";
        wpx::makeHostDirs(folder);
        // O_CLOEXEC closes the descriptor in a program started by exec, which could otherwise keep
        // the lock held.
        fd_ = wpx::host().open((wpx::machineDir() + name).c_str(), flags | O_CLOEXEC, 0600);
        // A signal can interrupt the wait for the lock; the wait then starts again.
        if (fd_ >= 0)
            while (wpx::host().flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    // Closing the descriptor also releases the lock, so the object's scope is the locked section.
    ~LockedStateFile() {
        if (fd_ >= 0)
            wpx::host().close(fd_);
    }
    // A copy would close the same descriptor a second time and end the lock early.
    LockedStateFile(const LockedStateFile &) = delete;
    LockedStateFile &operator=(const LockedStateFile &) = delete;

    bool valid() const { return fd_ >= 0; }

    std::string readAll() const {
        std::string text;
        char buffer[4096];
        wpx::host().lseek(fd_, 0, SEEK_SET);
        ssize_t count;
        // A short read does not end the loop; end of file or an error other than EINTR does.
        while ((count = wpx::host().read(fd_, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
            if (count > 0)
                text.append(buffer, static_cast<size_t>(count));
        return text;
    }

    void replaceAll(const std::string &text) const {
        if (wpx::host().ftruncate(fd_, 0) != 0)
            return;
        // Truncation leaves the file offset where readAll put it; writing there would fill the gap
        // before the new text with zero bytes.
        wpx::host().lseek(fd_, 0, SEEK_SET);
        writeAll(text);
    }

    void writeAll(const std::string &text) const { wpx::writeAll(fd_, text.data(), text.size()); }

private:
    int fd_ = -1;
};

// Takes the first non-empty script line that the predicate accepts; the others stay in order.
template <class Accepts> std::optional<std::string> takeScriptLine(Accepts accepts) {
    LockedStateFile script(kScriptFile, O_RDWR | O_CREAT);
    if (!script.valid())
        return std::nullopt;
    const std::string text = script.readAll();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Start of the following line, or the end of the text when the last line has no line
        // break.
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = wpx::trimmed(text.substr(start, next - start));
        if (!line.empty()) {
            if (std::optional<std::string> taken = accepts(line)) {
                // Cuts out exactly this line, while the lock from the read is still held. Taking B
                // from the lines A, B, C has start 2 and next 4, which leaves A and C.
                script.replaceAll(text.substr(0, start) + text.substr(next));
                return taken;
            }
        }
        start = next;
    }
    return std::nullopt;
}

void appendTranscript(const wpx::UiRecord &record) {
    LockedStateFile transcript(kTranscriptFile, O_WRONLY | O_CREAT | O_APPEND);
    if (!transcript.valid())
        return;
    char type[16];
    std::snprintf(type, sizeof type, "0x%08X", record.type);
    // Five fields separated by tabs, the count that readUiTranscript requires of a line.
    transcript.writeAll(record.kind + "\t" + type + "\t" + escapeField(record.caption) + "\t" +
                        escapeField(record.text) + "\t" + nameOf(record.answer) + "\n");
}

} // namespace

namespace wpx {

void appendUiRecord(const UiRecord &record) {
    appendTranscript(record);
}

std::optional<std::string> takeUiScriptLine(const std::string &target) {
    const std::string wanted = wpx::asciiLower(wpx::trimmed(target));
    return takeScriptLine([&](const std::string &line) -> std::optional<std::string> {
        // The first colon divides the line, so an action may contain colons itself. A line without
        // one is left for takeUiScriptAnswer.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || wpx::asciiLower(wpx::trimmed(line.substr(0, colon))) != wanted)
            return std::nullopt;
        return wpx::trimmed(line.substr(colon + 1));
    });
}

void appendUiScript(const std::vector<std::string> &lines) {
    LockedStateFile script(kScriptFile, O_RDWR | O_CREAT);
    if (!script.valid())
        return;
    std::string text = script.readAll();
    // Without this, the first new line would run on from an unfinished last line.
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    for (const std::string &line : lines)
        text += line + "\n";
    script.replaceAll(text);
}

std::vector<UiRecord> readUiTranscript() {
    std::vector<UiRecord> records;
    LockedStateFile transcript(kTranscriptFile, O_RDONLY | O_CREAT);
    if (!transcript.valid())
        return records;
    const std::string text = transcript.readAll();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> fields;
        size_t fieldStart = start;
        // When no tab is left, find gives npos, the largest size_t, which ends the loop just as a
        // tab on a later line does.
        for (size_t tab; (tab = text.find('\t', fieldStart)) < end; fieldStart = tab + 1)
            fields.push_back(text.substr(fieldStart, tab - fieldStart));
        fields.push_back(text.substr(fieldStart, end - fieldStart));
        // Lines with another number of fields are skipped, and reading goes on with the next.
        if (fields.size() == 5) {
            UiRecord record;
            record.kind = fields[0];
            record.type = static_cast<UINT>(std::strtoul(fields[1].c_str(), nullptr, 16));
            record.caption = unescapeField(fields[2]);
            record.text = unescapeField(fields[3]);
            record.answer = answerOf(fields[4]);
            records.push_back(std::move(record));
        }
        start = end + 1;
    }
    return records;
}

void setUiScript(const std::vector<std::string> &answers) {
    std::string text;
    // The text is put together before the file is opened, so the lock is held for the write alone.
    for (const std::string &answer : answers)
        text += answer + "\n";
    LockedStateFile script(kScriptFile, O_RDWR | O_CREAT);
    if (script.valid())
        script.replaceAll(text);
}

std::optional<std::string> takeUiScriptAnswer() {
    return takeScriptLine([](const std::string &line) -> std::optional<std::string> {
        if (line.find(':') != std::string::npos)
            return std::nullopt;
        return line;
    });
}

std::string uiAnswerName(int answer) {
    return nameOf(answer);
}

int uiAnswerOf(const std::string &text) {
    return answerOf(text);
}

namespace {

class ScriptDriver final : public DisplayDriver {
public:
    std::optional<std::string> urgent(const UiRequest &request) override {
        if (request.firstTarget.empty())
            return std::nullopt;
        return takeUiScriptLine(request.firstTarget);
    }
    UiReply next(const UiRequest &request) override {
        std::optional<std::string> line =
            request.target.empty() ? takeUiScriptAnswer() : takeUiScriptLine(request.target);
        return line ? UiReply::act(std::move(*line)) : UiReply::pass();
    }
};

class TranscriptObserver final : public DisplayObserver {
public:
    void recorded(const UiRecord &record) override { appendTranscript(record); }
};

} // namespace

// One driver for the process, built at the first call.
DisplayDriver &scriptDriver() {
    static ScriptDriver driver;
    return driver;
}

DisplayObserver &transcriptObserver() {
    static TranscriptObserver observer;
    return observer;
}

} // namespace wpx
