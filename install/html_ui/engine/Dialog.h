// HTML page dialogs: a top-level window showing one page of the program's HTML resources, whose
// script reports events and window properties to the dialog through window.external. The owner's
// thread shows the dialog and blocks in showModal until a page event ends it; the events arrive on
// the UI thread.
#pragma once

#include "WinCom.h" // VARIANT
#include "ipc/Conditional.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The locale of the pages and the base address they are loaded from.
struct UiContext {
    std::string locale;
    std::string baseUrl; // empty: the program's own res:// address

    // baseUrl (or else the default base address) followed by the page's file name.
    std::string getPageUrl(const std::string &page) const;
};

// The process-wide page context: the default locale's name ("en", "de", "pt_BR"...), no base URL.
UiContext &getUiContext();

namespace ui {

class BrowserWindow;

// The arguments of a page event, UTF-8, in the order the page's script passed them.
class EventParams : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
    // Throws std::runtime_error "no parameter at the given position" when index is not below size().
    const std::string &at(size_t index) const;
};

// What the browser control and the script's external object call on the UI thread.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    // The locale the page loads its texts for: the process-wide context's.
    virtual std::string getLocale();
    virtual void onClose() {}
    virtual void onLoadComplete() {}
    // The page could not be loaded; status is the browser event's status argument.
    virtual void onNavigateError(const VARIANT &status);
    virtual void onEvent(const std::string &name, const EventParams &params);
    virtual void setWindowProp(const std::string &name, const EventParams &params);
};

// "res://" + the program's path + "/", with "%", "#" and "?" percent-encoded, then each backslash
// written "%5C" and each blank "%20".
std::string resourceBaseUrlOf(const std::string &programPath);
// The base address of the running program's own pages.
std::string makeResourceBaseUrl();

// Results of showModal: 1 the window was closed (or its page could not be loaded), 2 "next",
// 3 "back"; page classes end their dialogs with 4 and up.
class Dialog : public WindowHandler {
public:
    Dialog(const std::string &page, const UiContext &context);
    // Destroys the window on the UI thread first, so that its control calls this dialog no more.
    ~Dialog() override;
    Dialog(const Dialog &) = delete;
    Dialog &operator=(const Dialog &) = delete;

    // Loads the page and shows the window; returns once the page has loaded (at once when it had
    // loaded before). When the page cannot be loaded the window stays hidden.
    void show();
    void hide();
    // Shows the dialog, blocks until a page event ends it, hides it and returns its result; 1
    // without waiting when the page cannot be loaded.
    int showModal();
    // Sets the result and wakes showModal; page classes call it from onEvent.
    void endDialog(int result);

    std::string getLocale() override;
    void onClose() override;
    void onLoadComplete() override;
    // Ends a first show's wait for the page: it will not load.
    void onNavigateError(const VARIANT &status) override;
    // "cancel" closes the window (result 1), "next" gives 2, "back" 3, "a" opens its first
    // parameter in the default browser; other names do nothing.
    void onEvent(const std::string &name, const EventParams &params) override;
    // "title" (1 parameter), "size" (2: width, height), "closeButton" (1: 0 greys the close command);
    // names compared without regard to case.
    void setWindowProp(const std::string &name, const EventParams &params) override;
    virtual void onUnload();

    const std::string &getUrl() const { return url; }

protected:
    // The page window: page classes run their script calls through it (execScript).
    BrowserWindow *windowRef;

private:
    enum LoadState { notLoaded = 0, loading = 1, loaded = 2 };

    std::unique_ptr<BrowserWindow> window;
    std::string url;
    std::string locale;
    ipc::Conditional resultCond; // guards result
    int result = 0;
    ipc::Conditional loadCond; // guards loadState, loadFailed and the window's show and hide
    int loadState = notLoaded;
    bool loadFailed = false;
    int closeButton = 1;
};

} // namespace ui
