// orvdownloadbench: times the installer's own package download and package digest on the emulated
// machine named by WPX_MACHINE, for scripts/bench-download.sh (a benchmark, not a test).
//
//   orvdownloadbench download <URL> <Windows path>   the download worker, as a silent run uses it
//   orvdownloadbench digest <Windows path>           the SHA-256 digest the flow checks packages with
//
// Prints the elapsed wall-clock seconds; ends with 1 (and a message) when the step failed.
#include "wrapper/HttpDownloadWorker.h"
#include "wrapper/UpdateUtils.h"

#include "Windows.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "download" && argc == 4) || (mode == "digest" && argc == 3))) {
        std::fprintf(stderr, "usage: orvdownloadbench download <URL> <path> | digest <path>\n");
        return 2;
    }
    const auto began = std::chrono::steady_clock::now();
    if (mode == "download") {
        HttpDownloadWorker worker;
        worker.start(argv[2], argv[3], true);
        // Polled far more often than the download page does, so the figure is the worker's own time.
        while (worker.getStatus() == HttpDownloadWorker::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (worker.getStatus() != 0) {
            std::fprintf(stderr, "download failed: worker error %d, system error %d\n", worker.getErrorCode(),
                         worker.getSystemError());
            return 1;
        }
    } else {
        char digest[65];
        if (!getCheckSum(argv[2], digest, sizeof digest, CALG_SHA_256, 32)) {
            std::fprintf(stderr, "digest failed\n");
            return 1;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    std::printf("%.4f\n", elapsed.count());
    return 0;
}
