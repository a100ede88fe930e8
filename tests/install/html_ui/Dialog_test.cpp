/*
 * Runs page dialogs on scripted page actions and checks how each one ends, what it logs and what
 * state its window is left in. A test queues its script first, because the actions start once the
 * page is loaded, then calls showModal and reads the window, the transcript and the log. The
 * result tells what ended the dialog: 1 for closed or cancelled, 2 for next, 3 for back. The
 * window is hidden and not destroyed at the end, so its handle can still be queried and the dialog
 * shown again. A few tests check page addresses and event parameters without showing anything.
 */
#include "HtmlUiTest.h"

#include "WinInet.h" // GetDesktopWindow
#include "WinMenu.h"
#include "WinSystem.h"
#include "WinTime.h"
#include "WinUi.h"
#include "html_ui/engine/BrowserWindow.h"

#include <future>
#include <stdexcept>

using htmltest::HtmlUiTest;
using htmltest::kPage;
using htmltest::RecordingDialog;

namespace {

// The buffer starts as zeros, so a failed call gives an empty title. Characters are narrowed one
// by one, which suits ASCII titles only.
std::string windowTitle(HWND hwnd) {
    char16_t buffer[256] = {};
    GetWindowTextW(hwnd, buffer, 256);
    return std::string(buffer, buffer + std::char_traits<char16_t>::length(buffer));
}

// Builds a script line for the test page, such as "page <name>: close". Lines meant for a later
// load carry its number after the name and are written out in the tests.
std::string pageLine(const std::string &action) {
    return std::string("page ") + kPage + ": " + action;
}

} // namespace

class DialogTest : public HtmlUiTest {};

TEST_F(DialogTest, PageEventsEndTheModalDialogWithTheirCodes) {
    struct Case {
        const char *action;
        int result;
    };
    // "close" is the window's close command and not a call from the page, yet it gives the same
    // result as the cancel event.
    const Case cases[] = {{"notify(\"next\")", 2},
                          {"notify('cancel')", 1},
                          {"close", 1},
                          {"notify(\"back\")", 3},
                          {"notify(\"own\")", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        script({pageLine(c.action)});
        RecordingDialog dialog(kPage);
        // The owner is a thread of its own; the page lives on the UI thread.
        std::future<int> result = std::async(std::launch::async, [&] { return dialog.showModal(); });
        EXPECT_EQ(result.get(), c.result);
        EXPECT_FALSE(IsWindowVisible(dialog.browserWindow()->getHwnd()));
        EXPECT_EQ(dialog.loadCount(), 1);
    }
    const auto pages = records("Page");
    // The transcript keeps the records of all five runs, so five pages mean that each case loaded
    // its page once.
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].caption, kPage);
    EXPECT_EQ(pages[0].text, getUiContext().getPageUrl(kPage));
    EXPECT_EQ(records("PageAction").size(), 5u);
}

TEST_F(DialogTest, PageLinkOpensNothingButAWebAddressAndTheDialogKeepsWaiting) {
    // "a" with a parameter that is no web address is refused by the browser launcher; the dialog
    // stays until the next event.
    script({pageLine("notify(\"a\", \"manageListLink\")"), pageLine("notify(\"next\")")});
    RecordingDialog dialog(kPage);
    EXPECT_EQ(dialog.showModal(), 2);
    // The link event does reach the dialog; it just neither ends it nor stops the next action.
    EXPECT_EQ(dialog.eventList(), (std::vector<std::string>{"a|manageListLink", "next"}));
}

TEST_F(DialogTest, MissingParameterOfAPageEventIsLoggedAndChangesNothing) {
    // The two faulty calls fail at different places: notify("a") is delivered and fails when its
    // missing parameter is read, while notify() has no event name and is turned down by
    // window.external itself. The last line is needed to end the dialog.
    script({pageLine("notify(\"a\")"), pageLine("notify()"), pageLine("notify(\"next\")")});
    RecordingDialog dialog(kPage);
    EXPECT_EQ(dialog.showModal(), 2);
    const std::string log = logText();
    EXPECT_NE(log.find("no parameter at the given position"), std::string::npos);
    EXPECT_NE(log.find("external.notify: no parameters specified"), std::string::npos);
}

TEST_F(DialogTest, SecondShowOfALoadedPageShowsAtOnceAndReloads) {
    // The "2" ties the second line to the page's second load in the same window. Without it there
    // would be nothing to end the second show, and the different result, 3, proves that the first
    // one was not reused.
    script({pageLine("notify(\"next\")"), std::string("page ") + kPage + " 2: notify(\"back\")"});
    RecordingDialog dialog(kPage);
    EXPECT_EQ(dialog.showModal(), 2);
    EXPECT_EQ(dialog.showModal(), 3);
    EXPECT_TRUE(dialog.waitForLoads(2));
    const auto pages = records("Page");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].type, 2u); // the page's second load in its window
}

TEST_F(DialogTest, WindowPropertiesFromThePage) {
    // "TITLE" is accepted in capitals although the log spells it Title. The size call lacks its
    // height and "colour" is unknown: both are logged and skipped, and the script carries on.
    script({pageLine("setWindowProp(\"TITLE\", \"Orvik Setup - Progress\")"),
            pageLine("setWindowProp(\"size\", 300)"), pageLine("setWindowProp(\"closeButton\", 0)"),
            pageLine("setWindowProp(\"colour\", \"red\")"), pageLine("close"), pageLine("notify(\"next\")")});
    RecordingDialog dialog(kPage);
    EXPECT_EQ(dialog.showModal(), 2);
    // The window stays the same over both shows, so this handle also serves the check after the
    // second one.
    HWND hwnd = dialog.browserWindow()->getHwnd();
    EXPECT_EQ(windowTitle(hwnd), "Orvik Setup - Progress");
    EXPECT_FALSE(wpx::menuItemEnabled(GetSystemMenu(hwnd, FALSE), SC_CLOSE));
    // The greyed close command is not offered: the scripted close is refused and the page goes on.
    EXPECT_EQ(records("PageAction").size(), 6u);
    const auto refused = records("PageActionRefused");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, "close");
    const std::string log = logText();
    EXPECT_NE(log.find("setWindowProp(Title): Orvik Setup - Progress"), std::string::npos);
    EXPECT_NE(log.find("setWindowProp(Size): requires 2 params"), std::string::npos);
    EXPECT_NE(log.find("setWindowProp(closeButton): 0"), std::string::npos);
    EXPECT_NE(log.find("setWindowProp: unexpected prop: 'colour'"), std::string::npos);

    // The close command stays grey on the next show.
    script({std::string("page ") + kPage + " 2: notify(\"next\")"});
    EXPECT_EQ(dialog.showModal(), 2);
    EXPECT_FALSE(wpx::menuItemEnabled(GetSystemMenu(hwnd, FALSE), SC_CLOSE));
}

TEST_F(DialogTest, SizeAndCentringOfThePageWindow) {
    // A size may carry the unit "px" or be a bare number; both texts give pixels of the whole
    // window, frame included.
    script({pageLine("setWindowProp(\"size\", \"400px\", \"300\")"), pageLine("notify(\"next\")")});
    RecordingDialog dialog(kPage);
    EXPECT_EQ(dialog.showModal(), 2);
    RECT rect = {};
    ASSERT_TRUE(GetWindowRect(dialog.browserWindow()->getHwnd(), &rect));
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 300);
}

TEST_F(DialogTest, FirstLoadCentresTheWindowOverTheDesktop) {
    script({pageLine("notify(\"next\")")});
    RecordingDialog dialog(kPage);
    EXPECT_EQ(dialog.showModal(), 2);
    RECT window = {}, desktop = {};
    ASSERT_TRUE(GetWindowRect(dialog.browserWindow()->getHwnd(), &window));
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    // Half of the free space goes to the left: a window 400 wide on a desktop 1024 wide starts at
    // (1024 - 400) / 2 = 312. The right edge needs no check of its own, and the formula relies on
    // the desktop starting at 0,0.
    EXPECT_EQ(window.left, (desktop.right - desktop.left - (window.right - window.left)) / 2);
    EXPECT_EQ(window.top, (desktop.bottom - desktop.top - (window.bottom - window.top)) / 2);
}

TEST_F(DialogTest, PageThatCannotBeLoadedEndsTheDialogAsClosed) {
    RecordingDialog dialog("no_such_page.html");
    // With no page there can be no page event, so the failed load itself has to end the modal
    // wait; otherwise this call would never return.
    EXPECT_EQ(dialog.showModal(), 1);
    EXPECT_EQ(dialog.loadCount(), 0);
    EXPECT_FALSE(IsWindowVisible(dialog.browserWindow()->getHwnd()));
    const auto errors = records("PageError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].caption, "no_such_page.html");
    EXPECT_NE(logText().find("DISPID_NAVIGATEERROR: "), std::string::npos);
    // A modeless show of the same page returns too, with the window hidden.
    dialog.show();
    EXPECT_FALSE(IsWindowVisible(dialog.browserWindow()->getHwnd()));
}

TEST_F(DialogTest, PageOfAnotherModuleIsNotLoaded) {
    // The page name is a valid one, but the base address names another program, so the load must
    // fail just as for a missing page.
    UiContext context{"en", "res://C:%5CWindows%5Cother.exe/"};
    RecordingDialog dialog(kPage, context);
    EXPECT_EQ(dialog.getUrl(), std::string("res://C:%5CWindows%5Cother.exe/") + kPage);
    EXPECT_EQ(dialog.showModal(), 1);
    EXPECT_EQ(records("PageError").size(), 1u);
}

TEST_F(DialogTest, PageAddressIsTheProgramsResourceAddress) {
    const std::string base = ui::makeResourceBaseUrl();
    char path[260] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string expected = "res://" + std::string(path, length) + "/";
    // Each replacement holds neither a backslash nor a space, so the search can go on from the
    // same position: "C:\a b" becomes "C:%5Ca%20b". Only these two characters are handled, so the
    // test expects a program path without "%", "#" or "?".
    for (size_t at = 0; (at = expected.find_first_of("\\ ", at)) != std::string::npos;)
        expected.replace(at, 1, expected[at] == ' ' ? "%20" : "%5C");
    EXPECT_EQ(base, expected);
    EXPECT_EQ(UiContext{}.getPageUrl("orvikscrub.html"), base + "orvikscrub.html");
    EXPECT_EQ((UiContext{"en", "res://x.exe/"}).getPageUrl("a.html"), "res://x.exe/a.html");
}

// Characters that end or reshape an address path ("%" starts an escape, "#" a fragment, "?" a
// query) are escaped too, "%" before the others so their escapes are not escaped again.
TEST(ResourceBaseUrlTest, ProgramPathIsEscapedForTheAddress) {
    struct Case {
        const char *path;
        const char *url;
    };
    // The fifth path contains text that already looks escaped: its "%20" becomes "%2520" and the
    // real space after it "%20", so decoding the address gives back exactly the original path.
    const Case cases[] = {
        {"C:\\Program Files\\x\\setup.exe", "res://C:%5CProgram%20Files%5Cx%5Csetup.exe/"},
        {"C:\\a#b\\setup.exe", "res://C:%5Ca%23b%5Csetup.exe/"},
        {"C:\\what?\\setup.exe", "res://C:%5Cwhat%3F%5Csetup.exe/"},
        {"C:\\100%\\setup.exe", "res://C:%5C100%25%5Csetup.exe/"},
        {"C:\\%20 #?%5C\\s.exe", "res://C:%5C%2520%20%23%3F%255C%5Cs.exe/"},
        {"C:\\Orvik\\setup.exe", "res://C:%5COrvik%5Csetup.exe/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ui::resourceBaseUrlOf(c.path), c.url) << c.path;
}

TEST(EventParamsTest, MissingPositionThrows) {
    // One parameter makes 0 the only valid position, so 1 is the first one past the end. The
    // message is the one that the log shows for a page event with too few parameters.
    ui::EventParams params{"first"};
    EXPECT_EQ(params.at(0), "first");
    try {
        params.at(1);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "no parameter at the given position");
    }
}

TEST_F(DialogTest, CloseFromAnotherThreadReachesTheHandler) {
    RecordingDialog dialog(kPage);
    // Declared after the dialog and so destroyed before it: the future of std::async waits for its
    // thread, which keeps the dialog alive until showModal has returned.
    std::future<int> result = std::async(std::launch::async, [&] { return dialog.showModal(); });
    ASSERT_TRUE(dialog.waitForLoads(1));
    // The page has no scripted action: the dialog waits until its window is closed from here, a
    // thread that is neither the owner's nor the UI thread.
    while (!IsWindowVisible(dialog.browserWindow()->getHwnd()))
        Sleep(5);
    dialog.browserWindow()->close();
    // The close arrives as result 1, the same as when the page's user closes the window.
    EXPECT_EQ(result.get(), 1);
    EXPECT_TRUE(IsWindow(dialog.browserWindow()->getHwnd())); // closing leaves the window to the dialog
    EXPECT_NE(logText().find("Dialog::onClose())"), std::string::npos);
}
