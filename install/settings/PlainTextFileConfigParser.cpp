/*
 * Reads settings text from a string or a file and turns its lines into a configuration. parse
 * fetches the whole text through a buffer, cuts it into lines and gives each to handleLine, which
 * tells comments, entries and faults apart and calls the callback. ConfigBuilder is that callback:
 * it maps the key, has the value validated, stores the entry, and sends faults through a counter
 * to the listener. In strict mode the first fault ends the run without a configuration; otherwise
 * faulty lines are left out.
 */
#include "settings/PlainTextFileConfigParser.h"

#include "WinCrt.h"
#include "WinWideFile.h"
#include "settings/SettingsException.h"
#include "settings/TextEncoding.h"

#include <cstdio>

namespace settings_impl {

namespace {

// Each of the two characters ends a line; CR LF together end one.
const std::string kLineEnds = "\r\n";
const std::string kCommentMark = "#";
// Whichever comes first ends the key; later ones belong to the value, so "a:b=c" is key "a" with
// value "b=c".
const std::string kSeparators = "=:";
const std::string kBlanks = " \t";

// Runs on the whole text before it is split; later cuts fall at ASCII characters and so cannot
// break a UTF-8 sequence.
void requireUtf8Text(const std::string &text) {
    if (!isValidUtf8(text))
        throw settings::Exception(kTextNotUtf8);
}

std::string withoutTrailingBlanks(const std::string &text) {
    const size_t end = text.find_last_not_of(kBlanks);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string withoutBlanksAround(const std::string &text) {
    const size_t start = text.find_first_not_of(kBlanks);
    return start == std::string::npos ? std::string() : withoutTrailingBlanks(text.substr(start));
}

// Closes a runtime-library stream on every way out.
struct StreamCloser {
    void operator()(FILE *stream) const { std::fclose(stream); }
};

} // namespace

// The text is checked when read, so a string that is not UTF-8 makes parse throw, not the
// constructor.
class PlainTextFileConfigParser::StringBuffer : public IBuffer {
public:
    explicit StringBuffer(std::string text) : text_(std::move(text)) {}
    void read(std::string &text) override {
        requireUtf8Text(text_);
        text = text_;
    }

private:
    std::string text_;
};

class PlainTextFileConfigParser::FileBuffer : public IBuffer {
public:
    explicit FileBuffer(const FileName &fileName) : fileName_(fileName) {}

    // One bounded read: a file that holds the limit or more, or grows to it while being read, is
    // refused without reading further.
    void read(std::string &text) override {
        // Binary mode hands over CR LF as it stands in the file; parse does the line-end handling
        // itself.
        std::unique_ptr<FILE, StreamCloser> stream(_wfopen(fileName_.wideText().c_str(), u"rb"));
        if (!stream)
            throw settings::Exception(kCannotOpenFile);
        // Only a regular file is read: a FIFO or a device could keep the read waiting for ever.
        struct _stat64 status;
        // Asks about the open stream instead of the name, so the file checked is the very one read
        // below.
        if (_fstat64(_fileno(stream.get()), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
            throw settings::Exception(kReadFailed);
        std::string bytes(kMaxSettingsFileSize, '\0');
        const size_t count = std::fread(bytes.data(), 1, bytes.size(), stream.get());
        // A short count can mean end of file or a failed read; only this test tells them apart.
        if (std::ferror(stream.get()))
            throw settings::Exception(kReadFailed);
        if (count == bytes.size())
            throw settings::Exception(kFileTooLong);
        bytes.resize(count);
        requireUtf8Text(bytes);
        text = std::move(bytes);
    }

private:
    FileName fileName_;
};

const char *faultText(int32_t kind) {
    switch (kind) {
    case kKeyWithoutValue:
        return "Key without value";
    case kEmptyKey:
        return "Empty key";
    case kInvalidKey:
        return "Invalid key";
    case kInvalidValue:
        return "Invalid value";
    case kInvalidComment:
        return "Invalid comment";
    default:
        return "Unknown error";
    }
}

void ParserErrorCounter::onError(const IParserCursor &cursor, const std::string &message) {
    // Counted before the listener runs, so a fault counts even when the listener throws or there
    // is none.
    ++count_;
    if (next_ != nullptr)
        next_->onError(cursor, message);
}

std::string formatPosition(const IParserCursor &cursor) {
    // The cast is unchecked: only cursors of this parser may be passed. Widening to 64 bits before
    // adding 1 keeps the largest 32-bit index from overflowing.
    const auto &position = static_cast<const PlainTextFileConfigParser::Cursor &>(cursor);
    return "line " + std::to_string(int64_t{position.line} + 1) + "; char " +
           std::to_string(int64_t{position.column} + 1);
}

PlainTextFileConfigParser::PlainTextFileConfigParser(const std::string &text)
    : buffer_(std::make_unique<StringBuffer>(text)) {}

PlainTextFileConfigParser::PlainTextFileConfigParser(const FileName &fileName)
    : buffer_(std::make_unique<FileBuffer>(fileName)) {}

PlainTextFileConfigParser::~PlainTextFileConfigParser() = default;

std::unique_ptr<IConfig> PlainTextFileConfigParser::parse() {
    std::string text;
    buffer_->read(text);

    ParserErrorCounter counter(listener_);
    ConfigBuilder builder(formatPosition, validator_, keyMapper_, &counter);

    int32_t index = 0;
    size_t start = 0;
    while (true) {
        // For "a=1\r\nb=2" the CR at 3 ends the first line, the LF at 4 is skipped and the next
        // line starts at 5. A text ending in a line end gives one last empty line, which
        // handleLine accepts.
        const size_t end = text.find_first_of(kLineEnds, start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool faulty = false;
        try {
            faulty = !handleLine(line, index, builder);
        } catch (const settings::Exception &) {
            if (strict_)
                throw; // the listener's way of ending a strict parse
            faulty = true;
        }
        if (faulty && strict_)
            break;
        if (end == std::string::npos)
            break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
        ++index;
    }

    // The counter stands between builder and listener, so strict mode notices faults without any
    // listener set.
    if (counter.count() != 0 && strict_)
        return nullptr;
    return builder.createConfig();
}

bool PlainTextFileConfigParser::handleLine(const std::string &line, int32_t index,
                                           IConfigParserCallback &callback) const {
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return true;
    // Every fault of the line is reported at its first non-blank character, counted in bytes from
    // 0, not at the faulty spot.
    const Cursor cursor(index, static_cast<int32_t>(first));

    int32_t fault = kAccepted;
    // A comment mark counts only at the start of a line: "a=1 # x" has the value "1 # x".
    if (line.compare(first, kCommentMark.size(), kCommentMark) == 0) {
        if (!callback.onComment(cursor, line.substr(first)))
            fault = kInvalidComment;
    } else if (const size_t separator = line.find_first_of(kSeparators, first);
               separator != std::string::npos) {
        // In "  port : 80 " the key starts at 2 and the separator is at 7, giving "port" and "80";
        // "=5" is an empty key.
        const std::string key = withoutTrailingBlanks(line.substr(first, separator - first));
        if (key.empty()) {
            fault = kEmptyKey;
        } else {
            // "key=" gives an empty text, not a null value, so it is no key without value.
            const std::string value = withoutBlanksAround(line.substr(separator + 1));
            fault = callback.onEntry(cursor, key, &value);
        }
    } else if (!allowKeysWithoutValue_) {
        fault = kKeyWithoutValue;
    } else {
        callback.onEntry(cursor, withoutTrailingBlanks(line.substr(first)), nullptr);
    }

    if (fault == kAccepted)
        return true;
    callback.onError(cursor, fault);
    return false;
}

ConfigBuilder::ConfigBuilder(PositionFormatter formatter, const ConfigValidator *validator,
                             const KeyMapper *keyMapper, IParserErrorListener *listener)
    : formatter_(std::move(formatter)), validator_(validator), keyMapper_(keyMapper), listener_(listener) {}

bool ConfigBuilder::onComment(const IParserCursor &, const std::string &) {
    return true;
}

int32_t ConfigBuilder::onEntry(const IParserCursor &, const std::string &lineKey, const std::string *value) {
    // Mapping comes first, so validator rules must be set for the mapped key, not for the spelling
    // in the file.
    const std::string key = keyMapper_ != nullptr ? keyMapper_->map(lineKey) : lineKey;
    std::unique_ptr<ConfigEntry> entry;
    if (value != nullptr) {
        if (validator_ == nullptr) {
            entry = std::make_unique<ConfigEntry>(*value, kUntypedText);
        } else {
            try {
                entry = validator_->validate(key, *value);
            } catch (const ConfigValidator::InavlidKeyError &) {
                return kInvalidKey;
            } catch (const ConfigValidator::InavlidValueError &) {
                return kInvalidValue;
            } catch (const settings::Exception &) {
                return kInvalidValue;
            }
        }
    }
    // The last accepted line for a key wins, also when two spellings map to it. A rejected line
    // has returned before this point and leaves the earlier entry alone.
    entries_.insert_or_assign(key, std::move(entry));
    return kAccepted;
}

void ConfigBuilder::onError(const IParserCursor &cursor, int32_t kind) {
    const std::string message = std::string("\"") + faultText(kind) + "\" at " + formatter_(cursor);
    if (listener_ != nullptr)
        listener_->onError(cursor, message);
}

std::unique_ptr<IConfig> ConfigBuilder::createConfig() {
    // The namespace is needed because the member of the same name hides the free function. The
    // entries are moved out, so this is the builder's last step.
    return settings_impl::createConfig(std::move(entries_));
}

} // namespace settings_impl
