// The five removal pages in the real engine, at the page window's size, in each of the pages'
// languages: texts and title, layout (paddings, masthead, buttons inside the window with long
// lists), focus, and the host calls that real clicks and keys give.
#include "BrowserPageTest.h"

#include "WinMenu.h"
#include "WinUi.h"

#include <chrono>
#include <thread>

using namespace browsertest;

namespace {

// Faults of the page as it shows now, found by script in the page (empty when none):
// - every element that the string file names has a text, and no bracket of a link pattern is left;
// - the main cell's text keeps off the window's left edge, the footer's buttons off its right edge;
// - the masthead row is about as high as its picture (57 px), so no band grows above the header bar;
// - every visible button is inside the window and is what a click at its centre hits;
// - the keyboard focus is on a visible button.
// The string file is read with the page's own XML document object, so a file that does not parse
// is a fault as well.
const char *const kPageFaults = R"JS((function () {
    var faults = [];
    var width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
    var page = document.location.pathname.replace(/^.*\//, "").replace(/\.html$/, "");
    var file = page + "_" + window.external.getLocale() + ".wxl";
    var strings = new ActiveXObject("Msxml2.DOMDocument");
    strings.async = false;
    if (!strings.load(file) || strings.parseError.errorCode !== 0)
        faults.push("string file " + file + " does not parse: " + strings.parseError.reason);
    var list = strings.getElementsByTagName("String");
    for (var i = 0; i < list.length; i++) {
        var id = list[i].getAttribute("Id"), element = document.getElementById(id);
        if (id === "title") {
            if (document.title !== list[i].textContent) faults.push("title " + document.title);
            continue;
        }
        if (!element) continue;
        var text = element.textContent.replace(/\s+/g, " ");
        if (text.replace(/ /g, "") === "") faults.push(id + " is empty");
        if (/[\[\]]/.test(text)) faults.push(id + " keeps a bracket: " + text);
    }
    var main = document.getElementById("main"), range = document.createRange();
    range.selectNodeContents(main);
    var textBox = range.getBoundingClientRect();
    if (textBox.width > 0 && textBox.left < 8) faults.push("main text at " + textBox.left + " px from the left edge");
    // The masthead is the skeleton's first row, whether the skeleton is a table or a column of blocks.
    var skeleton = document.getElementById("skeleton");
    var mastheadRow = (skeleton.rows ? skeleton.rows[0] : skeleton.firstElementChild).getBoundingClientRect();
    if (mastheadRow.height > 57 + 8) faults.push("masthead row " + mastheadRow.height + " px high");
    var buttons = document.getElementsByTagName("button"), rightmost = -1;
    for (var b = 0; b < buttons.length; b++) {
        var box = buttons[b].getBoundingClientRect();
        if (box.width === 0 || box.height === 0) continue;
        rightmost = Math.max(rightmost, box.right);
        var x = box.left + box.width / 2, y = box.top + box.height / 2;
        var hit = x >= 0 && y >= 0 && x < width && y < height ? document.elementFromPoint(x, y) : null;
        if (hit === null || !(hit === buttons[b] || buttons[b].contains(hit)))
            faults.push("button " + buttons[b].id + " not clickable at (" + x + ", " + y + ")");
    }
    if (rightmost > width - 8) faults.push("buttons end " + (width - rightmost) + " px from the right edge");
    var focused = document.activeElement;
    if (!focused || focused.tagName !== "BUTTON" || focused.getBoundingClientRect().width === 0)
        faults.push("focus on " + (focused ? focused.tagName + "#" + focused.id : "nothing"));
    return faults;
})())JS";

// What the page classes call when a page has loaded, with long lists where a page has one.
std::string fillScript(const std::string &page, int entries) {
    std::string script;
    for (int i = 0; i < entries; ++i) {
        const std::string name = "'Orvik 6 Update " + std::to_string(i + 10) + "'";
        if (page == "orvikscrub_versions.html")
            script += "addListItem('" + std::to_string(i) + "'," + name + ");";
        else if (page == "orvikscrub_drs.html")
            script += "addListItem(" + name + ");";
        else if (page == "orvikscrub_complete.html")
            script +=
                "addListItem('uninstalledList', " + name + ");addListItem('remainingList', " + name + ");";
    }
    if (page == "orvikscrub_versions.html" && entries > 0)
        script += "updateListItems('" + std::string(static_cast<size_t>(entries), '1') + "');";
    if (page == "orvikscrub_progress.html")
        script += "showProgressView(0);";
    return script;
}

class RemovalPagesTest : public BrowserPageTest, public testing::WithParamInterface<std::string> {
protected:
    std::vector<std::string> faultsOf(RecordingDialog &dialog) {
        std::vector<std::string> faults;
        for (const Json &fault : evaluate(dialog, kPageFaults))
            faults.push_back(fault.get<std::string>());
        return faults;
    }
};

TEST_P(RemovalPagesTest, EveryPageShowsItsTextsAndKeepsItsButtonsInTheWindow) {
    for (const std::string &page : kPages) {
        SCOPED_TRACE(page + " in " + GetParam());
        RecordingDialog dialog(page, inLanguage(GetParam()));
        dialog.show();
        for (int entries : {0, 20}) {
            if (entries > 0 && page != "orvikscrub_versions.html" && page != "orvikscrub_drs.html" &&
                page != "orvikscrub_complete.html")
                continue;
            VARIANT ignored;
            VariantInit(&ignored);
            const std::string fill = fillScript(page, entries);
            if (!fill.empty())
                dialog.browserWindow()->execScript(&ignored, fill);
            VariantClear(&ignored);
            EXPECT_EQ(faultsOf(dialog), std::vector<std::string>{}) << entries << " list entries";
        }
        EXPECT_EQ(texts(records("PageScriptError", page)), std::vector<std::string>{});
        // The title of the string file reaches the window.
        char16_t title[256] = {};
        GetWindowTextW(dialog.browserWindow()->getHwnd(), title, 256);
        EXPECT_EQ(Json(tstrings::wideToUtf8(title)), evaluate(dialog, "document.title"));
        EXPECT_NE(title[0], u'\0');
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RemovalPagesTest, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

// A page dialog that fills its page on every load, as the page classes do.
class FilledDialog : public RecordingDialog {
public:
    FilledDialog(const std::string &page, std::string fill) : RecordingDialog(page), fill(std::move(fill)) {}
    void onLoadComplete() override {
        if (!fill.empty()) {
            VARIANT ignored;
            VariantInit(&ignored);
            browserWindow()->execScript(&ignored, fill);
            VariantClear(&ignored);
        }
        RecordingDialog::onLoadComplete();
    }

private:
    std::string fill;
};

class PageActionsTest : public BrowserPageTest {
protected:
    // The notify calls that the page's own script made, in order.
    static std::vector<std::string> notifyCalls(const std::string &page) {
        std::vector<std::string> out;
        for (const std::string &text : texts(records("PageCall", page)))
            if (text.rfind("notify(", 0) == 0)
                out.push_back(text);
        return out;
    }
};

// Each row: the page, what the host calls on load, the user's actions (page lines), the notify calls
// that the page's script must make, and the events that reach the dialog in all.
TEST_F(PageActionsTest, ClicksAndKeysGiveExactlyThePagesHostCalls) {
    struct Case {
        const char *page;
        const char *fill;
        std::vector<std::string> actions;
        std::vector<std::string> calls;
        size_t events; // the events that reach the dialog
    };
    const std::vector<Case> cases = {
        {"orvikscrub.html", "", {"click laterBtnCtrl"}, {"notify(\"cancel\")"}, 1},
        {"orvikscrub.html", "", {"click uninstallBtnCtrl"}, {"notify(\"next\")"}, 1},
        {"orvikscrub.html", "", {"key return"}, {"notify(\"next\")"}, 1},
        {"orvikscrub.html",
         "",
         {"click #manageListLink a", "notify('next')"},
         {"notify(\"a\", \"manageListLink\")"},
         2},
        {"orvikscrub_versions.html",
         "addListItem('0','a');addListItem('1','b');addListItem('2','c');updateListItems('111');",
         {"tick 1 0", "click nextBtnCtrl"},
         {"notify(\"checkbox_clicked\", \"101\")", "notify(\"next\")"},
         2},
        {"orvikscrub_versions.html",
         "addListItem('0','a');addListItem('1','b');updateListItems('11');",
         {"click label[for='0']", "click backBtnCtrl"},
         {"notify(\"checkbox_clicked\", \"01\")", "notify(\"cancel\")"},
         2},
        {"orvikscrub_progress.html", "showProgressView(0);", {"key return"}, {"notify(\"next\")"}, 1},
        {"orvikscrub_progress.html",
         "showProgressView(0);",
         {"click #viewListLink a", "click nextBtnCtrl"},
         {"notify(\"a\", \"viewListLink\")", "notify(\"next\")"},
         2},
        {"orvikscrub_complete.html",
         "addListItem('uninstalledList', 'a');",
         {"click closeBtnCtrl"},
         {"notify(\"next\")"},
         1},
        {"orvikscrub_drs.html", "addListItem('a');", {"key return"}, {"notify(\"next\")"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.actions.front());
        FilledDialog dialog(c.page, c.fill);
        dialog.show();
        const size_t before = notifyCalls(c.page).size();
        std::vector<std::string> lines;
        for (const std::string &action : c.actions)
            lines.push_back(std::string("page ") + c.page + ": " + action);
        wpx::setUiScript(lines);
        // The page's events reach the dialog; a page that misses one is seen when the wait gives up.
        for (int look = 0; look < 600 && dialog.eventList().size() < c.events; ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dialog.hide();
        std::vector<std::string> calls = notifyCalls(c.page);
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(texts(records("PageActionFailed", c.page)), std::vector<std::string>{});
    }
}

TEST_F(PageActionsTest, ProgressPageGreysTheCloseCommandOnEveryLoad) {
    RecordingDialog dialog("orvikscrub_progress.html");
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        wpx::setUiScript({"page orvikscrub_progress.html " + std::to_string(load) + ": close",
                          "page orvikscrub_progress.html " + std::to_string(load) + ": notify('next')"});
        EXPECT_EQ(dialog.showModal(), 2);
        HMENU menu = GetSystemMenu(dialog.browserWindow()->getHwnd(), FALSE);
        EXPECT_FALSE(wpx::menuItemEnabled(menu, SC_CLOSE));
    }
    EXPECT_EQ(texts(records("PageActionRefused", "orvikscrub_progress.html")),
              (std::vector<std::string>{"close", "close"}));
    std::vector<std::string> greyings;
    for (const std::string &text : texts(records("PageCall", "orvikscrub_progress.html")))
        if (text.rfind("setWindowProp(\"closeButton\"", 0) == 0)
            greyings.push_back(text);
    EXPECT_EQ(greyings, (std::vector<std::string>{"setWindowProp(\"closeButton\", 0)",
                                                  "setWindowProp(\"closeButton\", 0)"}));
}

} // namespace
