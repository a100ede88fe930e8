// The web-browser control on the real engine: the page's own host calls, the host's calls into the
// page, the control's events, page actions, screenshots, and the engine's end.
#include "BrowserPageTest.h"

#include "WinUi.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace browsertest;

namespace {

// Records, script lines and screenshot names carry this lower-case form, while the resource is
// registered under the same name in capitals.
const char *const kScriptPage = "engine_script_test.html";

// Every test's set-up calls this, but the initialiser of the static flag runs once per process, so
// later calls register nothing.
void registerScriptPage() {
    static const bool registered = [] {
        // The head script runs during the load, before any user action. The last script fails on
        // purpose, after the button and the box exist, so each load gives one script error and
        // leaves both usable. The string is static, so the bytes handed to the registration stay
        // valid until the process ends.
        const std::string page = R"HTML(<html><head><title>Script test</title><script>
window.external.setWindowProp("title", "from page " + window.external.getLocale());
</script></head><body><button id="own" onclick="window.external.notify('own', 1, true)">own</button>
<input type="checkbox" id="box" onclick="window.external.notify('box', this.checked)">
<script>undefinedFunction();</script></body></html>)HTML";
        wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("ENGINE_SCRIPT_TEST.HTML"),
                              1033, page.data(), page.size());
        return true;
    }();
    (void)registered;
}

// The title as UTF-8, cut to 255 UTF-16 units because the buffer also holds the terminator. The
// zeroed buffer gives an empty string when no title can be read.
std::string windowTitle(HWND hwnd) {
    char16_t buffer[256] = {};
    GetWindowTextW(hwnd, buffer, 256);
    return tstrings::wideToUtf8(buffer);
}

class PageEngineTest : public BrowserPageTest {
protected:
    void SetUp() override {
        BrowserPageTest::SetUp();
        registerScriptPage();
    }
};

TEST_F(PageEngineTest, PageScriptCallsTheHostAndUserActionsReachThePage) {
    RecordingDialog dialog(kScriptPage);
    wpx::setUiScript({std::string("page ") + kScriptPage + ": tick box",
                      std::string("page ") + kScriptPage + ": click own"});
    EXPECT_EQ(dialog.showModal(), 4);
    // The argument is evaluated first, so getLocale() comes before setWindowProp, and its "en"
    // ends up in the title. Both come from the load and so precede the two clicks.
    EXPECT_EQ(texts(records("PageCall", kScriptPage)),
              (std::vector<std::string>{"getLocale()", "setWindowProp(\"title\", \"from page en\")",
                                        "notify(\"box\", true)", "notify(\"own\", 1, true)"}));
    // The page's true is recorded as "true" in the call but reaches the dialog as the text "True".
    EXPECT_EQ(dialog.eventList(), (std::vector<std::string>{"box|True", "own|1|True"}));
    // The title set by the script must win over the document's own "Script test".
    EXPECT_EQ(windowTitle(dialog.browserWindow()->getHwnd()), "from page en");
    const std::vector<wpx::UiRecord> errors = records("PageScriptError", kScriptPage);
    // An assertion that stops the test, because the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("undefinedFunction"), std::string::npos) << errors[0].text;
}

TEST_F(PageEngineTest, HostScriptRunsInThePageAndItsFailureReachesTheCaller) {
    RecordingDialog dialog(kScriptPage);
    dialog.show();
    EXPECT_EQ(evaluate(dialog, "document.getElementById('own').textContent + (6 * 7)"), Json("own42"));
    VARIANT result;
    VariantInit(&result);
    EXPECT_THROW(dialog.browserWindow()->execScript(&result, "throw new Error('from the host')"),
                 std::runtime_error);
    // The page's address is the host's resource address.
    const std::vector<wpx::UiRecord> pages = records("Page", kScriptPage);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text.rfind("res://", 0), 0u) << pages[0].text;
}

TEST_F(PageEngineTest, ElementActionsThatCannotBePlayedAreReported) {
    RecordingDialog dialog(kScriptPage);
    const std::string prefix = std::string("page ") + kScriptPage + ": ";
    // The first three lines must fail without stopping the script: no element is called "nothing",
    // the button has no span child, and F99 is not a key. The fourth still runs and lets showModal
    // return 4.
    wpx::setUiScript({prefix + "click nothing", prefix + "click #own > span", prefix + "key F99",
                      prefix + "notify('own')"});
    EXPECT_EQ(dialog.showModal(), 4);
    std::vector<std::pair<std::string, int>> failed;
    for (const wpx::UiRecord &record : records("PageActionFailed", kScriptPage))
        failed.emplace_back(record.text, record.answer);
    // 0x80070490 is the HRESULT form of ERROR_NOT_FOUND; as an int it is negative, hence the
    // casts.
    EXPECT_EQ(failed,
              (std::vector<std::pair<std::string, int>>{{"click nothing", static_cast<int>(0x80070490)},
                                                        {"click #own > span", static_cast<int>(0x80070490)},
                                                        {"key F99", static_cast<int>(E_INVALIDARG)}}));
}

TEST_F(PageEngineTest, EachLoadLeavesAScreenshotInTheStateFolder) {
    RecordingDialog dialog(kScriptPage);
    dialog.show();
    dialog.hide();
    // Loads again; the page's actions are played once its load is complete, screenshot included.
    wpx::setUiScript({std::string("page ") + kScriptPage + " 2: notify('own')"});
    // The show above was load 1, so the line marked 2 waits for this one.
    EXPECT_EQ(dialog.showModal(), 4);
    for (const char *name : {"/state/screenshots/0001-engine_script_test.html.png",
                             "/state/screenshots/0002-engine_script_test.html.png"}) {
        // A PNG file starts with the byte 0x89 and the letters PNG.
        const std::string png = wpxtest::readHostFile(machine().dir() + name);
        EXPECT_EQ(png.substr(0, 4), "\x89PNG") << name;
    }
}

// One engine serves the controls of the process, each with a page of its own; it stays for the next
// control when one goes.
TEST_F(PageEngineTest, ControlsShareOneEngineWithAPageEach) {
    {
        RecordingDialog first(kScriptPage);
        RecordingDialog second(kScriptPage);
        first.show();
        second.show();
        // The assignment yields "first" and renames the button in this page only. Were the page
        // shared, the second control would find that id and answer false.
        EXPECT_EQ(evaluate(first, "document.getElementById('own').id = 'first'"), Json("first"));
        EXPECT_EQ(evaluate(second, "document.getElementById('first') === null"), Json(true));
    }
    // Both dialogs are gone here, yet the engine must still be running.
    EXPECT_FALSE(engineProcesses().empty());
    RecordingDialog third(kScriptPage);
    third.show();
    EXPECT_EQ(evaluate(third, "6 * 7"), Json(42));
    // Counts the folders under the engine's state; a single one after three controls means the
    // third started no engine of its own.
    size_t engines = 0;
    for (const auto &entry : std::filesystem::directory_iterator(machine().dir() + "/state/engine"))
        engines += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(engines, 1u);
}

TEST_F(PageEngineTest, ControlThatCannotStartItsEngineFailsAndSaysWhy) {
    machine().reprofile({{"BrowserEngine", "/nonexistent/chromium"}});
    RecordingDialog dialog(kScriptPage);
    testing::internal::CaptureStderr();
    // This check lets the test go on when it fails, so the captured stderr is always taken back
    // below.
    EXPECT_THROW(dialog.show(), std::runtime_error);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the web-browser control cannot be made: the browser engine /nonexistent/chromium is "
                        "not installed"),
              std::string::npos)
        << said;
}

} // namespace
