// Shared pieces of the real-engine page tests: a fresh machine per test (its web-browser control is
// the real engine), page dialogs in any of the pages' languages, what the page shows read back
// through the host's own script calls, and the transcript's page records.
#pragma once

#include "HtmlUiTest.h"

#include "common/tstrings.h"
#include "html_ui/engine/BrowserWindow.h"

#include <nlohmann/json.hpp>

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

class BrowserPageTest : public wpxtest::MachineTest {
protected:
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
