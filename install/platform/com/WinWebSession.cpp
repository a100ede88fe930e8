// The session of a web-browser control's page in the browser engine: the engine started for the
// control, loads handed to it and their commits, the page's events and window.external calls, its
// script errors and screenshots, the page's description and the actions played on its elements.
#include "WinCodePage.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinModule.h"
#include "WinResource.h"
#include "WinSystem.h"
#include "WinUser.h"
#include "WinWebPage.h"
#include "private/WinWebBrowserInternal.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wpx::webbrowser {

namespace {

#define CO_E_SERVER_EXEC_FAILURE static_cast<HRESULT>(0x80080005L)
// Page actions on elements: none matches, or the element cannot be reached where a person would
// click it (outside the window, or covered by another element).
#define PAGE_E_NOELEMENT HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
#define PAGE_E_UNREACHABLE static_cast<HRESULT>(0x8007139FL)
// A page load that the engine has not completed by then (machine time) will not complete: the
// engine is taken for broken.
constexpr UINT kLoadLimit = 90000;
// The page's function that tells this control the page has changed since it was last described.
constexpr const char *kChangeBinding = "wpxScreenChanged";

// What the engine sent, read without trusting its shape: a member of the wanted type, else the
// fallback.
const nlohmann::json &member(const nlohmann::json &object, const char *key) {
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it != object.end() ? *it : none;
}
std::string textOf(const nlohmann::json &object, const char *key, const std::string &fallback = "") {
    const nlohmann::json &value = member(object, key);
    return value.is_string() ? value.get<std::string>() : fallback;
}
double numberOf(const nlohmann::json &object, const char *key, double fallback = 0) {
    const nlohmann::json &value = member(object, key);
    return value.is_number() ? value.get<double>() : fallback;
}
bool flagOf(const nlohmann::json &object, const char *key) {
    const nlohmann::json &value = member(object, key);
    return value.is_boolean() && value.get<bool>();
}

std::string withoutFragment(const std::string &address) {
    return address.substr(0, address.find('#'));
}

// Where a person would click an element: the centre of its box, if that is inside the window
// and the element (or something inside it) is what is there.
constexpr const char *kLocateElement = R"JS((function (name) {
var element = /^[A-Za-z0-9_.:-]+$/.test(name) ? document.getElementById(name) : document.querySelector(name);
if (!element) return {found: false};
var box = element.getBoundingClientRect();
var x = box.left + box.width / 2, y = box.top + box.height / 2;
var inside = box.width > 0 && box.height > 0 && x >= 0 && y >= 0 &&
    x < document.documentElement.clientWidth && y < document.documentElement.clientHeight;
var hit = inside ? document.elementFromPoint(x, y) : null;
return {found: true, x: x, y: y, checked: element.checked === true,
        reachable: hit !== null && (hit === element || element.contains(hit))};
}))JS";

// What a person can see and use on the page: its title, its rendered text, and its visible,
// usable buttons, links, check boxes and clickable elements (an element inside another one that
// is listed is left to that one), each with a target that the click and tick actions find: the
// element's id when it is a plain word, else a selector from the nearest ancestor with an id.
// In the text, a link's text is marked _so_ and a button's label stands apart in brackets, as a
// person sees them on the page; the page itself is left as it is. The first description of a
// document starts watching it: its next change after each description calls the control's
// change binding, once.
constexpr const char *kDescribePage = R"JS((function () {
var watchKey = Symbol.for("wpx.screenWatch");
var watch = window[watchKey];
if (!watch && typeof window.wpxScreenChanged === "function") {
    var signal = window.wpxScreenChanged;
    watch = {signalled: false};
    Object.defineProperty(window, watchKey, {value: watch});
    var changed = function () {
        if (watch.signalled) return;
        watch.signalled = true;
        signal("");
    };
    new MutationObserver(changed).observe(document, {subtree: true, childList: true, attributes: true,
                                                     characterData: true});
    document.addEventListener("focusin", changed, true); // Return acts on what has the focus
    document.addEventListener("focusout", changed, true);
}
if (watch) watch.signalled = false;
var usable = "button, a, input[type=checkbox], [onclick]";
function shown(element) {
    var box = element.getBoundingClientRect();
    var style = window.getComputedStyle(element);
    return box.width > 0 && box.height > 0 && style.visibility !== "hidden" && !element.disabled;
}
function targetOf(element) {
    if (/^[A-Za-z0-9_.:-]+$/.test(element.id)) return element.id;
    var path = [];
    for (var at = element; at && at !== document.documentElement; at = at.parentElement) {
        if (at !== element && at.id) { path.unshift("#" + CSS.escape(at.id)); break; }
        var index = Array.prototype.indexOf.call(at.parentElement.children, at) + 1;
        path.unshift(at.tagName.toLowerCase() + ":nth-child(" + index + ")");
    }
    return path.join(" > ");
}
function labelOf(element) {
    var text = element.type === "checkbox" && element.labels && element.labels.length
        ? element.labels[0].innerText : element.innerText || element.value || element.title || "";
    return text.replace(/\s+/g, " ").trim() || element.id || element.tagName.toLowerCase();
}
// Each mark's text is looked for in the rendered text from where the previous one ended, as the
// elements come in the page's order; a text that is not there (an input's value) is left out.
function markedText(text, marks) {
    var out = "", at = 0;
    marks.forEach(function (mark) {
        var found = mark.text ? text.indexOf(mark.text, at) : -1;
        if (found < 0) return;
        var button = mark.kind === "button";
        out += text.slice(at, found);
        if (button && /\S$/.test(out)) out += " ";
        out += (button ? "[" : "_") + mark.text + (button ? "]" : "_");
        at = found + mark.text.length;
        if (button && /^\S/.test(text.charAt(at))) out += " ";
    });
    return out + text.slice(at);
}
var elements = [], marks = [];
document.querySelectorAll(usable).forEach(function (element) {
    var outer = element.parentElement && element.parentElement.closest(usable);
    if (!shown(element) || (outer && shown(outer))) return;
    var kind = element.type === "checkbox" ? "checkbox" : element.tagName === "A" ? "link" : "button";
    elements.push({target: targetOf(element), label: labelOf(element), checked: element.checked === true,
                   kind: kind});
    if (kind !== "checkbox") marks.push({kind: kind, text: (element.innerText || "").trim()});
});
var text = document.body ? document.body.innerText : "";
var focused = document.activeElement, presses = false;
if (focused && !focused.disabled) {
    var tag = focused.tagName;
    presses = tag === "BUTTON" || (tag === "INPUT" && /^(button|submit|reset|image)$/.test(focused.type)) ||
        (tag === "A" && focused.hasAttribute("href"));
}
return {title: document.title, text: markedText(text, marks), elements: elements,
        focus: presses ? labelOf(focused) : ""};
})())JS";

} // namespace

// Starts the browser engine behind this control; a clear line on the standard error stream and
// a failure when it cannot start.
HRESULT WebBrowser::startEngine() {
    try {
        const std::string program = wpx::profileValue("BrowserEngine", wpx::BrowserEngine::defaultProgram());
        // Where the page waits for its first navigation: at an address of the pages' own site, so
        // that it opens in the renderer of the site's other pages.
        const std::string blank = std::string(wpx::webpage::kOrigin) + wpx::webpage::kBlankPath;
        // The process's engine; one that ended unnoticed (killed since its last page) is started
        // again, one that fell silent is not.
        for (int attempt = 0; !engine; ++attempt) {
            std::shared_ptr<wpx::BrowserEngine> shared = wpx::BrowserEngine::shared(program);
            try {
                std::shared_ptr<Loading> documents = loading;
                engine = std::make_unique<wpx::BrowserPage>(
                    shared,
                    [documents](const Json &params, const wpx::BrowserPage::Sender &send) {
                        return serveResource(params, send, *documents);
                    },
                    blank);
            } catch (const std::exception &) {
                if (attempt > 0 || !shared->ended() || shared->silent())
                    throw;
            }
        }
        mainFrame = engine->target();
        std::shared_ptr<std::atomic<HWND>> target = eventTarget;
        engine->setEventSignal([target] {
            if (HWND window = target->load())
                PostMessageW(window, kEngineEvents, 0, 0);
        });
        // Sent together, answered together: the page is ready after one round trip.
        const std::vector<std::string> failures =
            engine->callEach({{"Page.enable", Json::object()},
                              {"Runtime.enable", Json::object()},
                              {"Page.addScriptToEvaluateOnNewDocument",
                               {{"source", wpx::webpage::pageShim() + lineBreaking()}}},
                              {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}},
                              {"Emulation.setFocusEmulationEnabled", {{"enabled", true}}},
                              {"Runtime.addBinding", {{"name", kChangeBinding}}}});
        for (size_t i = 0; i + 1 < failures.size(); ++i)
            if (!failures[i].empty())
                throw std::runtime_error(failures[i]);
        // Without the binding the page is described at every look instead.
        changeSignals = failures.back().empty();
        return S_OK;
    } catch (const std::exception &e) {
        engine.reset();
        std::fprintf(stderr, "wpx: the web-browser control cannot be made: %s\n", e.what());
        return CO_E_SERVER_EXEC_FAILURE;
    }
}

// In the East Asian languages the page's lines break strictly, as the user's own software breaks
// them: no line starts with a closing mark, the long-vowel mark or a small kana. Run before each
// document's scripts; the page's texts stay as they are.
std::string WebBrowser::lineBreaking() {
    const LANGID primary = GetUserDefaultUILanguage() & 0x3FF;
    if (primary != 0x04 && primary != 0x11 && primary != 0x12)
        return "";
    return R"JS(;
(function () {
function strict() { document.documentElement.style.setProperty("line-break", "strict"); }
if (document.documentElement) strict();
else document.addEventListener("DOMContentLoaded", strict);
})();
)JS";
}

// Host script text run in the page (the document script's "eval").
HRESULT WebBrowser::evaluateScript(const std::string &text, VARIANT *result) {
    if (!engine)
        return S_OK;
    describedScreen.reset(); // the host's script may change what the page shows
    try {
        Json answer = engine->call("Runtime.evaluate", {{"expression", text}, {"returnByValue", true}},
                                   engineHandler());
        if (answer.contains("exceptionDetails")) {
            scriptError(member(answer, "exceptionDetails"));
            return DISP_E_EXCEPTION;
        }
        if (result != nullptr)
            *result = wpx::webpage::variantOfJson(member(member(answer, "result"), "value"));
        return S_OK;
    } catch (const std::exception &e) {
        record("PageScriptError", page, e.what());
        return E_FAIL;
    }
}

// The engine has ended (exited, closed its pipe, or failed): a load under way fails with the
// navigation error, and the window of a page that was shown is closed as its close command
// closes it, so that nobody waits for a page that cannot answer any more.
void WebBrowser::engineEnded() {
    if (awaitingLoad && loadSerial == navigation) {
        awaitingLoad = false;
        if (view != nullptr)
            KillTimer(view, kLoadTimer);
        navigationFailed(pendingAddress, INET_E_DOWNLOAD_FAILURE);
    }
    if (!pageShown || closedForEngine || view == nullptr)
        return;
    closedForEngine = true;
    stopActions();
    if (HWND top = GetAncestor(view, GA_ROOT))
        SendMessageW(top, WM_CLOSE, 0, 0);
}

void WebBrowser::loadTimedOut() {
    if (view != nullptr)
        KillTimer(view, kLoadTimer);
    if (!engine || !awaitingLoad || loadSerial != navigation)
        return;
    engine->fallSilent("the page " + utf16ToUtf8Lenient(pendingAddress) + " did not load within " +
                       std::to_string(kLoadLimit / 1000) + " s");
    engineEnded();
}

// Rendered text without the blanks that the page's layout leaves around and between lines.
std::string WebBrowser::tidiedText(const std::string &text) {
    std::string tidied;
    bool gap = false;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            gap = !tidied.empty();
        } else {
            tidied += std::string(tidied.empty() ? ""
                                  : gap          ? "\n\n"
                                                 : "\n") +
                      line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
            gap = false;
        }
        start = end + 1;
    }
    return tidied;
}

// The screen of the page's description by the engine, with the page's title as its caption;
// nothing when the engine could not describe the page (the next look asks again).
std::optional<wpx::UiScreen> WebBrowser::describePage() {
    wpx::UiScreen screen;
    Json shown;
    try {
        const Json answer = engine->call(
            "Runtime.evaluate", {{"expression", kDescribePage}, {"returnByValue", true}}, engineHandler());
        if (answer.contains("exceptionDetails")) {
            record("PageError", page,
                   textOf(member(answer, "exceptionDetails"), "text", "the page cannot be described"));
            return std::nullopt;
        }
        shown = member(member(answer, "result"), "value");
    } catch (const std::exception &e) {
        record("PageError", page, e.what());
        return std::nullopt;
    }
    screen.caption = textOf(shown, "title", page);
    screen.text = tidiedText(textOf(shown, "text"));
    int number = 0;
    const Json &elements = member(shown, "elements");
    for (const Json &element : elements.is_array() ? elements : Json::array()) {
        const std::string target = textOf(element, "target");
        const std::string label = textOf(element, "label");
        const std::string kind = textOf(element, "kind");
        if (target.empty())
            continue;
        wpx::UiChoice choice;
        choice.key = std::to_string(++number);
        if (kind == "checkbox") {
            const bool ticked = flagOf(element, "checked");
            choice.label = std::string(ticked ? "[x] " : "[ ] ") + label;
            choice.action = "tick " + target + (ticked ? " 0" : " 1");
        } else {
            choice.label = kind == "link" ? wpx::fillText(wpx::displayTexts().link, {label}) : label;
            choice.action = "click " + target;
        }
        screen.choices.push_back(choice);
    }
    // Return presses the element with the keyboard focus, if it is one that Return presses.
    if (const std::string focus = textOf(shown, "focus"); !focus.empty()) {
        screen.returnAction = "key return";
        screen.returnLabel = focus;
    }
    screen.escapeAction = "key escape";
    return screen;
}

std::function<void(const Json &)> WebBrowser::engineHandler() {
    return [this](const Json &event) { onEngineEvent(event); };
}

// Paused requests for the program's resources are answered on the engine's reading thread; the
// page's host calls wait for this control's thread. Anything else fails: no page reaches out. A
// document served to a frame is noted as the one the frame is loading.
bool WebBrowser::serveResource(const Json &params, const wpx::BrowserPage::Sender &send, Loading &documents) {
    const std::string url = textOf(member(params, "request"), "url");
    const std::string id = textOf(params, "requestId");
    if (url.rfind(std::string(wpx::webpage::kOrigin) + wpx::webpage::kExternalPath, 0) == 0)
        return false;
    std::optional<std::string> address = wpx::webpage::resAddress(url);
    if (!address) {
        send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}});
        return true;
    }
    std::optional<std::string> name = pageOfAddress(*address);
    HRSRC resource = name ? FindResourceA(nullptr, name->c_str(), RT_HTML) : nullptr;
    std::string bytes;
    if (resource != nullptr) {
        const char *data = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
        if (data != nullptr)
            bytes.assign(data, SizeofResource(nullptr, resource));
    }
    if (resource != nullptr && textOf(params, "resourceType") == "Document" &&
        !textOf(params, "frameId").empty()) {
        std::lock_guard<std::mutex> guard(documents.lock);
        documents.frames[textOf(params, "frameId")] = withoutFragment(url);
    }
    send("Fetch.fulfillRequest",
         {{"requestId", id},
          {"responseCode", resource != nullptr ? 200 : 404},
          {"responseHeaders", Json::array({{{"name", "Content-Type"},
                                            {"value", wpx::webpage::contentType(name.value_or(""))}}})},
          {"body", wpx::base64Encode(bytes)}});
    return true;
}

// Hands a load of one of the program's pages to the engine; false when there is nothing to load.
bool WebBrowser::startEngineLoad(const std::u16string &address, unsigned serial) {
    std::optional<std::string> name = pageOfAddress(utf16ToUtf8Lenient(address));
    if (!name || FindResourceA(nullptr, name->c_str(), RT_HTML) == nullptr)
        return false;
    awaitingLoad = true;
    loadSerial = serial;
    if (view != nullptr) {
        SetTimer(view, kLoadTimer, kLoadLimit, nullptr);
        if (engine->ended())
            PostMessageW(view, kEngineEvents, 0, 0); // fails as a load, on the control's thread
    }
    engine->send("Page.navigate", {{"url", wpx::webpage::engineUrl(utf16ToUtf8Lenient(address))}});
    return true;
}

void WebBrowser::sizeEnginePage(LONG width, LONG height) {
    if (!engine || width <= 0 || height <= 0)
        return;
    describedScreen.reset(); // the page's layout may show other elements at another size
    try {
        engine->call("Emulation.setDeviceMetricsOverride",
                     {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
                     engineHandler());
    } catch (const std::exception &e) {
        record("PageError", page, e.what());
    }
}

// One event of the page. The engine's side has checked its envelope (a method name, params that
// are an object); what an event's params must hold is checked here, and an event that does not
// fit is noted in the engine's log and dropped.
void WebBrowser::onEngineEvent(const Json &event) {
    try {
        const std::string method = textOf(event, "method");
        const Json &params = member(event, "params");
        const Json &frame = member(params, "frame");
        if (method == "Fetch.requestPaused")
            serveHostCall(params);
        else if (method == "Page.frameNavigated" &&
                 (!frame.is_object() || textOf(frame, "id").empty() || !member(frame, "url").is_string()))
            engine->note("dropped a frame navigation without its frame");
        else if (method == "Page.frameNavigated")
            frameNavigated(frame);
        else if (method == "Page.loadEventFired")
            pageLoaded();
        else if (method == "Runtime.exceptionThrown")
            scriptError(member(params, "exceptionDetails"));
        else if (method == "Runtime.bindingCalled" && textOf(params, "name") == kChangeBinding)
            describedScreen.reset();
    } catch (const std::exception &e) {
        if (engine)
            engine->note("an event of the page could not be handled: " + std::string(e.what()));
    }
}

// A frame has a new document. The control's main frame has a new page: the load under way, else
// a navigation of the page's own.
void WebBrowser::frameNavigated(const Json &frame) {
    const std::string id = textOf(frame, "id");
    const std::string url = withoutFragment(textOf(frame, "url"));
    {
        // The reading thread may have served the frame's next document already.
        std::lock_guard<std::mutex> guard(loading->lock);
        auto served = loading->frames.find(id);
        if (served != loading->frames.end() && served->second == url)
            loading->frames.erase(served);
    }
    frameDocuments[id] = url;
    if (frame.contains("parentId"))
        return;
    mainFrame = id;
    if (awaitingLoad && loadSerial == navigation) {
        pageCommitted();
        return;
    }
    if (!shownEarly.empty() && shownEarly == url) {
        shownEarly.clear(); // recorded at its first call
        return;
    }
    pageNavigatedItself(url, textOf(frame, "unreachableUrl"));
}

// The page went to another address by itself (a link, its script): the page shown is that one.
void WebBrowser::pageNavigatedItself(const std::string &engineAddress, const std::string &unreachable) {
    shownEarly.clear();
    releaseDocument();
    const std::optional<std::string> address = wpx::webpage::resAddress(engineAddress);
    const std::optional<std::string> name = address ? pageOfAddress(*address) : std::nullopt;
    if (!name || FindResourceA(nullptr, name->c_str(), RT_HTML) == nullptr) {
        const std::string shown = unreachable.empty() ? engineAddress : unreachable;
        const std::optional<std::string> missing = wpx::webpage::resAddress(shown);
        record("PageError", wpx::asciiLower(pageOfAddress(missing.value_or("")).value_or("")),
               missing.value_or(shown));
        return;
    }
    currentLoad = openPage(*name, *address);
}

void WebBrowser::pageCommitted() {
    if (!awaitingLoad || loadSerial != navigation || committedSerial == navigation)
        return;
    committedSerial = navigation;
    const std::string url = utf16ToUtf8Lenient(pendingAddress);
    releaseDocument();
    currentLoad = openPage(pageOfAddress(url).value_or(""), url);
    EventArguments args;
    args.add(selfVariant());
    args.addRef(bstrVariant(pendingAddress));
    fire(DISPID_NAVIGATECOMPLETE2, args);
}

void WebBrowser::pageLoaded() {
    if (!awaitingLoad || loadSerial != navigation || document == nullptr)
        return;
    awaitingLoad = false;
    if (view != nullptr)
        KillTimer(view, kLoadTimer);
    const unsigned serial = navigation;
    const std::u16string address = pendingAddress;
    VARIANT title;
    VariantInit(&title);
    if (SUCCEEDED(evaluateScript("document.title", &title)) && title.vt == VT_BSTR &&
        !wpx::bstrText(title.bstrVal).empty()) {
        EventArguments args;
        args.add(title); // the arguments own it now
        fire(DISPID_TITLECHANGE, args);
    } else
        VariantClear(&title);
    if (serial != navigation)
        return;
    fireDocumentComplete(address);
    if (serial != navigation)
        return;
    pageShown = true;
    describedScreen.reset(); // what the load's handlers did to the page
    saveScreenshot();
    if (view != nullptr) {
        currentLoad = loadCounts[page];
        SetTimer(view, kActionTimer, kActionPeriod, nullptr);
    }
}

// A call of the page's window.external: recorded, made through the host's external object, and
// its result (or the failure) handed back to the page.
void WebBrowser::serveHostCall(const Json &params) {
    const Json &request = member(params, "request");
    const std::string id = textOf(params, "requestId");
    const std::string url = textOf(request, "url");
    const std::string prefix = std::string(wpx::webpage::kOrigin) + wpx::webpage::kExternalPath;
    const std::string method = percentDecoded(url.substr(std::min(url.size(), prefix.size())));
    // The call is recorded for the page that made it: the document that the engine says its
    // frame shows. A call of a document being loaded may come before the engine's word that
    // the document has replaced the one before: the document that was served to the frame
    // counts as shown from its first call, when the call comes with its address (what the page
    // says of itself is taken for nothing else).
    const std::string frame = textOf(params, "frameId");
    const std::string claimed =
        withoutFragment(textOf(member(request, "headers"), wpx::webpage::kPageHeader));
    std::string loaded;
    {
        std::lock_guard<std::mutex> guard(loading->lock);
        auto found = loading->frames.find(frame);
        if (found != loading->frames.end() && found->second == claimed) {
            loaded = found->second;
            loading->frames.erase(found);
        }
    }
    if (!loaded.empty()) {
        frameDocuments[frame] = loaded;
        if (frame == mainFrame && awaitingLoad && loadSerial == navigation)
            pageCommitted();
        else if (frame == mainFrame) {
            pageNavigatedItself(loaded);
            shownEarly = loaded;
        }
    }
    auto shown = frameDocuments.find(frame);
    const std::string callerPage =
        shown == frameDocuments.end()
            ? page
            : wpx::asciiLower(
                  pageOfAddress(wpx::webpage::resAddress(shown->second).value_or("")).value_or(""));
    Json answer;
    wpx::webpage::PageAction call;
    if (!wpx::webpage::argumentsOfJson(Json::parse(textOf(request, "postData", "[]"), nullptr, false),
                                       call.arguments)) {
        answer = {{"failure", "unreadable arguments"}};
    } else {
        std::string text = method + "(";
        for (size_t i = 0; i < call.arguments.size(); ++i)
            text += (i > 0 ? ", " : "") + wpx::webpage::scriptLiteral(call.arguments[i]);
        record("PageCall", callerPage, text + ")");
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = callExternal(method, call.arguments, &result);
        if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)
            answer = {{"error", "Object doesn't support property or method '" + method + "'"}};
        else if (FAILED(hr))
            answer = {{"failure", "window.external." + method + " failed: " + std::to_string(hr)}};
        else
            answer = wpx::webpage::jsonOfVariant(result);
        VariantClear(&result);
    }
    if (engine)
        engine->send(
            "Fetch.fulfillRequest",
            {{"requestId", id},
             {"responseCode", 200},
             {"responseHeaders", Json::array({{{"name", "Content-Type"}, {"value", "application/json"}}})},
             {"body", wpx::base64Encode(answer.dump())}});
}

// A script error of the page: a transcript record, and the window's error event to the host.
void WebBrowser::scriptError(const Json &details) {
    std::string message = textOf(details, "text", "script error");
    message = textOf(member(details, "exception"), "description", message);
    record("PageScriptError", page, message);
    EventArguments args;
    args.add(bstrVariant(utf8ToUtf16Lenient(message)));
    args.add(bstrVariant(utf8ToUtf16Lenient(textOf(details, "url"))));
    args.add(intVariant(static_cast<LONG>(numberOf(details, "lineNumber")) + 1));
    fire(DISPID_HTMLWINDOWEVENTS_ONERROR, args);
}

// What the page shows now, as a PNG in <machine>/state/screenshots/<n>-<page>.png.
void WebBrowser::saveScreenshot() {
    try {
        Json shot = engine->call("Page.captureScreenshot", {{"format", "png"}}, engineHandler());
        const std::string folder = wpx::machineDir() + "/state/screenshots";
        wpx::makeHostDirs(folder);
        std::error_code error;
        size_t taken = 0;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++taken;
        char name[32];
        std::snprintf(name, sizeof name, "%04zu-", taken + 1);
        lastScreenshot = folder + "/" + name + page + ".png";
        std::ofstream(lastScreenshot, std::ios::binary) << *wpx::base64Decode(textOf(shot, "data"), false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wpx: no screenshot of %s: %s\n", page.c_str(), e.what());
    }
}

HRESULT WebBrowser::playElementAction(const wpx::webpage::ElementAction &action) {
    try {
        if (action.verb == "key")
            return pressKey(wpx::asciiLower(action.target));
        const Json where = engine->call(
            "Runtime.evaluate",
            {{"expression", std::string(kLocateElement) + "(" + Json(action.target).dump() + ")"},
             {"returnByValue", true}},
            engineHandler());
        const Json &found = member(member(where, "result"), "value");
        if (!flagOf(found, "found"))
            return PAGE_E_NOELEMENT;
        if (action.verb == "tick" && flagOf(found, "checked") == (action.argument != "0"))
            return S_OK; // already as wanted
        if (!flagOf(found, "reachable"))
            return PAGE_E_UNREACHABLE;
        const double x = numberOf(found, "x"), y = numberOf(found, "y");
        for (const char *type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
            Json mouse = {{"type", type}, {"x", x}, {"y", y}};
            if (std::string(type) != "mouseMoved")
                mouse.update({{"button", "left"}, {"clickCount", 1}});
            engine->call("Input.dispatchMouseEvent", mouse, engineHandler());
        }
        return S_OK;
    } catch (const std::exception &e) {
        record("PageError", page, e.what());
        return E_FAIL;
    }
}

HRESULT WebBrowser::pressKey(const std::string &name) {
    static const struct {
        const char *name;
        const char *key;
        const char *code;
        int virtualKey;
        const char *text;
    } keys[] = {{"return", "Enter", "Enter", 13, "\r"},
                {"enter", "Enter", "Enter", 13, "\r"},
                {"escape", "Escape", "Escape", 27, ""},
                {"tab", "Tab", "Tab", 9, ""},
                {"space", " ", "Space", 32, " "}};
    for (const auto &key : keys) {
        if (name != key.name)
            continue;
        Json down = {{"type", "keyDown"},
                     {"key", key.key},
                     {"code", key.code},
                     {"windowsVirtualKeyCode", key.virtualKey}};
        if (key.text[0] != '\0')
            down["text"] = key.text;
        engine->call("Input.dispatchKeyEvent", down, engineHandler());
        engine->call("Input.dispatchKeyEvent",
                     {{"type", "keyUp"},
                      {"key", key.key},
                      {"code", key.code},
                      {"windowsVirtualKeyCode", key.virtualKey}},
                     engineHandler());
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT ScriptRunner::run(const std::string &text, VARIANT *result) {
    return owner != nullptr ? owner->evaluateScript(text, result) : S_OK;
}

} // namespace wpx::webbrowser
