// Shared pieces of the HTML page engine tests: a fresh machine per test, test pages among the
// program's HTML resources, the UI script and transcript, the log, and a page handler that records
// what reaches it.
#pragma once

#include "TestMachine.h"
#include "html_ui/engine/Dialog.h"

#include "WinResource.h"
#include "WinUser.h"
#include "WpxMachineControl.h"
#include "common/Logger.h"
#include "ipc/Conditional.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace htmltest {

// Pages of the test program; the first one has a title.
inline const char *const kPage = "engine_test.html";
inline const char *const kOtherPage = "engine_other.html";

inline void registerTestPages() {
    static const bool registered = [] {
        const std::string first = "<html><head><title>Engine test page</title></head><body>x</body></html>";
        const std::string second = "<html><body>second</body></html>";
        wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("ENGINE_TEST.HTML"), 1033,
                              first.data(), first.size());
        wpx::registerResource(wpx::ResourceId::of(RT_HTML), wpx::ResourceId::of("ENGINE_OTHER.HTML"), 1033,
                              second.data(), second.size());
        return true;
    }();
    (void)registered;
}

class HtmlUiTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        // These tests look at the engine's C++ side: the recording-only control shows no page.
        machine().reprofile({{"WebBrowser", "recording"}});
        registerTestPages();
    }

    static void script(const std::vector<std::string> &lines) { wpx::setUiScript(lines); }

    static std::vector<wpx::UiRecord> records(const std::string &kind) {
        std::vector<wpx::UiRecord> out;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == kind)
                out.push_back(record);
        return out;
    }

    static std::string logText() {
        std::string hostLog;
        EXPECT_TRUE(wpx::toHostPath(Logger::getInstance()->getFilePath(), hostLog));
        std::string text = wpxtest::readHostFile(hostLog);
        std::erase(text, '\r');
        return text;
    }
};

// A page dialog that keeps what reaches it from the page, and lets a test wait for page loads.
class RecordingDialog : public ui::Dialog {
public:
    explicit RecordingDialog(const std::string &page, const UiContext &context = getUiContext())
        : ui::Dialog(page, context) {}

    void onLoadComplete() override {
        {
            ipc::Mutex::Lock lock(seen.mutex);
            ++loads;
            seen.notifyAll();
        }
        ui::Dialog::onLoadComplete();
    }
    void onEvent(const std::string &name, const ui::EventParams &params) override {
        {
            ipc::Mutex::Lock lock(seen.mutex);
            events.push_back(name);
            for (const std::string &param : params)
                events.back() += "|" + param;
            seen.notifyAll();
        }
        if (name == "own")
            endDialog(4);
        else
            ui::Dialog::onEvent(name, params);
    }

    int loadCount() {
        ipc::Mutex::Lock lock(seen.mutex);
        return loads;
    }
    std::vector<std::string> eventList() {
        ipc::Mutex::Lock lock(seen.mutex);
        return events;
    }
    // Waits (at most 10 s) until the page has loaded `count` times.
    bool waitForLoads(int count) {
        ipc::Mutex::Lock lock(seen.mutex);
        try {
            while (loads < count)
                seen.wait(lock, 10000);
        } catch (const std::exception &) {
            return false;
        }
        return true;
    }
    ui::BrowserWindow *browserWindow() { return windowRef; }

private:
    ipc::Conditional seen;
    int loads = 0;
    std::vector<std::string> events;
};

} // namespace htmltest
