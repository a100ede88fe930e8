// How a person's line on the terminal display becomes the action of a UI-script line.
#include "WinTerminalDisplay.h"

#include <gtest/gtest.h>

namespace {

wpx::UiScreen destinationScreen() {
    wpx::UiScreen screen;
    screen.caption = "Destination";
    screen.choices = {{"c", "Change...", "click 1028"},
                      {"1", "Next >", "click 1"},
                      {"2", "edit: C:\\Old", "text 1034", true}};
    screen.returnAction = "key return";
    screen.closeAction = "close";
    return screen;
}

TEST(TerminalDisplayLine, NamesTheActionOfTheChoiceTyped) {
    struct Case {
        const char *line;
        std::optional<std::string> action;
    };
    const Case cases[] = {
        {"c", "click 1028"},
        {"C", "click 1028"},                              // keys without regard to case
        {"  1 ", "click 1"},                              // blanks around the key
        {"", "key return"},                               // Return alone
        {"2 C:\\New Folder", "text 1034 C:\\New Folder"}, // the rest of the line is the text
        {"2", "text 1034"},                               // an emptied field
        {"1 more", std::nullopt},                         // a choice without text takes no more words
        {"9", std::nullopt},                              // no such key
        {"click 1", std::nullopt},                        // script syntax is not a key
    };
    const wpx::UiScreen screen = destinationScreen();
    for (const Case &c : cases)
        EXPECT_EQ(wpx::terminal::actionOfLine(screen, c.line), c.action) << "line \"" << c.line << "\"";
}

TEST(TerminalDisplayLine, AChoiceWithoutAKeyTakesAnyOtherLineAndReturnMayDoNothing) {
    wpx::UiScreen screen;
    screen.choices = {{"", "a folder", "", true}, {"-", "Cancel", "cancel"}};
    EXPECT_EQ(wpx::terminal::actionOfLine(screen, "C:\\Apps"), "C:\\Apps");
    EXPECT_EQ(wpx::terminal::actionOfLine(screen, "-"), "cancel");
    EXPECT_EQ(wpx::terminal::actionOfLine(screen, ""), std::nullopt);
}

TEST(TerminalDisplayScreen, ShowsCaptionTextsChoicesAndTheKeysOfReturnAndCtrlC) {
    wpx::UiScreen screen = destinationScreen();
    screen.text = "Install to:\nC:\\Old";
    screen.returnLabel = "Next >";
    screen.closeLabel = "close the window";
    EXPECT_EQ(wpx::terminal::render(screen), "\n== Destination ==\n"
                                             "   Install to:\n"
                                             "   C:\\Old\n"
                                             "  [c] Change...\n"
                                             "  [1] Next >\n"
                                             "  [2] edit: C:\\Old\n"
                                             "  Return: Next >   Ctrl-C: close the window\n"
                                             "> ");
}

} // namespace
