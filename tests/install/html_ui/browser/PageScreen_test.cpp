// A page on the terminal display as a person at a pseudo-terminal meets it: the page's rendered text
// with its links marked and its buttons apart, its elements as choices, a screen that follows what
// the page does, and a waiting page that the control leaves alone while it does not change.
#include "TerminalSession.h"
#include "TestMachine.h"

#include <regex>
#include <string>

namespace {

using e2e::TerminalSession;

class PageScreenTest : public wpxtest::MachineTest {
protected:
    // The fixture program, showing its page on the terminal display of this test's machine.
    std::unique_ptr<TerminalSession> showFixturePage(const std::vector<std::string> &arguments = {}) {
        auto session = std::make_unique<TerminalSession>(
            PAGE_SCREEN_FIXTURE_PATH, arguments,
            std::map<std::string, std::string>{{"WPX_MACHINE", machine().dir()},
                                               {"WPX_DISPLAY", "terminal"}});
        EXPECT_TRUE(session->started());
        return session;
    }
};

// The last screen the session showed, from its caption on.
std::string lastScreen(const TerminalSession &session) {
    const size_t at = session.output().rfind("\n== ");
    return at == std::string::npos ? std::string() : session.output().substr(at);
}

// Waits for a screen that shows the text and its prompt.
::testing::AssertionResult awaitScreenWith(TerminalSession &session, const std::string &text) {
    if (session.waitFor(text) && session.waitFor("> "))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no screen with \"" << text << "\":\n" << session.output();
}

TEST_F(PageScreenTest, ShowsLinksMarkedAndButtonsApartAndFollowsThePersonsActions) {
    std::unique_ptr<TerminalSession> session = showFixturePage();
    ASSERT_TRUE(session->awaitScreen("Screen fixture")) << session->output();
    const std::string first = lastScreen(*session);
    for (const char *shown : {"   Read the _release notes_ first.", "   [Remind Me Later] [Uninstall >]",
                              "] link: release notes", "] [ ] I agree", "] Remind Me Later", "] Uninstall >"})
        EXPECT_NE(first.find(shown), std::string::npos) << "\"" << shown << "\" missing:\n" << first;
    EXPECT_EQ(first.find("Fixed the thing"), std::string::npos) << first;

    // The list the link opens, and the box ticked, show on the screens that follow.
    ASSERT_TRUE(session->choose("link: release notes")) << first;
    ASSERT_TRUE(awaitScreenWith(*session, "   Fixed the thing"));
    ASSERT_TRUE(session->choose("[ ] I agree")) << lastScreen(*session);
    ASSERT_TRUE(awaitScreenWith(*session, "] [x] I agree"));
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    EXPECT_TRUE(session->waitFor("dialog ended: 4, done:")) << session->output();
    EXPECT_TRUE(session->waitFor(" True auto\r\n")) << session->output(); // the box ticked in the page
    EXPECT_EQ(session->finish(), 0) << session->output();
}

TEST_F(PageScreenTest, AWaitingPageIsDescribedAgainOnlyWhenItChanges) {
    std::unique_ptr<TerminalSession> session = showFixturePage();
    ASSERT_TRUE(session->awaitScreen("Screen fixture")) << session->output();
    // The page's own script changes its text after a while; the person sees the change.
    ASSERT_TRUE(awaitScreenWith(*session, "   Ready after waiting"));
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    ASSERT_TRUE(session->waitFor("dialog ended: 4, done:") && session->waitFor("\r\n")) << session->output();
    const std::regex ended(R"(dialog ended: 4, done: (\d+) False auto)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(session->output(), found, ended)) << session->output();
    // Over the many looks of the wait, the page was read for its first screen and for its change.
    EXPECT_LE(std::stoi(found[1]), 2) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
}

// A description that fails (here the page's script throws) is not kept: the next look describes
// the page again and the person gets its screen.
TEST_F(PageScreenTest, ADescriptionThatFailsIsMadeAgainAtTheNextLook) {
    std::unique_ptr<TerminalSession> session = showFixturePage({"--first-read-fails"});
    ASSERT_TRUE(session->awaitScreen("Screen fixture")) << session->output();
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    EXPECT_TRUE(session->waitFor("dialog ended: 4, done:")) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
}

// Ctrl-C on a page whose window has no close command now: the person is told at once, the page
// stays and goes on working.
TEST_F(PageScreenTest, CtrlCOnAPageWithoutItsCloseCommandIsRefusedAndThePageStays) {
    std::unique_ptr<TerminalSession> session = showFixturePage({"--no-close"});
    ASSERT_TRUE(session->awaitScreen("Screen fixture")) << session->output();
    EXPECT_EQ(lastScreen(*session).find("Ctrl-C:"), std::string::npos) << lastScreen(*session);
    session->pressCtrlC();
    ASSERT_TRUE(session->waitFor("(Ctrl-C: \"Screen fixture\" cannot be closed now)")) << session->output();
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    EXPECT_TRUE(session->waitFor("dialog ended: 4, done:")) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
}

// Return presses the element with the keyboard focus, and the screen names it: the page's last
// button here. Once the focus is on the box the person ticked, Return presses nothing there and is not
// offered; a Return then names nothing. Escape is the page's own Escape key: this page does nothing
// on it and stays.
TEST_F(PageScreenTest, ReturnNamesTheFocusedElementAndIsOfferedOnlyWhereItPressesOne) {
    std::unique_ptr<TerminalSession> session = showFixturePage({"--focus"});
    ASSERT_TRUE(awaitScreenWith(*session, "  Return: Uninstall >   Ctrl-C: close the window\r\n> "));
    ASSERT_TRUE(session->choose("[ ] I agree")) << lastScreen(*session);
    ASSERT_TRUE(awaitScreenWith(*session, "] [x] I agree"));
    EXPECT_EQ(lastScreen(*session).find("Return:"), std::string::npos) << lastScreen(*session);
    session->type("");
    ASSERT_TRUE(session->waitFor("\r\n  (type one of the keys in brackets)\r\n> ")) << session->output();
    session->press("\x1b");
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    ASSERT_TRUE(session->waitFor("dialog ended: 4, done:") && session->waitFor("\r\n")) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
    std::vector<std::string> played;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "PageAction")
            played.push_back(record.text);
    EXPECT_EQ(played, (std::vector<std::string>{"tick agree 1", "key escape", "click go"}));
}

// Return on the page with its focus on the last button: that button, pressed.
TEST_F(PageScreenTest, ReturnPressesTheFocusedButton) {
    std::unique_ptr<TerminalSession> session = showFixturePage({"--focus"});
    ASSERT_TRUE(awaitScreenWith(*session, "  Return: Uninstall >"));
    session->type("");
    EXPECT_TRUE(session->waitFor("dialog ended: 4, done:")) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
}

// A page without the focus on anything Return presses offers no Return.
TEST_F(PageScreenTest, APageWithoutAFocusedButtonOffersNoReturn) {
    std::unique_ptr<TerminalSession> session = showFixturePage();
    ASSERT_TRUE(session->awaitScreen("Screen fixture")) << session->output();
    EXPECT_EQ(lastScreen(*session).find("Return:"), std::string::npos) << lastScreen(*session);
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    EXPECT_TRUE(session->waitFor("dialog ended: 4, done:")) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
}

// On a Japanese machine the control asks the engine for strict line breaking; on an English one the
// page's own breaking stays.
TEST_F(PageScreenTest, TheLinesOfAJapanesePageBreakStrictly) {
    machine().reprofile({{"UILanguages", "ja-JP"}});
    std::unique_ptr<TerminalSession> session = showFixturePage();
    ASSERT_TRUE(session->awaitScreen("Screen fixture")) << session->output();
    ASSERT_TRUE(session->choose("Uninstall >")) << lastScreen(*session);
    EXPECT_TRUE(session->waitFor(" False strict\r\n")) << session->output();
    EXPECT_EQ(session->finish(), 0) << session->output();
}

} // namespace
