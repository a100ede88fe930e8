// Shared pieces of the real-engine page tests: a fresh machine per test (its web-browser control is
// the real engine), page dialogs in any of the pages' languages, what the page shows read back
// through the host's own script calls, and the transcript's page records.
#pragma once

#include "HtmlUiTest.h"

#include "common/tstrings.h"
#include "html_ui/engine/BrowserWindow.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace browsertest {

using Json = nlohmann::json;
using htmltest::RecordingDialog;

inline const std::vector<std::string> kLanguages = {"de", "en",    "es", "fr",    "it",   "ja",
                                                    "ko", "pt_BR", "sv", "zh_CN", "zh_TW"};
inline const std::vector<std::string> kPages = {"orvikscrub.html", "orvikscrub_versions.html",
                                                "orvikscrub_progress.html", "orvikscrub_complete.html",
                                                "orvikscrub_drs.html"};

// Ids of the host's processes whose command lines name the text (the engine's profile lies in the
// machine folder).
inline std::vector<std::string> processesNaming(const std::string &text) {
    std::vector<std::string> found;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc != nullptr ? readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string line;
        try {
            std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
            line.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } catch (const std::exception &) {
            continue; // the process ended while it was read
        }
        if (line.find(text) != std::string::npos)
            found.push_back(entry->d_name);
    }
    if (proc != nullptr)
        closedir(proc);
    return found;
}

class BrowserPageTest : public wpxtest::MachineTest {
protected:
    // Processes of the machine's browser engine.
    std::vector<std::string> engineProcesses() { return processesNaming(machine().dir() + "/state/engine/"); }

    // A page's context in a language.
    static UiContext inLanguage(const std::string &locale) { return UiContext{locale, ""}; }

    // The value of a script expression in the page the dialog shows (through the host's own script
    // call, as the page classes make theirs).
    static Json evaluate(RecordingDialog &dialog, const std::string &expression) {
        VARIANT result;
        VariantInit(&result);
        dialog.browserWindow()->execScript(&result, "JSON.stringify(" + expression + ")");
        std::string text;
        if (result.vt == VT_BSTR)
            text = tstrings::wideToUtf8(wpx::bstrText(result.bstrVal));
        VariantClear(&result);
        return Json::parse(text, nullptr, false);
    }

    static std::vector<wpx::UiRecord> records(const std::string &kind, const std::string &page = "") {
        std::vector<wpx::UiRecord> out;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == kind && (page.empty() || record.caption == page))
                out.push_back(record);
        return out;
    }
    static std::vector<std::string> texts(const std::vector<wpx::UiRecord> &list) {
        std::vector<std::string> out;
        for (const wpx::UiRecord &record : list)
            out.push_back(record.text);
        return out;
    }
};

} // namespace browsertest
