// A line of the UI script for a page read as the action it names: a call of window.external with
// literal arguments, or an action on an element.
#include "WinWebPageAction.h"

#include "WinCodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A read argument as "<type>:<value>", so that a number read as text or a whole number read as a
// real shows.
std::string described(const VARIANT &value) {
    switch (value.vt) {
    case VT_BSTR:
        return "s:" + wpx::utf16ToUtf8Lenient(wpx::bstrText(value.bstrVal));
    case VT_I4:
        return "i:" + std::to_string(value.lVal);
    case VT_R8:
        return "r:" + std::to_string(value.dblVal);
    case VT_BOOL:
        return value.boolVal == VARIANT_TRUE ? "b:true" : value.boolVal == VARIANT_FALSE ? "b:false" : "b:?";
    case VT_NULL:
        return "null";
    case VT_EMPTY:
        return "undefined";
    default:
        return "vt:" + std::to_string(value.vt);
    }
}

// Calls: a bare name or name(arguments) with text in either quotes and its escapes, whole and real
// numbers, true, false, null and undefined; anything else on the line makes it no call.
TEST(WebPageAction, ReadsCallsWithLiteralArgumentsAndRefusesAnythingElse) {
    struct Case {
        const char *line;
        bool read;
        const char *name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"Next", true, "Next", {}},
        {"  Next ( )  ", true, "Next", {}},
        {"setLanguage(\"de\", 3)", true, "setLanguage", {"s:de", "i:3"}},
        {"say('it\\'s', \"a\\nb\\tc\\\\\")", true, "say", {"s:it's", "s:a\nb\tc\\"}},
        {"say(\"Gr\xc3\xbc\xc3\x9f"
         "e\")",
         true,
         "say",
         {"s:Gr\xc3\xbc\xc3\x9f"
          "e"}},
        {"n(-1.5, +2, 3000000000, -2147483648)",
         true,
         "n",
         {"r:-1.500000", "i:2", "r:3000000000.000000", "i:-2147483648"}},
        {"f(true, false, null, undefined)", true, "f", {"b:true", "b:false", "null", "undefined"}},
        {"", false, "", {}},
        {"(1)", false, "", {}},
        {"f(", false, "f", {}},
        {"f(1", false, "f", {"i:1"}},
        {"f(1,)", false, "f", {"i:1"}},
        {"f(1) x", false, "f", {"i:1"}},
        {"f x", false, "f", {}},
        {"f(\"open)", false, "f", {}},
        {"f(\"ends in a backslash\\", false, "f", {}},
        {"f(truex)", false, "f", {}},
        {"f(abc)", false, "f", {}},
        {"f(.)", false, "f", {}},
        {"f(1.2.3)", false, "f", {}},
    };
    for (const Case &c : cases) {
        wpx::webpage::PageAction action;
        EXPECT_EQ(wpx::webpage::readPageAction(c.line, action), c.read) << "line " << c.line;
        EXPECT_EQ(action.name, c.name) << "line " << c.line;
        std::vector<std::string> arguments;
        for (const VARIANT &argument : action.arguments)
            arguments.push_back(described(argument));
        EXPECT_EQ(arguments, c.arguments) << "line " << c.line;
    }
}

// Element actions: the verb in any case, the element as written (an id or a selector with blanks),
// and a tick's wanted state when the line ends in 0 or 1; other lines, and a verb with no element, are
// not element actions.
TEST(WebPageAction, ReadsElementActionsByTheirVerb) {
    struct Case {
        const char *line;
        bool element;
        const char *verb;
        const char *target;
        const char *argument;
    };
    const Case cases[] = {
        {"click next", true, "click", "next", ""},
        {"CLICK  #buttons > a:nth-child(2)", true, "click", "#buttons > a:nth-child(2)", ""},
        {"tick agree 0", true, "tick", "agree", "0"},
        {"tick agree\t 1", true, "tick", "agree", "1"},
        {"tick agree", true, "tick", "agree", ""},
        {"tick #list input 1", true, "tick", "#list input", "1"},
        {"tick agree 2", true, "tick", "agree 2", ""},
        {"key Return", true, "key", "Return", ""},
        {"close", false, "", "", ""},
        {"press next", false, "", "", ""},
        {"say(\"click next\")", false, "", "", ""},
        {"click ", false, "", "", ""}, // a verb and blanks name no element
        {"tick \t", false, "", "", ""},
    };
    for (const Case &c : cases) {
        const auto action = wpx::webpage::elementActionOf(c.line);
        ASSERT_EQ(action.has_value(), c.element) << "line " << c.line;
        if (!action)
            continue;
        EXPECT_EQ(action->verb, c.verb) << "line " << c.line;
        EXPECT_EQ(action->target, c.target) << "line " << c.line;
        EXPECT_EQ(action->argument, c.argument) << "line " << c.line;
    }
}

} // namespace
