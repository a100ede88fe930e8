// Reader of the settings text format: lines of a key, "=" or ":", and a value; comments from a
// leading "#"; blank lines ignored. Lines end at CR, LF or the pair CR LF.
#pragma once

#include "settings/Config.h"
#include "settings/ConfigValidator.h"
#include "settings/FileName.h"
#include "settings/KeyMapper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace settings_impl {

// Kinds of a faulty line; they select the line's message.
enum ParserFault : int32_t {
    kAccepted = 300,
    kKeyWithoutValue = 301,
    kEmptyKey = 302,
    kInvalidKey = 303,
    kInvalidValue = 304,
    kInvalidComment = 305,
};

// The text of a fault kind, such as "Empty key"; "Unknown error" for any other number.
const char *faultText(int32_t kind);

class IParserCursor {
public:
    virtual ~IParserCursor() = default;
};

class IParserErrorListener {
public:
    virtual ~IParserErrorListener() = default;
    virtual void onError(const IParserCursor &cursor, const std::string &message) = 0;
};

// Counts the faults and passes each on to the next listener, if any.
class ParserErrorCounter : public IParserErrorListener {
public:
    explicit ParserErrorCounter(IParserErrorListener *next) : next_(next) {}
    void onError(const IParserCursor &cursor, const std::string &message) override;
    int32_t count() const { return count_; }

private:
    int32_t count_ = 0;
    IParserErrorListener *next_;
};

class IConfigParserCallback {
public:
    virtual ~IConfigParserCallback() = default;
    // The comment's text from its "#"; true accepts it.
    virtual bool onComment(const IParserCursor &cursor, const std::string &text) = 0;
    // A key with its value, or without one (null); gives kAccepted or the kind of fault.
    virtual int32_t onEntry(const IParserCursor &cursor, const std::string &key,
                            const std::string *value) = 0;
    virtual void onError(const IParserCursor &cursor, int32_t kind) = 0;
};

class IConfigParser {
public:
    virtual ~IConfigParser() = default;
    virtual void setValidator(const ConfigValidator *validator) = 0;
    virtual void setKeyMapper(const KeyMapper *keyMapper) = 0;
    virtual void setErrorListener(IParserErrorListener *listener) = 0;
    virtual void setStrict(bool strict) = 0;
    virtual void setAllowKeysWithoutValue(bool allow) = 0;
    // A new configuration, or null when a strict parse met faulty lines; input failures raise
    // settings::Exception (304 not opened, 307 read error, 315 too long, 314 not UTF-8).
    virtual std::unique_ptr<IConfig> parse() = 0;
};

class PlainTextFileConfigParser : public IConfigParser {
public:
    class IBuffer {
    public:
        virtual ~IBuffer() = default;
        virtual void read(std::string &text) = 0;
    };
    class StringBuffer;
    class FileBuffer;

    // The position of a line's fault: 0-based line index and the column of its first non-blank
    // character.
    class Cursor : public IParserCursor {
    public:
        Cursor(int32_t line, int32_t column) : line(line), column(column) {}
        int32_t line;
        int32_t column;
    };

    // Over a copy of a text, or over a file given by its canonical name.
    explicit PlainTextFileConfigParser(const std::string &text);
    explicit PlainTextFileConfigParser(const FileName &fileName);
    ~PlainTextFileConfigParser() override;

    void setValidator(const ConfigValidator *validator) override { validator_ = validator; }
    void setKeyMapper(const KeyMapper *keyMapper) override { keyMapper_ = keyMapper; }
    void setErrorListener(IParserErrorListener *listener) override { listener_ = listener; }
    void setStrict(bool strict) override { strict_ = strict; }
    void setAllowKeysWithoutValue(bool allow) override { allowKeysWithoutValue_ = allow; }
    std::unique_ptr<IConfig> parse() override;

private:
    // Gives false when the line is faulty.
    bool handleLine(const std::string &line, int32_t index, IConfigParserCallback &callback) const;

    const ConfigValidator *validator_ = nullptr;
    const KeyMapper *keyMapper_ = nullptr;
    IParserErrorListener *listener_ = nullptr;
    bool strict_ = true;
    bool allowKeysWithoutValue_ = false;
    std::unique_ptr<IBuffer> buffer_;
};

// Largest settings file plus one: a file of this many bytes or more is refused.
const size_t kMaxSettingsFileSize = 1048576;

// "line <index + 1>; char <column + 1>".
std::string formatPosition(const IParserCursor &cursor);

// Turns accepted lines into entries: keys mapped, values validated, the last line of a key winning.
class ConfigBuilder : public IConfigParserCallback {
public:
    using PositionFormatter = std::function<std::string(const IParserCursor &)>;

    ConfigBuilder(PositionFormatter formatter, const ConfigValidator *validator, const KeyMapper *keyMapper,
                  IParserErrorListener *listener);

    bool onComment(const IParserCursor &cursor, const std::string &text) override;
    int32_t onEntry(const IParserCursor &cursor, const std::string &key, const std::string *value) override;
    void onError(const IParserCursor &cursor, int32_t kind) override;

    // Hands the collected entries over as a new configuration.
    std::unique_ptr<IConfig> createConfig();

private:
    PositionFormatter formatter_;
    const ConfigValidator *validator_;
    const KeyMapper *keyMapper_;
    IParserErrorListener *listener_;
    ConfigEntries entries_;
};

} // namespace settings_impl
