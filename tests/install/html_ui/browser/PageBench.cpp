// Page latency of the web-browser control on the real engine (scripts/bench-pages.sh): page dialogs
// shown one after the other in one process, as the removal pages are (the ones shown before stay,
// hidden). For each page, the seconds from its show (the control made, the page navigated) until the
// page has loaded and its window is shown. Each show starts when the UI thread is free, as a person's
// click finds it: after the page before was shown, the UI thread still takes its screenshot, and the
// time it was busy with that is printed beside. One line per page: "<n> <seconds> <busy seconds>".
// Runs on a scratch machine of its own.
#include "html_ui/engine/Dialog.h"
#include "html_ui/engine/UIThread.h"

#include "WpxMachineControl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Nothing : ipc::Runnable {
    void run() override {}
};

// Seconds until the UI thread has done what it was doing.
double waitForIdleUiThread() {
    const auto start = std::chrono::steady_clock::now();
    ui::UIThread thread;
    Nothing nothing;
    thread.execute(&nothing);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 5;
    char pattern[] = "/tmp/wpx-pagebench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string folder = pattern;
    wpx::createMachine(folder, {});
    wpx::useMachine(folder);
    int status = 0;
    // The dialogs stay until the end, hidden, as the removal sequence keeps its first pages.
    std::vector<std::unique_ptr<ui::Dialog>> shown;
    for (int n = 1; n <= pages && status == 0; ++n) {
        const double busy = n > 1 ? waitForIdleUiThread() : 0;
        shown.push_back(std::make_unique<ui::Dialog>("orvikscrub.html", UiContext{"en", ""}));
        const auto start = std::chrono::steady_clock::now();
        try {
            shown.back()->show();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "page %d: %s\n", n, e.what());
            status = 1;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%d %.4f %.4f\n", n, took.count(), busy);
        std::fflush(stdout);
        shown.back()->hide();
    }
    shown.clear();
    wpx::endBrowserEngines();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
