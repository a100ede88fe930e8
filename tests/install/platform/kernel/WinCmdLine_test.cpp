// Command lines split and quoted by the Windows rules.
#include "Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WinCmdLineTest, SplitsAndQuotesByTheWindowsRules) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\a.exe\" x", {"C:\\Program Files\\a.exe", "x"}},
        {"C:\\a\\b.exe  one\ttwo ", {"C:\\a\\b.exe", "one", "two"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},   // 3 backslashes and a quote: one backslash and a quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}}, // 2 backslashes and a quote: one backslash, quote opens
        {"p a\\b\\\\c", {"p", "a\\b\\\\c"}}, // backslashes elsewhere are plain
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}}, // "" inside quotes
        {"p \"\"", {"p", ""}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}}, // the program's backslashes are plain
        {"\"a b\"c d", {"a bc", "d"}},           // quotes in the program only group
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"p three\"\"\"quotes next", {"p", "three\"quotes next"}}, // "" inside quotes stays quoted
    };
    for (const Case &c : cases)
        EXPECT_EQ(wpx::splitCommandLine(c.line), c.words) << c.line;
    for (const std::string word : {"", "plain", "a b", "\"", "a\\", "a\\\\ b", "\\\"x\\\"", "tab\tx"}) {
        EXPECT_EQ(wpx::splitCommandLine("p " + wpx::quoteArgument(word)),
                  (std::vector<std::string>{"p", word}))
            << word;
    }
    EXPECT_EQ(wpx::quoteArgument("plain"), "plain");
}

} // namespace
