// The removal pages' dialogs without a page shown: script string literals and the version list's
// check-box event.
#include "html_ui/wrappers/OrvikScrubSequence.h"

#include "TestMachine.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orvscrub::ui::ScrubChoice;

TEST(ScriptStringTest, EscapesWhatEndsOrBreaksASingleQuotedLiteral) {
    struct Case {
        const char *text;
        const char *literal;
    } cases[] = {
        {"Orvik 7 Update 45 (64-bit)", "Orvik 7 Update 45 (64-bit)"},
        {"it's", "it\\'s"},
        {"C:\\x\\", "C:\\\\x\\\\"},
        {"\\'", "\\\\\\'"},
        {"a\r\nb", "a\\r\\nb"},
        {"\"quoted\" <b>", "\"quoted\" <b>"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(orvscrub::ui::scriptString(c.text), c.literal) << c.text;
}

class VersionListEventTest : public wpxtest::MachineTest {
protected:
    static std::vector<bool> ticks(const orvscrub::ui::OrvikScrubVersionsDialog &page) {
        std::vector<bool> out;
        for (const ScrubChoice &choice : page.list)
            out.push_back(choice.selected);
        return out;
    }
};

TEST_F(VersionListEventTest, CheckboxClickedSetsTheTicksItNames) {
    orvscrub::ui::OrvikScrubVersionsDialog page(getUiContext());
    for (const char *version : {"1.6.0_20", "1.7.0_45", "1.8.0_25"})
        page.list.push_back({true, InstalledRuntimeEntry(version, false)});

    page.onEvent("checkbox_clicked", {"101"});
    EXPECT_EQ(ticks(page), (std::vector<bool>{true, false, true}));
    // A shorter text leaves the rest; a longer one's extra characters are ignored; anything but
    // "1" clears.
    page.onEvent("checkbox_clicked", {"0"});
    EXPECT_EQ(ticks(page), (std::vector<bool>{false, false, true}));
    page.onEvent("checkbox_clicked", {"11x1111"});
    EXPECT_EQ(ticks(page), (std::vector<bool>{true, true, false}));
    // Other events leave the ticks; the event without its parameter throws for the external object
    // to report, and changes nothing.
    page.onEvent("next_page", {"000"});
    EXPECT_THROW(page.onEvent("checkbox_clicked", {}), std::runtime_error);
    EXPECT_EQ(ticks(page), (std::vector<bool>{true, true, false}));
}

TEST_F(VersionListEventTest, LinkEventsWithoutTheirTargetThrow) {
    orvscrub::ui::OrvikScrubDialog summary(getUiContext());
    orvscrub::ui::OrvikScrubProgressDialog progress(getUiContext());
    EXPECT_THROW(summary.onEvent("a", {}), std::runtime_error);
    EXPECT_THROW(progress.onEvent("a", {}), std::runtime_error);
}

} // namespace
