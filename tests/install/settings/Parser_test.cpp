// The settings text format read from strings: every kind of faulty line with its message, line
// ends, comments, blanks, keys without value, duplicate keys, byte-order marks and invalid UTF-8.
#include "settings/PlainTextFileConfigParser.h"
#include "settings/SettingsException.h"

#include <gtest/gtest.h>

#include <optional>

using namespace settings_impl;

namespace {

using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Parses settings texts held in strings and checks the entries they give together with the
// messages about faulty lines. A line's key goes through the key mapper, then key and value
// through the validator, and the result is either an entry or a message to the listener. A lenient
// parse skips a faulty line, while a strict one stops there. One listener raises after writing its
// message and the other only collects, which shows both ways a listener can act on the parse. The
// last tests call ConfigBuilder and ParserErrorCounter directly, without a parser.
std::optional<std::string> none() {
    return std::nullopt;
}

// Listens as an importing context does: writes each message as one line on standard error and
// raises 313, which a lenient parse swallows and a strict one passes on.
class StderrListener : public IParserErrorListener {
public:
    // Throwing comes last, so the line is recorded and the message written even though the call
    // never returns normally. The cast to the parser's own Cursor is unchecked and holds only
    // while the listener serves this parser. The recorded line counts from 0.
    void onError(const IParserCursor &cursor, const std::string &message) override {
        lines.push_back(static_cast<const PlainTextFileConfigParser::Cursor &>(cursor).line);
        std::fprintf(stderr, "Error reading config file: %s\n", message.c_str());
        std::fflush(stderr);
        throw settings::Exception(313);
    }
    std::vector<int32_t> lines;
};

// Collects the messages without raising.
class CollectingListener : public IParserErrorListener {
public:
    void onError(const IParserCursor &cursor, const std::string &message) override {
        // The cursor's line and column count from 0, whereas the message text counts from 1. Both
        // are kept, so a test can check the position and its wording separately.
        const auto &position = static_cast<const PlainTextFileConfigParser::Cursor &>(cursor);
        messages.push_back(message);
        positions.emplace_back(position.line, position.column);
    }
    std::vector<std::string> messages;
    std::vector<std::pair<int32_t, int32_t>> positions;
};

Entries entriesOf(const IConfig &config) {
    Entries entries;
    for (std::string_view keyView : config.getKeys()) {
        const std::string key(keyView);
        // hasValue has to be asked first, because getText raises for a key without value. Such a
        // key becomes an empty optional, which stays distinct from an empty text as in "KEY=".
        entries.emplace_back(key, config.hasValue(key) ? std::optional(config.getText(key)) : std::nullopt);
    }
    return entries;
}

// A validator that knows KEY (text), N (integer) and INSTALL_SILENT (text) and rejects other keys.
std::unique_ptr<ConfigValidator> knownKeys() {
    ValidatorBuilder builder;
    builder.setUtf8Validator("KEY");
    builder.setIntegerValidator("N");
    builder.setUtf8Validator("INSTALL_SILENT");
    return builder.createValidator();
}

struct LineCase {
    const char *name;
    std::string text;
    bool allowKeysWithoutValue;
    bool validate; // with knownKeys(), else no validator
    // The whole expected output, compared exactly; an empty string therefore means that no line
    // was reported.
    std::string stderrText;
    // Listed in the order getKeys gives, by unsigned bytes, so "KEY" comes before "bare" whatever
    // their order in the text.
    Entries entries;
};

// Lenient parses through a listener that writes to standard error as the importing context does.
TEST(PlainTextFileConfigParser, LinesGiveTheirEntriesAndMessages) {
    const LineCase cases[] = {
        {"empty text", "", false, false, "", {}},
        {"blanks and comments", "\n  \t\n# comment = x\n   #indented\n#\n", false, false, "", {}},
        {"colon", "INSTALL_SILENT:Enable", false, true, "", {{"INSTALL_SILENT", "Enable"}}},
        {"colon with blanks", "INSTALL_SILENT : Enable", false, true, "", {{"INSTALL_SILENT", "Enable"}}},
        {"first separator", " key=a=b", false, false, "", {{"key", "a=b"}}},
        {"hash in value", "key: x # y", false, false, "", {{"key", "x # y"}}},
        {"value starting with hash", "key = #x", false, false, "", {{"key", "#x"}}},
        {"colon before equals", "k:v=w", false, false, "", {{"k", "v=w"}}},
        {"blanks around", "\t my key \t=\t v a \t", false, false, "", {{"my key", "v a"}}},
        {"empty value", "KEY=", false, true, "", {{"KEY", ""}}},
        {"NUL inside a key", std::string("a\0b=1", 5), false, false, "", {{std::string("a\0b", 3), "1"}}},
        {"empty key",
         "=value",
         false,
         false,
         "Error reading config file: \"Empty key\" at line 1; char 1\n",
         {}},
        {"blank key",
         "a=1\n  \t: v",
         false,
         false,
         "Error reading config file: \"Empty key\" at line 2; char 4\n",
         {{"a", "1"}}},
        {"key without value refused",
         "bare",
         false,
         false,
         "Error reading config file: \"Key without value\" at line 1; char 1\n",
         {}},
        {"flag key", "  bare  \nKEY=1", true, true, "", {{"KEY", "1"}, {"bare", none()}}},
        {"flag key unknown to the validator", "UNKNOWN", true, true, "", {{"UNKNOWN", none()}}},
        {"invalid key",
         "KEY=1\nOTHER=2",
         false,
         true,
         "Error reading config file: \"Invalid key\" at line 2; char 1\n",
         {{"KEY", "1"}}},
        {"invalid value",
         "KEY=1\n\nN=abc",
         false,
         true,
         "Error reading config file: \"Invalid value\" at line 3; char 1\n",
         {{"KEY", "1"}}},
        {"column of the first non-blank character",
         "   N =  abc",
         false,
         true,
         "Error reading config file: \"Invalid value\" at line 1; char 4\n",
         {}},
        {"byte-order mark is part of the key",
         "\xEF\xBB\xBFKEY=1\nKEY=2",
         false,
         true,
         "Error reading config file: \"Invalid key\" at line 1; char 1\n",
         {{"KEY", "2"}}},
        {"byte-order mark kept without validator",
         "\xEF\xBB\xBFKEY=1",
         false,
         false,
         "",
         {{"\xEF\xBB\xBFKEY", "1"}}},
        {"three line ends",
         "a=1\rb=2\nc=3\r\nd=4",
         false,
         false,
         "",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"LF CR is two ends",
         "a=1\n\r=x",
         false,
         false,
         "Error reading config file: \"Empty key\" at line 3; char 1\n",
         {{"a", "1"}}},
        {"CR CR LF",
         "a=1\r\r\n=x",
         false,
         false,
         "Error reading config file: \"Empty key\" at line 3; char 1\n",
         {{"a", "1"}}},
        {"last line wins", "k=1\nk=2\n", false, false, "", {{"k", "2"}}},
        {"flag after value", "k=1\nk", true, false, "", {{"k", none()}}},
        {"faulty line keeps the earlier entry",
         "N=5\nN=x",
         false,
         true,
         "Error reading config file: \"Invalid value\" at line 2; char 1\n",
         {{"N", "5"}}},
        {"several faults",
         "x\n=1\nN=1\nN=z\nQ=1",
         false,
         true,
         "Error reading config file: \"Key without value\" at line 1; char 1\n"
         "Error reading config file: \"Empty key\" at line 2; char 1\n"
         "Error reading config file: \"Invalid value\" at line 4; char 1\n"
         "Error reading config file: \"Invalid key\" at line 5; char 1\n",
         {{"N", "1"}}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Parser and listener are handed over as plain pointers, so the validator, the listener
        // and the parser are made anew for each case and all live until the end of the round.
        const auto validator = knownKeys();
        StderrListener listener;
        PlainTextFileConfigParser parser(c.text);
        // A null validator switches the checks off, so any key with any UTF-8 value is taken.
        parser.setValidator(c.validate ? validator.get() : nullptr);
        parser.setErrorListener(&listener);
        parser.setStrict(false);
        parser.setAllowKeysWithoutValue(c.allowKeysWithoutValue);
        // Only one capture of standard error can be active at a time. It is closed right after the
        // parse and before the ASSERT below, which could otherwise leave the test with the capture
        // still open.
        testing::internal::CaptureStderr();
        std::unique_ptr<IConfig> config;
        // The listener raises 313 for each faulty line; this shows that a lenient parse lets none
        // of them out.
        EXPECT_NO_THROW(config = parser.parse());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        ASSERT_TRUE(config);
        EXPECT_EQ(entriesOf(*config), c.entries);
    }
}

TEST(PlainTextFileConfigParser, KeyMapperRunsBeforeTheValidator) {
    KeyMapperBuilder mappings;
    // Mapping a key to itself looks idle, but ignoring case it brings every spelling to the one
    // form the validator knows, as keys are compared exactly there.
    mappings.map("INSTALL_SILENT", "INSTALL_SILENT", false);
    mappings.map("N", "N", false);
    const KeyMapper mapper(mappings);
    const auto validator = knownKeys();
    CollectingListener listener;
    PlainTextFileConfigParser parser("install_silent=1\nn=x\nInstall_Silent=2\nkey=3\nflag");
    parser.setValidator(validator.get());
    parser.setKeyMapper(&mapper);
    parser.setErrorListener(&listener);
    parser.setStrict(false);
    parser.setAllowKeysWithoutValue(true);
    const auto config = parser.parse();
    ASSERT_TRUE(config);
    EXPECT_EQ(entriesOf(*config), (Entries{{"INSTALL_SILENT", "2"}, {"flag", none()}}));
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"\"Invalid value\" at line 2; char 1",
                                                           "\"Invalid key\" at line 4; char 1"}));
}

TEST(PlainTextFileConfigParser, StrictParseStopsAtTheFirstFault) {
    const std::string text = "a=1\nb=2\n  =3\nbare\nc=4";
    {
        // A listener that does not raise: the loop stops and no configuration is given.
        CollectingListener listener;
        PlainTextFileConfigParser parser(text);
        parser.setErrorListener(&listener);
        EXPECT_EQ(parser.parse(), nullptr);
        EXPECT_EQ(listener.messages, std::vector<std::string>{"\"Empty key\" at line 3; char 3"});
        EXPECT_EQ(listener.positions, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
    }
    {
        // The context's listener raises: its exception ends the parse.
        StderrListener listener;
        PlainTextFileConfigParser parser(text);
        parser.setErrorListener(&listener);
        testing::internal::CaptureStderr();
        try {
            parser.parse();
            // Reached only if parse returns; here the listener's own exception has to come
            // through, unlike in a lenient parse.
            ADD_FAILURE() << "strict parse went on past a faulty line";
        } catch (const settings::Exception &error) {
            EXPECT_EQ(error.code(), 313);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error reading config file: \"Empty key\" at line 3; char 3\n");
        EXPECT_EQ(listener.lines, std::vector<int32_t>{2});
    }
    {
        // No listener at all: the fault still stops a strict parse.
        PlainTextFileConfigParser parser(text);
        EXPECT_EQ(parser.parse(), nullptr);
    }
    {
        // The counterpart without faults: strict parsing accepts both separators and a comment,
        // and gives a configuration.
        PlainTextFileConfigParser parser("a=1\nb:2\n# note\n");
        const auto config = parser.parse();
        ASSERT_TRUE(config);
        EXPECT_EQ(entriesOf(*config), (Entries{{"a", "1"}, {"b", "2"}}));
    }
}

TEST(PlainTextFileConfigParser, LenientParseWithoutListenerSkipsFaultyLines) {
    PlainTextFileConfigParser parser("a=1\n=2\nbare\nc=3");
    parser.setStrict(false);
    const auto config = parser.parse();
    ASSERT_TRUE(config);
    EXPECT_EQ(entriesOf(*config), (Entries{{"a", "1"}, {"c", "3"}}));
}

TEST(PlainTextFileConfigParser, TextThatIsNotUtf8IsRefusedBeforeAnyLine) {
    // The second text has a good first line, yet nothing is read from it, as the whole text is
    // checked first. In "\xC3\x41" the second byte is no continuation byte, and in the last text
    // it is missing.
    for (const std::string text : {"a=\xC3\x41", "a=1\nb=\xFF", "\x80", "a=\xC3"}) {
        CollectingListener listener;
        PlainTextFileConfigParser parser(text);
        parser.setErrorListener(&listener);
        // Being lenient forgives faulty lines only; a text that is not UTF-8 still raises 314.
        parser.setStrict(false);
        try {
            parser.parse();
            ADD_FAILURE() << "accepted " << text;
        } catch (const settings::Exception &error) {
            EXPECT_EQ(error.code(), 314);
        }
        // The failure goes to the caller as an exception and not to the listener, since it belongs
        // to no line.
        EXPECT_TRUE(listener.messages.empty());
    }
    PlainTextFileConfigParser parser("k=\xC3\xA9");
    const auto config = parser.parse();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->getText("k"), "\xC3\xA9");
}

// Kinds the builder's own callbacks never produce still have their texts.
TEST(ConfigBuilder, MessagesOfEveryKind) {
    CollectingListener listener;
    ConfigBuilder builder(formatPosition, nullptr, nullptr, &listener);
    const PlainTextFileConfigParser::Cursor cursor(41, 6);
    // These are kinds of fault, not exception codes, although the numbers overlap: 304 here means
    // an invalid value, while a missing file raises code 304. Kinds 301 to 305 have their own
    // texts; 300 and 306 just outside that range, and 0, fall back to "Unknown error".
    for (int32_t kind : {301, 302, 303, 304, 305, 300, 306, 0})
        builder.onError(cursor, kind);
    EXPECT_EQ(listener.messages, (std::vector<std::string>{
                                     "\"Key without value\" at line 42; char 7",
                                     "\"Empty key\" at line 42; char 7",
                                     "\"Invalid key\" at line 42; char 7",
                                     "\"Invalid value\" at line 42; char 7",
                                     "\"Invalid comment\" at line 42; char 7",
                                     "\"Unknown error\" at line 42; char 7",
                                     "\"Unknown error\" at line 42; char 7",
                                     "\"Unknown error\" at line 42; char 7",
                                 }));
    EXPECT_TRUE(builder.onComment(cursor, "# anything"));
    ConfigBuilder silent(formatPosition, nullptr, nullptr, nullptr);
    // Without a listener the message has nowhere to go, and reporting a fault must still not fail.
    EXPECT_NO_THROW(silent.onError(cursor, 304));
}

TEST(ParserErrorCounter, CountsAndPassesOn) {
    CollectingListener next;
    // The counter is itself a listener placed in front of another one, so faults can be counted
    // without the next listener knowing. Both messages must arrive unchanged and in order.
    ParserErrorCounter counter(&next);
    const PlainTextFileConfigParser::Cursor cursor(0, 0);
    counter.onError(cursor, "one");
    counter.onError(cursor, "two");
    EXPECT_EQ(counter.count(), 2);
    EXPECT_EQ(next.messages, (std::vector<std::string>{"one", "two"}));
    // The next listener may be null; the fault is then only counted.
    ParserErrorCounter alone(nullptr);
    alone.onError(cursor, "x");
    EXPECT_EQ(alone.count(), 1);
}

} // namespace
