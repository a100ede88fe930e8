// A line of the UI script for a page read as the action it names.
#include "WinWebPageAction.h"

#include "WinCodePage.h"
#include "WinMachineUtil.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace wpx::webpage {

namespace {

// A recursive-descent reader with one cursor, at, which the private methods move forward past what
// they accept. It keeps a reference to the text, so the string must outlive the reader.
class ActionReader {
public:
    explicit ActionReader(const std::string &text) : text(text) {}

    // Accepts Close, Close() and Set("a", 2), with blanks allowed between the parts, and requires
    // the line to end after the call. On false the action may already hold a name and some
    // arguments, so the caller must not use it; its destructor clears the values.
    bool read(PageAction &action) {
        skipBlanks();
        size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
            ++at;
        action.name = text.substr(start, at - start);
        if (action.name.empty())
            return false;
        skipBlanks();
        if (at == text.size())
            return true; // a bare name: a call without arguments
        // Turns away lines such as "click ok", where a second word follows the name instead of a
        // parenthesis.
        if (text[at] != '(')
            return false;
        ++at;
        skipBlanks();
        if (at < text.size() && text[at] == ')') {
            ++at;
            return atEnd();
        }
        // Each turn needs a value first, so a trailing comma as in f(1,) fails: readValue meets
        // the parenthesis and finds no digits.
        for (;;) {
            VARIANT value;
            VariantInit(&value);
            if (!readValue(value))
                return false;
            // The struct is copied as it is, which hands any BSTR over to the action; clearing
            // value here as well would free it twice.
            action.arguments.push_back(value);
            skipBlanks();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ')') {
                ++at;
                return atEnd();
            }
            return false;
        }
    }

private:
    void skipBlanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    bool atEnd() {
        skipBlanks();
        return at == text.size();
    }
    // Moves the cursor only on a match, so the next candidate can be tried from the same place.
    // The check of the following character keeps nullable from being read as null.
    bool word(const char *w) {
        size_t n = std::char_traits<char>::length(w);
        if (text.compare(at, n, w) != 0)
            return false;
        if (at + n < text.size() && std::isalnum(static_cast<unsigned char>(text[at + n])))
            return false;
        at += n;
        return true;
    }
    bool readValue(VARIANT &value) {
        skipBlanks();
        if (at >= text.size())
            return false;
        const char c = text[at];
        if (c == '"' || c == '\'')
            return readString(value);
        if (word("true") || word("false")) {
            value.vt = VT_BOOL;
            // The cursor is now just past the word, so its last two letters tell which one
            // matched: "ue" is true, "se" is false.
            value.boolVal = text[at - 1] == 'e' && text[at - 2] == 'u' ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        }
        if (word("null")) {
            value.vt = VT_NULL;
            return true;
        }
        if (word("undefined")) {
            value.vt = VT_EMPTY;
            return true;
        }
        return readNumber(value);
    }
    // Collects a sign, digits and dots, then picks the type: 5 is VT_I4, 5.0 and 2147483648 are
    // VT_R8. Exponents are not taken, so in 1e5 the reader stops at the e and the whole call is
    // refused.
    bool readNumber(VARIANT &value) {
        size_t start = at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        bool digits = false, fraction = false;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) {
            digits = digits || text[at] != '.';
            fraction = fraction || text[at] == '.';
            ++at;
        }
        if (!digits)
            return false;
        const std::string number = text.substr(start, at - start);
        char *end = nullptr;
        if (!fraction) {
            // A number too large even for strtoll is clamped to the limits of long long, which
            // still lie outside the 32-bit range, so it falls through to strtod.
            long long whole = std::strtoll(number.c_str(), &end, 10);
            if (*end == '\0' && whole >= INT32_MIN && whole <= INT32_MAX) {
                value.vt = VT_I4;
                value.lVal = static_cast<LONG>(whole);
                return true;
            }
        }
        double real = std::strtod(number.c_str(), &end);
        // Catches a second dot: for 1.2.3 strtod stops after 1.2.
        if (*end != '\0')
            return false;
        value.vt = VT_R8;
        value.dblVal = real;
        return true;
    }
    // Expects the cursor on the opening quote; the other kind of quote may stand inside unescaped.
    // After a backslash, n, r and t have their usual meaning and any other character stands for
    // itself, which covers quotes and the backslash.
    bool readString(VARIANT &value) {
        const char quote = text[at++];
        std::string out;
        while (at < text.size() && text[at] != quote) {
            char c = text[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size())
                return false;
            char e = text[at++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += e;
                break;
            }
        }
        // The text ended without a closing quote. This is settled before the BSTR is allocated, so
        // a failed read has nothing to free.
        if (at >= text.size())
            return false;
        ++at;
        value.vt = VT_BSTR;
        value.bstrVal = wpx::allocBstr(utf8ToUtf16Lenient(out));
        return true;
    }

    const std::string &text;
    size_t at = 0;
};

} // namespace

bool readPageAction(const std::string &text, PageAction &action) {
    return ActionReader(text).read(action);
}

// The verb is matched without regard to case, but the target keeps its spelling and inner blanks,
// since it may be a selector. A line with no blank, such as Close, names no element action.
std::optional<ElementAction> elementActionOf(const std::string &line) {
    const size_t blank = line.find_first_of(" \t");
    const size_t target = line.find_first_not_of(" \t", blank);
    if (blank == std::string::npos || target == std::string::npos)
        return std::nullopt;
    ElementAction action{wpx::asciiLower(line.substr(0, blank)), line.substr(target), ""};
    if (action.verb != "click" && action.verb != "tick" && action.verb != "key")
        return std::nullopt;
    if (action.verb == "tick") {
        // Only a separate last word of 0 or 1 is the state: "tick box 1" gives target box and
        // argument 1, while "tick 1" has no blank in its target and names an element called 1.
        // Without a state the argument stays empty.
        const size_t last = action.target.find_last_of(" \t");
        if (last != std::string::npos &&
            (action.target.substr(last + 1) == "0" || action.target.substr(last + 1) == "1")) {
            action.argument = action.target.substr(last + 1);
            // Searches back from the last blank so that a run of blanks before the state goes too:
            // "box  1" is cut to "box".
            action.target.resize(action.target.find_last_not_of(" \t", last) + 1);
        }
    }
    return action;
}

} // namespace wpx::webpage
