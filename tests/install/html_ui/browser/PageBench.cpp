// Page latency of the web-browser control on the real engine (scripts/bench-pages.sh): page dialogs
// shown one after the other in one process, as the removal pages are (the ones shown before stay,
// hidden); for each, the seconds from
// its show (the control made, the page navigated) until the page has loaded and its window is
// shown. Prints one line per page: "<n> <seconds>". Runs on a scratch machine of its own.
#include "html_ui/engine/Dialog.h"

#include "WpxMachineControl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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
        shown.push_back(std::make_unique<ui::Dialog>("orvikscrub.html", UiContext{"en", ""}));
        const auto start = std::chrono::steady_clock::now();
        try {
            shown.back()->show();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "page %d: %s\n", n, e.what());
            status = 1;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%d %.4f\n", n, took.count());
        std::fflush(stdout);
        shown.back()->hide();
    }
    shown.clear();
    wpx::endBrowserEngines();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
