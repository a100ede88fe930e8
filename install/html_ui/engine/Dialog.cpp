/*
 * Shows a page as a dialog and lets the calling thread wait for its outcome. show sends the load
 * to the UI thread and sleeps until onLoadComplete or onNavigateError reports back; showModal then
 * sleeps until endDialog delivers a code. loadCond's mutex guards the load state, the failure flag
 * and the close button setting, and resultCond's guards the result. When both are held,
 * resultCond's is taken first. The page's events and window properties come in through the handler
 * methods on the UI thread.
 */
#include "html_ui/engine/Dialog.h"
#include "html_ui/engine/BrowserWindow.h"

#include "WinSystem.h"
#include "common/Locales.h"
#include "common/Logger.h"
#include "common/browsers.h"
#include "common/tstrings.h"

#include <cstdlib>
#include <stdexcept>

namespace {

const char *const kSetWindowProp = "ui::Dialog::setWindowProp";

// The program's own res:// address, made once.
const std::string &defaultBaseUrl() {
    static const std::string url = ui::makeResourceBaseUrl();
    return url;
}

} // namespace

std::string UiContext::getPageUrl(const std::string &page) const {
    // The page name is appended as it is, so a base address must bring its own closing "/".
    return (baseUrl.empty() ? defaultBaseUrl() : baseUrl) + page;
}

UiContext &getUiContext() {
    static UiContext context{Locale::getDefault().getName(), std::string()};
    return context;
}

namespace ui {

const std::string &EventParams::at(size_t index) const {
    if (index >= size())
        throw std::runtime_error("no parameter at the given position");
    return (*this)[index];
}

std::string WindowHandler::getLocale() {
    return getUiContext().locale;
}

void WindowHandler::onNavigateError(const VARIANT &) {}

void WindowHandler::onEvent(const std::string &, const EventParams &) {}

void WindowHandler::setWindowProp(const std::string &, const EventParams &) {}

std::string resourceBaseUrlOf(const std::string &programPath) {
    // A folder may hold characters that an address reads as an escape ("%"), the start of a
    // fragment ("#") or of a query ("?"): the page would not be found, or would lose the string
    // file's address that its script derives from its own. "%" goes first so that the escapes
    // written after it stay as they are.
    std::string url = tstrings::replaceAll(programPath, "%", "%25");
    url = tstrings::replaceAll(url, "#", "%23");
    url = tstrings::replaceAll(url, "?", "%3F");
    url = "res://" + url + "/";
    url = tstrings::replaceAll(url, "\\", "%5C");
    return tstrings::replaceAll(url, " ", "%20");
}

std::string makeResourceBaseUrl() {
    char path[260] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit comes back cut, with the length equal to the buffer's 260; 259
    // characters are then used. A failed call gives length 0 and an empty path.
    return resourceBaseUrlOf(std::string(path, length < sizeof path ? length : sizeof path - 1));
}

Dialog::Dialog(const std::string &page, const UiContext &context)
    : windowRef(nullptr), window(std::make_unique<BrowserWindow>()), url(context.getPageUrl(page)),
      locale(context.locale) {
    // A second pointer to the same window, for the page's callbacks. It still holds the address
    // while the destructor's window.reset() runs, when the unique_ptr itself is already null.
    windowRef = window.get();
}

Dialog::~Dialog() {
    // The window goes first: once its system window is destroyed on the UI thread, the control no
    // longer calls this dialog.
    window.reset();
    windowRef = nullptr;
}

void Dialog::show() {
    {
        ipc::Mutex::Lock lock(loadCond.mutex);
        // The state becomes loading before the load starts, so a report that comes before the wait
        // below is not lost. A page already loaded keeps its state and show does not wait. The
        // lock ends before load, since the callbacks on the UI thread need the same mutex.
        if (loadState != loaded) {
            windowRef->enableCloseButton(closeButton);
            loadState = loading;
            loadFailed = false;
        }
    }
    windowRef->load(url, this);
    ipc::Mutex::Lock lock(loadCond.mutex);
    // Tested again after each wake, so a wake without a report goes back to waiting.
    while (loadState == loading)
        loadCond.wait(lock);
    if (loadFailed)
        return;
    windowRef->show();
}

void Dialog::hide() {
    ipc::Mutex::Lock lock(loadCond.mutex);
    windowRef->hide();
}

int Dialog::showModal() {
    // Held until the wait below releases it. An endDialog that comes earlier blocks on this mutex,
    // so its code and its notification are not missed.
    ipc::Mutex::Lock lock(resultCond.mutex);
    result = 0;
    show();
    bool failed;
    {
        ipc::Mutex::Lock loadLock(loadCond.mutex);
        failed = loadFailed;
    }
    // A page that failed to load counts as closed: 1 is also the code from onClose, while "next"
    // gives 2 and "back" 3.
    if (failed)
        return 1;
    resultCond.wait(lock);
    {
        ipc::Mutex::Lock loadLock(loadCond.mutex);
        windowRef->hide();
    }
    return result;
}

// Only stores the code and wakes showModal, which hides the window on its own thread.
void Dialog::endDialog(int code) {
    ipc::Mutex::Lock lock(resultCond.mutex);
    result = code;
    resultCond.notifyAll();
}

std::string Dialog::getLocale() {
    return locale;
}

void Dialog::onClose() {
    WPX_LOG(Logger::TRACE_LEVEL, "ui::Dialog::onClose", "Dialog::onClose())");
    endDialog(1);
}

void Dialog::onLoadComplete() {
    WPX_LOG(Logger::TRACE_LEVEL, "ui::Dialog::onLoadComplete", "Dialog::onLoadComplete())");
    {
        ipc::Mutex::Lock lock(loadCond.mutex);
        loadState = loaded;
        loadCond.notifyOne();
    }
    // Comes last, because the page's script may have changed the window's size while loading.
    windowRef->centre();
}

void Dialog::onNavigateError(const VARIANT &) {
    ipc::Mutex::Lock lock(loadCond.mutex);
    // Only a failure during the awaited load counts; one that comes after the page has loaded
    // leaves the state alone.
    if (loadState == loading) {
        loadState = notLoaded;
        loadFailed = true;
        loadCond.notifyOne();
    }
}

void Dialog::onUnload() {
    WPX_LOG(Logger::TRACE_LEVEL, "ui::Dialog::onUnload", "Dialog::onUnload())");
    ipc::Mutex::Lock lock(loadCond.mutex);
    loadState = notLoaded;
}

// "cancel" takes the same way as the close button: WM_CLOSE, onClose, endDialog(1). "a" needs an
// address as its first parameter, and at throws without one. Other names are logged and ignored.
void Dialog::onEvent(const std::string &name, const EventParams &params) {
    WPX_LOG(Logger::TRACE_LEVEL, "ui::Dialog::onEvent", "Dialog::onEvent(" + name + ")");
    if (name == "cancel")
        windowRef->close();
    else if (name == "next")
        endDialog(2);
    else if (name == "back")
        endDialog(3);
    else if (name == "a")
        browsers::launchDefault(params.at(0));
}

void Dialog::setWindowProp(const std::string &name, const EventParams &params) {
    Logger *logger = Logger::getInstance();
    auto log = [&](int level, const std::string &text) {
        if (logger->isEnabled(level))
            logger->write(level, __FILE__, __LINE__, kSetWindowProp, text);
    };
    if (tstrings::equals(name, "title", 1)) {
        if (params.size() != 1) {
            log(Logger::ERROR_LEVEL, "setWindowProp(Title): requires 1 params");
            return;
        }
        log(Logger::INFO_LEVEL, tstrings::format("setWindowProp(Title): %s", params[0].c_str()));
        windowRef->setTitle(params[0]);
    } else if (tstrings::equals(name, "size", 1)) {
        if (params.size() != 2) {
            log(Logger::ERROR_LEVEL, "setWindowProp(Size): requires 2 params");
            return;
        }
        // atoi gives 0 for text that does not start with a number.
        const int width = std::atoi(params[0].c_str());
        const int height = std::atoi(params[1].c_str());
        log(Logger::INFO_LEVEL, tstrings::format("setWindowProp(Size): %d x %d", width, height));
        windowRef->setSize(width, height);
    } else if (tstrings::equals(name, "closeButton", 1)) {
        if (params.size() != 1) {
            log(Logger::ERROR_LEVEL, "setWindowProp(closeButton): requires 1 params");
            return;
        }
        const int value = std::atoi(params[0].c_str());
        log(Logger::INFO_LEVEL, tstrings::format("setWindowProp(closeButton): %d", value));
        {
            ipc::Mutex::Lock lock(loadCond.mutex);
            // Kept so that a later show can apply it again. Any value but 0 counts as 1, so "5"
            // enables the button.
            closeButton = value != 0 ? 1 : 0;
        }
        windowRef->enableCloseButton(value != 0 ? 1 : 0);
    } else
        log(Logger::ERROR_LEVEL, tstrings::format("setWindowProp: unexpected prop: '%s'", name.c_str()));
}

} // namespace ui
