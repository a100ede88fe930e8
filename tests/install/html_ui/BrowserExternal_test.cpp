/*
 * Checks the object a page knows as window.external, first by calling its IDispatch directly and
 * then through scripted page actions. The direct tests take the object from a control without a
 * page handler, look up method ids by name and pass Invoke hand-built arguments, stored last one
 * first as automation requires. The page tests queue their script lines before showing a dialog or
 * window, and afterwards compare the recorded events with the transcript and the log. The
 * remaining tests send script the other way, from the host into the page, which works only once a
 * document is loaded.
 */
#include "HtmlUiTest.h"

#include "html_ui/engine/BrowserControl.h"
#include "html_ui/engine/BrowserWindow.h"

#include <future>

using htmltest::HtmlUiTest;
using htmltest::kPage;
using htmltest::RecordingDialog;

namespace {

// The window.external of a control that has no page handler.
class ExternalTest : public HtmlUiTest {
protected:
    void SetUp() override {
        HtmlUiTest::SetUp();
        control = new ui::BrowserControl();
        ASSERT_EQ(control->GetExternal(&external), S_OK);
    }
    void TearDown() override {
        // The fixture holds one reference to each object, and both go before the base class takes
        // down what they ran on.
        external->Release();
        control->Release();
        HtmlUiTest::TearDown();
    }

    // GetIDsOfNames takes pointers to writable text, so the literal is copied into a string first.
    // The id is handed back on failure too, because the tests check what an unknown name leaves in
    // it.
    HRESULT idOf(const char16_t *name, DISPID &id) {
        std::u16string text = name;
        LPOLESTR names[] = {text.data()};
        return external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }

    ui::BrowserControl *control = nullptr;
    IDispatch *external = nullptr;
};

// The variant owns the string allocated here, so the caller has to pass it to VariantClear once
// the call is done.
VARIANT text(const char16_t *value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(value);
    return v;
}

} // namespace

TEST_F(ExternalTest, MethodIdsByExactName) {
    // An expected id of -1 (DISPID_UNKNOWN) also stands for a failing lookup. "Notify" differs
    // from a known name only in case and "notif" is a mere prefix of it, so neither may match.
    const std::pair<const char16_t *, DISPID> names[] = {{u"getLocale", 1}, {u"notify", 2},
                                                         {u"log", 3},       {u"setWindowProp", 4},
                                                         {u"Notify", -1},   {u"notif", -1}};
    for (const auto &[name, expected] : names) {
        // Starts at 0, a value no row expects, so a lookup that leaves the id untouched is
        // noticed.
        DISPID id = 0;
        EXPECT_EQ(idOf(name, id), expected > 0 ? S_OK : DISP_E_UNKNOWNNAME);
        EXPECT_EQ(id, expected);
    }
    // Known names keep their ids beside an unknown one.
    std::u16string a = u"log", b = u"close";
    LPOLESTR both[] = {a.data(), b.data()};
    DISPID ids[2] = {};
    EXPECT_EQ(external->GetIDsOfNames(IID_NULL, both, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], -1);
}

TEST_F(ExternalTest, CallsThatAreRefused) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Id 1 exists, but it is a method: asking for it as a property is refused with a different
    // code than an id that does not exist.
    EXPECT_EQ(external->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              E_FAIL);
    // The known ids run from 1 to 4, so 5 and 0 test both sides of that range.
    EXPECT_EQ(external->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(external->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    VARIANT argument = text(u"next");
    DISPID named = 0;
    // One argument, and that one named: the count of named arguments alone makes the call invalid,
    // although notify and its text would be fine.
    DISPPARAMS withName = {&argument, &named, 1, 1};
    EXPECT_EQ(external->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    // A null argument has no text: its position (last argument first) comes back.
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_NULL;
    // In script this is notify("next", null): the first argument sits at index 1 and the null at
    // index 0.
    arguments[1] = text(u"next");
    DISPPARAMS withNull = {arguments, nullptr, 2, 0};
    // Preset to a value that is no valid position, so the 0 expected below must have been written
    // by Invoke.
    UINT wrong = 99;
    EXPECT_EQ(external->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &withNull, nullptr, nullptr, &wrong),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(wrong, 0u);
    VariantClear(&arguments[1]);
    VariantClear(&argument);
}

TEST_F(ExternalTest, LocaleWithoutAHandlerIsEnglishAndCallsWithoutOneDoNothing) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(external->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(wpx::bstrText(result.bstrVal), u"en");
    VariantClear(&result);
    // The result was cleared just before, so VT_EMPTY shows that notify returns no value. With a
    // handler, a notify without arguments is logged as an error; without a handler not even that
    // line appears.
    EXPECT_EQ(external->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(logText().find("external.notify"), std::string::npos);
}

TEST_F(ExternalTest, LogJoinsItsArgumentsAsText) {
    VARIANT arguments[4];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_BOOL; // true
    arguments[0].boolVal = VARIANT_TRUE;
    VariantInit(&arguments[1]);
    arguments[1].vt = VT_R8;
    arguments[1].dblVal = 1.5;
    VariantInit(&arguments[2]);
    arguments[2].vt = VT_I4;
    arguments[2].lVal = 1;
    arguments[3] = text(u"a\u00e9");
    DISPPARAMS params = {arguments, nullptr, 4, 0};
    EXPECT_EQ(external->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // The literal is split because a hex escape takes in every hex digit that follows: the digits
    // of "11.5" would otherwise become part of \xa9.
    EXPECT_NE(logText().find("a\xc3\xa9"
                             "11.5True"),
              std::string::npos);
    VariantClear(&arguments[3]);
}

TEST_F(ExternalTest, BrokenTextFromThePageIsLoggedNotPassedOn) {
    // 0xD800 is the first half of a surrogate pair and "x" cannot be its second half, so the text
    // has no valid UTF-8 form. The call still returns S_OK to the page, and only the log names the
    // place of the failure.
    const char16_t lone[] = {0xD800, u'x', 0};
    VARIANT argument = text(lone);
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    EXPECT_EQ(external->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_NE(logText().find("ui::BrowserControl::BrowserExternal::Invoke"), std::string::npos);
    VariantClear(&argument);
}

class PageScriptTest : public HtmlUiTest {};

TEST_F(PageScriptTest, ScriptedPageCallsReachTheHandlerInScriptOrder) {
    // Five lines, of which two fail and one only asks for the locale, so two events reach the
    // dialog. Undefined arrives as an empty text, hence the trailing "|" in the first event, while
    // null is a type mismatch and stops its call. A failed line does not keep the later ones from
    // running.
    script({std::string("page ") + kPage + ": notify(\"a\", 'manageListLink', 7, true, undefined)",
            std::string("page ") + kPage + ": notify(\"checkbox_clicked\", null)",
            std::string("page ") + kPage + ": getLocale()",
            std::string("page ") + kPage + ": notify(\"next\"" /* unreadable: no closing parenthesis */,
            std::string("page ") + kPage + ": notify(\"next\")"});
    RecordingDialog dialog(kPage, UiContext{"pt_BR", ""});
    EXPECT_EQ(dialog.showModal(), 2);
    EXPECT_EQ(dialog.eventList(), (std::vector<std::string>{"a|manageListLink|7|True|", "next"}));
    // Each line is recorded as an action, the failed ones too; those have a second record carrying
    // the error code.
    EXPECT_EQ(records("PageAction").size(), 5u);
    const auto failed = records("PageActionFailed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].text, "notify(\"checkbox_clicked\", null)");
    EXPECT_EQ(failed[0].answer, static_cast<int>(DISP_E_TYPEMISMATCH));
    EXPECT_EQ(failed[1].text, "notify(\"next\"");
    EXPECT_EQ(failed[1].answer, static_cast<int>(E_INVALIDARG));
}

TEST_F(PageScriptTest, HostScriptRunsInThePageFromAnyThread) {
    script({std::string("page ") + kPage + ": notify(\"next\")"});
    RecordingDialog dialog(kPage);
    VARIANT result;
    VariantInit(&result);
    // Before any page there is no document to run script in.
    EXPECT_THROW(dialog.browserWindow()->execScript(&result, "x()"), std::logic_error);
    EXPECT_EQ(dialog.showModal(), 2);
    // The dialog has ended, but its window still holds the loaded page, so script can still be run
    // in it.
    dialog.browserWindow()->execScript(&result, "setStatus('Orvik 8 Update 25','2','3')");
    EXPECT_EQ(result.vt, VT_EMPTY);
    const auto scripts = records("PageScript");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].caption, kPage);
    EXPECT_EQ(scripts[0].text, "setStatus('Orvik 8 Update 25','2','3')");
}

TEST_F(PageScriptTest, LinkNavigationsAreDroppedAndThePageStays) {
    // Counts finished loads under the mutex of cond, so the test can wait for a load that
    // completes on another thread.
    class Handler : public ui::WindowHandler {
    public:
        void onLoadComplete() override {
            ipc::Mutex::Lock lock(cond.mutex);
            ++loads;
            cond.notifyAll();
        }
        // The count is checked before each wait, so a load that finished earlier is not missed. An
        // exception from the wait becomes false, which lets the test fail at its own assertion.
        bool waitFor(int count) {
            ipc::Mutex::Lock lock(cond.mutex);
            try {
                while (loads < count)
                    cond.wait(lock, 10000);
            } catch (const std::exception &) {
                return false;
            }
            return true;
        }
        ipc::Conditional cond;
        int loads = 0;
    } handler;
    const std::string url = getUiContext().getPageUrl(kPage);
    {
        // The inner block destroys the window while the handler it was given is still alive, and
        // before the records are counted.
        ui::BrowserWindow window;
        window.load(url, &handler);
        ASSERT_TRUE(handler.waitFor(1));
        // Three loads are asked for, but the one with "#" counts as a link and is dropped. The
        // handler therefore reaches 2 with the third, and the transcript holds two pages instead
        // of three.
        window.load(url + "#", &handler);
        window.load(url, &handler);
        ASSERT_TRUE(handler.waitFor(2));
    }
    EXPECT_EQ(records("Page").size(), 2u);
    EXPECT_NE(logText().find("OnBeforeNavigate: " + url + "#"), std::string::npos);
}

// Nothing was loaded into this window, so it has no control yet. That is a wrong order of calls by
// the host and is reported as a logic_error.
TEST_F(PageScriptTest, ScriptOnAWindowWithoutControl) {
    ui::BrowserWindow window;
    VARIANT result;
    VariantInit(&result);
    try {
        window.execScript(&result, "x()");
        FAIL() << "no exception";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "browser control does not exist");
    }
}

// Here the control exists but its page failed to load, so the error is a runtime_error. The caller
// sees only "action failed"; the cause has to be read from the log, and the script is not recorded
// as run.
TEST_F(PageScriptTest, ScriptWithoutADocumentFailsForTheCaller) {
    RecordingDialog dialog("no_such_page.html");
    EXPECT_EQ(dialog.showModal(), 1);
    VARIANT result;
    VariantInit(&result);
    try {
        dialog.browserWindow()->execScript(&result, "showProgressView(0)");
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "action failed");
    }
    const std::string log = logText();
    EXPECT_NE(log.find("webBrowser->getDocument(Disp) failed with"), std::string::npos);
    EXPECT_NE(log.find("Action thrown an exception: JScript execution error"), std::string::npos);
    EXPECT_TRUE(records("PageScript").empty());
}
