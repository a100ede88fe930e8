// A program that shows one small page in the page dialog, for the tests of the page's screen on the
// terminal display: the test runs it on a pseudo-terminal of its own and uses the page as a person
// would. When the page's "done" event ends the dialog, the program prints the dialog's result and
// the event's parameters. With the argument "--first-read-fails" the page's first description fails;
// with "--no-close" the page turns its window's close command off; with "--focus" the page gives the
// keyboard focus to its last button when it has loaded; with "--exit-process" the program ends through
// ExitProcess instead of returning from main.
#include "html_ui/engine/Dialog.h"

#include "WinProcess.h"
#include "WinResource.h"
#include "WpxMachineControl.h"

#include <cstdio>
#include <string>

namespace {

// A line of prose with a link that opens a list, a check box, a text that the page's own script
// changes after a while, and a row of buttons. The page counts how often its body's rendered text
// is read: the control reads it once for every screen it builds. FIRST_READ_FAILS, NO_CLOSE and FOCUS
// are replaced by "true" or "false"; a page whose first read fails does not change by itself. Its
// "done" event names how the page's lines break.
const char *const kPage = R"HTML(<html><head><title>Screen fixture</title>
<style>button { display: inline-block; } #notes { display: none; }</style>
<script>
var reads = 0, firstReadFails = FIRST_READ_FAILS;
if (FOCUS) window.onload = function () { document.getElementById("go").focus(); };
if (NO_CLOSE) window.external.setWindowProp("closeButton", 0);
(function () {
    var own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "innerText");
    Object.defineProperty(HTMLElement.prototype, "innerText", {configurable: true, set: own.set,
        get: function () {
            if (this !== document.body) return own.get.call(this);
            if (reads++ === 0 && firstReadFails) throw new Error("not now");
            return own.get.call(this);
        }});
})();
function showNotes() { document.getElementById("notes").style.display = "block"; return false; }
if (!firstReadFails)
    setTimeout(function () { document.getElementById("state").textContent = "Ready after waiting"; }, 2000);
</script></head>
<body><p>Read the <a href="#" onclick="return showNotes()">release notes</a> first.</p>
<ul id="notes"><li>Fixed the thing</li></ul>
<p><input type="checkbox" id="agree"><label for="agree">I agree</label></p>
<p id="state">Waiting</p>
<div><button id="later">Remind Me Later</button><button id="go"
onclick="window.external.notify('done', reads, document.getElementById('agree').checked,
getComputedStyle(document.documentElement).lineBreak)">Uninstall &gt;</button></div>
</body></html>)HTML";

class FixtureDialog : public ui::Dialog {
public:
    using ui::Dialog::Dialog;
    void onEvent(const std::string &name, const ui::EventParams &params) override {
        if (name != "done") {
            ui::Dialog::onEvent(name, params);
            return;
        }
        for (const std::string &param : params)
            reported += " " + param;
        endDialog(4);
    }
    std::string reported;
};

} // namespace

int main(int argc, char **argv) {
    wpx::terminal::start();
    const std::string option = argc > 1 ? argv[1] : "";
    std::string page = kPage;
    for (const auto &[flag, on] :
         {std::pair<std::string, bool>{"FIRST_READ_FAILS", option == "--first-read-fails"},
          std::pair<std::string, bool>{"NO_CLOSE", option == "--no-close"},
          std::pair<std::string, bool>{"FOCUS", option == "--focus"}})
        page.replace(page.find(flag), flag.size(), on ? "true" : "false");
    wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("SCREEN_FIXTURE.HTML"), 1033,
                          page.data(), page.size());
    FixtureDialog dialog("screen_fixture.html", UiContext{"en", ""});
    const int result = dialog.showModal();
    std::printf("\ndialog ended: %d, done:%s\n", result, dialog.reported.c_str());
    std::fflush(stdout);
    if (option == "--exit-process")
        ExitProcess(0);
    return 0;
}
