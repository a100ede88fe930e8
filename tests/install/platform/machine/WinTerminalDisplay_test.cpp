// How a person's line on the terminal display becomes the action of a UI-script line.
#include "WinTerminalDisplay.h"
#include "WinUserTexts.h"

#include <gtest/gtest.h>

#include <set>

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
    EXPECT_EQ(wpx::terminal::render(screen, 80, wpx::displayTexts(0x0409)),
              "\n== Destination ==\n"
              "   Install to:\n"
              "   C:\\Old\n"
              "  [c] Change...\n"
              "  [1] Next >\n"
              "  [2] edit: C:\\Old\n"
              "  Return: Next >   Ctrl-C: close the window\n"
              "> ");
}

TEST(TerminalDisplayScreen, FitsEveryLineToTheTerminalWidth) {
    wpx::UiScreen screen = destinationScreen();
    screen.caption = "Orvik Setup - \x1b]0;Caption\x07 Destination Folder with a long caption";
    screen.text = "Klicken Sie auf \"\xc3\x84ndern\", um Orvik in einem anderen Ordner zu installieren.\n"
                  "\xe5\xa4\x89\xe6\x9b\xb4\xe3\x82\x92\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf"
                  "\xe3\x81\x97\xe3\x81\xa6\xe3\x80\x81\xe5\x88\xa5\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9"
                  "\xe3\x83\xab\xe3\x83\x80\xe3\x81\xab\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x83\x88"
                  "\xe3\x83\xbc\xe3\x83\xab\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82";
    screen.note = "screenshot: /a/rather/long/path/to/the/machine/state/screenshots/0001-orvikscrub.html.png";
    screen.returnLabel = "Next >";
    screen.closeLabel = "close the window";
    for (int columns : {30, 40, 80}) {
        const std::string printed = wpx::terminal::render(screen, columns, wpx::displayTexts(0x0409));
        EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
        size_t start = 0;
        while (start < printed.size()) {
            size_t end = printed.find('\n', start);
            if (end == std::string::npos)
                end = printed.size();
            EXPECT_LT(wpx::terminal::widthOf(printed.substr(start, end - start)), columns)
                << columns << " columns:\n"
                << printed;
            start = end + 1;
        }
    }
}

// The line in place never takes more than one row: what does not fit is left out from its end, the
// bar and the elapsed time stay.
TEST(TerminalDisplayProgress, TheLineInPlaceFitsItsRowWithTheBarAndTheElapsedTime) {
    wpx::terminal::Progress progress;
    progress.percent = 45;
    progress.texts = {"Gesch\xc3\xa4tzte verbleibende Zeit: 2 Min. 3 Sek.",
                      "\x1b[2JInstallationsprogramm wird heruntergeladen"};
    const std::string elapsed = "   0:07 elapsed";
    for (int columns : {60, 80, 120}) {
        const std::string line = wpx::terminal::progressText(progress, elapsed, columns);
        EXPECT_LT(wpx::terminal::widthOf(line), columns) << line;
        EXPECT_EQ(line.rfind("[#########           ] 45%  Gesch", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - elapsed.size()), elapsed) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    progress.percent = -1;
    progress.texts = {"Working..."};
    EXPECT_EQ(wpx::terminal::progressText(progress, "", 80), "Working...");
}

// The placeholders a text has ("%1", "%2"...).
std::set<std::string> placeholdersOf(const std::string &text) {
    std::set<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size();
         at = text.find('%', at + 1))
        if (text[at + 1] >= '1' && text[at + 1] <= '9')
            found.insert(text.substr(at, 2));
    return found;
}

// Every language of the machine has each of the display's words, with the same places for what is
// put in as the English ones (a text that lost its %2 would drop a window's caption).
TEST(TerminalDisplayTexts, EveryLanguageHasEveryTextWithItsPlaceholders) {
    using Field = std::string wpx::DisplayTexts::*;
    const Field fields[] = {&wpx::DisplayTexts::returnKey,     &wpx::DisplayTexts::closeKey,
                            &wpx::DisplayTexts::escapeKey,     &wpx::DisplayTexts::keyAction,
                            &wpx::DisplayTexts::typeAKey,      &wpx::DisplayTexts::elapsed,
                            &wpx::DisplayTexts::working,       &wpx::DisplayTexts::nothingToClose,
                            &wpx::DisplayTexts::cannotClose,   &wpx::DisplayTexts::ended,
                            &wpx::DisplayTexts::endedWithLogs, &wpx::DisplayTexts::noTerminal,
                            &wpx::DisplayTexts::closeWindow,   &wpx::DisplayTexts::link,
                            &wpx::DisplayTexts::click,         &wpx::DisplayTexts::edit,
                            &wpx::DisplayTexts::typeFolder,    &wpx::DisplayTexts::noSuchDrive,
                            &wpx::DisplayTexts::notAFullPath,  &wpx::DisplayTexts::forbiddenInName,
                            &wpx::DisplayTexts::dotName,       &wpx::DisplayTexts::emptyName,
                            &wpx::DisplayTexts::screenshot,    &wpx::DisplayTexts::webBrowser};
    const wpx::DisplayTexts &english = wpx::displayTexts(0x0409);
    std::set<std::string> seen;
    for (LANGID language : wpx::userTextLanguages()) {
        const wpx::DisplayTexts &texts = wpx::displayTexts(language);
        seen.insert(texts.typeAKey);
        for (size_t i = 0; i < std::size(fields); ++i) {
            EXPECT_FALSE((texts.*fields[i]).empty()) << std::hex << language << " field " << i;
            EXPECT_EQ(placeholdersOf(texts.*fields[i]), placeholdersOf(english.*fields[i]))
                << std::hex << language << ": " << texts.*fields[i];
        }
    }
    EXPECT_EQ(seen.size(), wpx::userTextLanguages().size()); // a row of its own for each language
    // A language of the same family speaks as its row; one the machine has no texts in, English.
    EXPECT_EQ(&wpx::displayTexts(0x0C07), &wpx::displayTexts(0x0407)); // de-AT
    EXPECT_EQ(&wpx::displayTexts(0x0419), &english);                   // ru-RU
    EXPECT_EQ(wpx::fillText(english.cannotClose, {"Esc", "Orvik %1 Setup"}),
              "(Esc: \"Orvik %1 Setup\" cannot be closed now)");
}

} // namespace
