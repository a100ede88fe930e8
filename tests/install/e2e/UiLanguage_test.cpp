// The installer's boxes and pages speak the machine's UI language: runs that end before any download
// on machines whose first UI language is not English.
#include "InstallerRun.h"

#include "Windows.h"

namespace e2e {
namespace {

class UiLanguageTest : public InstallerTest {};

TEST_F(UiLanguageTest, BoxesAndPagesShowTheTextsOfTheUserInterfaceLanguage) {
    struct Case {
        std::string uiLanguages;
        std::vector<std::string> arguments;
        // The first record of this kind written by the run is the one checked, whatever other
        // records come with it.
        std::string kind; // of the transcript record looked at
        std::string caption;
        // Searched for inside the record's text, while the caption has to match whole.
        std::string textPart;
    };
    const std::vector<Case> cases = {
        {"de-DE", {"/h"}, "MessageBox", "Fehler - Orvik-Installationsprogramm", "Syntax: "},
        {"de-DE",
         {"TEST_CONFIG_FILE_ERRORS=313"},
         "MessageBox",
         "Orvik-Installation nicht abgeschlossen",
         "Die Konfigurationsdatei <path_to_config_file> ist in Zeile <line number> fehlerhaft."},
        {"de-DE", {"TEST_WELCOME_DIALOG=1"}, "Dialog", "Orvik-Setup - Willkommen", "Willkommen bei Orvik"},
        {"de-DE", {"TEST_WELCOME_DIALOG=1"}, "Dialog", "", "&Installieren >"},
        {"ja-JP", {"/h"}, "MessageBox", "エラー - Orvik インストーラー", "使用法: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uiLanguages + " " + c.arguments[0]);
        machine().reprofile({{"UILanguages", c.uiLanguages}});
        // Records already in the transcript are counted before the run so that the search starts
        // behind them. Without this, the second German case could match the message box of the
        // first.
        const size_t before = wpx::readUiTranscript().size();
        const RunResult run = runInstaller(c.arguments);
        const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
        const wpx::UiRecord *shown = nullptr;
        for (size_t i = before; i < records.size() && shown == nullptr; ++i)
            if (records[i].kind == c.kind)
                shown = &records[i];
        // The checks below read through this pointer, so a run without such a record ends the test
        // here and shows its log.
        ASSERT_NE(shown, nullptr) << run.log;
        // An empty caption means it is not compared, as in the fourth case, which is only about
        // the button text.
        if (!c.caption.empty()) {
            EXPECT_EQ(shown->caption, c.caption);
        }
        EXPECT_NE(shown->text.find(c.textPart), std::string::npos) << shown->text;
    }
}

} // namespace
} // namespace e2e
