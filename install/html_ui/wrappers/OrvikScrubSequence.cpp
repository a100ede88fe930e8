// The removal sequence of out-of-date runtime versions and its five page dialogs.
#include "html_ui/wrappers/OrvikScrubSequence.h"

#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"
#include "html_ui/engine/BrowserWindow.h"

#include <memory>

namespace orvscrub::ui {

namespace {

// The installer's own version: the finder never offers it.
const char *const installerVersion = "1.8.0_93";

// Page event names.
const std::string linkEvent = "a";
// First parameter of the "a" event sent by the summary page's list link. Events with another
// parameter go on to Dialog::onEvent, which opens the parameter in the browser.
const std::string manageListLinkParam = "manageListLink";
const std::string checkboxClickedEvent = "checkbox_clicked";
const std::string viewListLinkParam = "viewListLink";

// Runs one script call in the page and drops its result.
void runScript(::ui::BrowserWindow *window, const std::string &script) {
    VARIANT result;
    // Makes the result a valid empty VARIANT, so that VariantClear can release whatever the script
    // call leaves in it, even if that is nothing.
    VariantInit(&result);
    window->execScript(&result, script);
    VariantClear(&result);
}

void logInfo(const char *function, const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, function, text);
}

} // namespace

// Without the escaping, a quote in a display name would end the literal early and break the script
// call. For example, a\b'c becomes a\\b\'c. Multi-byte UTF-8 characters pass unchanged, since none
// of their bytes equals one of the escaped characters.
std::string scriptString(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
        case '\'':
            out += '\\';
            out += c;
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

OrvikScrubDRSDialog::OrvikScrubDRSDialog(const std::vector<InstalledRuntimeEntry> &list,
                                         const UiContext &context)
    : Dialog("orvikscrub_drs.html", context), list(list) {}

// Adds one row per version before handing over to the base class's own load handling.
void OrvikScrubDRSDialog::onLoadComplete() {
    for (const InstalledRuntimeEntry &entry : list)
        runScript(windowRef,
                  tstrings::format("addListItem('%s');", scriptString(entry.getDisplayName()).c_str()));
    Dialog::onLoadComplete();
}

OrvikScrubDialog::OrvikScrubDialog(const UiContext &context) : Dialog("orvikscrub.html", context) {}

void OrvikScrubDialog::onEvent(const std::string &name, const ::ui::EventParams &params) {
    // The name is tested first, so params.at(0), which throws when there are no parameters, is
    // evaluated only for link events. Returning here keeps the base class from opening
    // "manageListLink" as an address.
    if (name == linkEvent && params.at(0) == manageListLinkParam) {
        endDialog(pageLinkResult);
        return;
    }
    Dialog::onEvent(name, params);
}

OrvikScrubVersionsDialog::OrvikScrubVersionsDialog(const UiContext &context)
    : Dialog("orvikscrub_versions.html", context) {}

void OrvikScrubVersionsDialog::onLoadComplete() {
    // One character per row in list order: three versions with the first and last ticked give
    // "101". The rows are added first, then the ticks are sent in a single call.
    std::string ticks;
    for (size_t i = 0; i < list.size(); ++i) {
        runScript(windowRef, tstrings::format("addListItem('%d','%s');", static_cast<int>(i),
                                              scriptString(list[i].entry.getDisplayName()).c_str()));
        ticks += list[i].selected ? '1' : '0';
    }
    if (!list.empty())
        runScript(windowRef, tstrings::format("updateListItems('%s');", ticks.c_str()));
    Dialog::onLoadComplete();
}

void OrvikScrubVersionsDialog::onEvent(const std::string &name, const ::ui::EventParams &params) {
    if (name == checkboxClickedEvent) {
        const std::string &ticks = params.at(0);
        // Reads the same one-character-per-row form back. Only '1' counts as ticked; a string
        // shorter than the list leaves the remaining entries as they were, and surplus characters
        // are ignored. With three entries, "10" ticks the first, clears the second and keeps the
        // third.
        for (size_t i = 0; i < list.size() && i < ticks.size(); ++i)
            list[i].selected = ticks[i] == '1';
    }
    Dialog::onEvent(name, params);
}

OrvikScrubProgressDialog::OrvikScrubProgressDialog(const UiContext &context)
    : Dialog("orvikscrub_progress.html", context) {}

// Needs a loaded page, which is why removeSelected calls show first. number counts from 1 up to
// total.
void OrvikScrubProgressDialog::setStatus(const std::string &name, int number, int total) {
    runScript(windowRef,
              tstrings::format("setStatus('%s','%d','%d')", scriptString(name).c_str(), number, total));
}

void OrvikScrubProgressDialog::setDone(bool value) {
    // Only records the state; the page is told about it in onLoadComplete.
    done = value;
}

void OrvikScrubProgressDialog::onLoadComplete() {
    // The script's argument is the reverse of done: 1 selects the progress view while removals
    // run, 0 the completion view.
    runScript(windowRef, tstrings::format("showProgressView(%d)", done ? 0 : 1));
    Dialog::onLoadComplete();
}

void OrvikScrubProgressDialog::onEvent(const std::string &name, const ::ui::EventParams &params) {
    // Ends the dialog with result 4, on which showSequence opens the result lists; other links are
    // left to the base class.
    if (name == linkEvent && params.at(0) == viewListLinkParam) {
        endDialog(pageLinkResult);
        return;
    }
    Dialog::onEvent(name, params);
}

OrvikScrubCompleteDialog::OrvikScrubCompleteDialog(const std::vector<InstalledRuntimeEntry> &removed,
                                                   const std::vector<InstalledRuntimeEntry> &remaining,
                                                   const UiContext &context)
    : Dialog("orvikscrub_complete.html", context), removed(removed), remaining(remaining) {}

void OrvikScrubCompleteDialog::onLoadComplete() {
    // Both loops call the same script function, whose first argument names the list on the page
    // that receives the row.
    for (const InstalledRuntimeEntry &entry : removed)
        runScript(windowRef, tstrings::format("addListItem('%s', '%s');", "uninstalledList",
                                              scriptString(entry.getDisplayName()).c_str()));
    for (const InstalledRuntimeEntry &entry : remaining)
        runScript(windowRef, tstrings::format("addListItem('%s', '%s');", "remainingList",
                                              scriptString(entry.getDisplayName()).c_str()));
    Dialog::onLoadComplete();
}

namespace {

// Removes the ticked versions behind the progress page; false when none is ticked (no page shown).
// Returns the progress page, shown again in its completion view, through `page`.
bool removeSelected(std::vector<ScrubChoice> &choice, std::unique_ptr<OrvikScrubProgressDialog> &page) {
    const char *const function = "orvscrub::ui::showSequence";
    // Counted beforehand because each status call needs the total, and because no page must appear
    // when nothing is ticked.
    int total = 0;
    for (const ScrubChoice &c : choice)
        total += c.selected ? 1 : 0;
    if (total == 0)
        return false;
    page = std::make_unique<OrvikScrubProgressDialog>(getUiContext());
    // Returns once the page has loaded, so the script calls below have a page to run in.
    page->show();
    int number = 1;
    for (ScrubChoice &c : choice) {
        if (!c.selected)
            continue;
        // Sent before the removal starts, so the page names the version being worked on. Only
        // ticked entries are numbered: ticked, unticked, ticked gives 1 of 2, then 2 of 2.
        page->setStatus(c.entry.getDisplayName(), number, total);
        number += 1;
        if (OrvikScrub::uninstallOVMVersion(c.entry.getText(), c.entry.is64Bit())) {
            logInfo(function, "Out-of-date Orvik uninstall success: " + c.entry.getText());
        } else {
            // From here on selected means "was removed". showResultLists relies on this to sort
            // the entries; the loop goes on to the next version after a failure.
            c.selected = false;
            WPX_LOG(Logger::ERROR_LEVEL, function, "Out-of-date Orvik uninstall error: " + c.entry.getText());
        }
    }
    // True means that removals were attempted and the page exists, even if each of them failed.
    return true;
}

void showResultLists(const std::vector<ScrubChoice> &choice) {
    const char *const function = "orvscrub::ui::showSequence";
    std::vector<InstalledRuntimeEntry> removed;
    std::vector<InstalledRuntimeEntry> remaining;
    for (const ScrubChoice &c : choice) {
        // Versions the user left unticked and versions whose removal failed both count as
        // remaining.
        if (c.selected) {
            logInfo(function, "Out-of-date Orvik removed: " + c.entry.getText());
            removed.push_back(c.entry);
        } else {
            logInfo(function, "Out-of-date Orvik remaining: " + c.entry.getText());
            remaining.push_back(c.entry);
        }
    }
    OrvikScrubCompleteDialog(removed, remaining, getUiContext()).showModal();
}

} // namespace

void showSequence(const std::vector<InstalledRuntimeEntry> &list) {
    std::vector<ScrubChoice> defaults;
    // The starting ticks come from the preselected flag of each entry. This copy is kept
    // unchanged, so that leaving the list page can restore it.
    for (const InstalledRuntimeEntry &entry : list)
        defaults.push_back({(entry.getFlags() & InstalledRuntimeEntry::preselected) != 0, entry});
    std::vector<ScrubChoice> choice = defaults;

    // Both pages live until the end, so the UI thread and its windows stay up across the flow.
    // Declared before the progress page: destroyed after it.
    OrvikScrubDialog summary(getUiContext());
    OrvikScrubVersionsDialog versions(getUiContext());
    int result = summary.showModal();
    // Alternates between summary and list for as long as the summary's link is used. Summary 4,
    // list 3, summary 2 removes the default choice; summary 4, list 2 removes the user's choice
    // without showing the summary again.
    while (result == pageLinkResult) {
        // Must be set before showModal, because the page's rows and ticks are built from it when
        // the page loads.
        versions.list = choice;
        if (versions.showModal() == 2) {
            choice = versions.list;
            result = 2;
            break;
        }
        choice = defaults; // "Back" or closed: the user's ticks are dropped
        result = summary.showModal();
    }
    // Only "next" leads to removal; closing the summary or going back from it ends the sequence
    // with nothing removed.
    if (result != 2)
        return;

    std::unique_ptr<OrvikScrubProgressDialog> progress;
    // With nothing ticked, progress stays null, so the function has to return before using it.
    if (!removeSelected(choice, progress))
        return;
    progress->hide();
    // Set while the page is hidden and before it is shown again, so that it comes back in its
    // completion view.
    progress->setDone(true);
    if (progress->showModal() == pageLinkResult)
        showResultLists(choice);
}

void runSequence() {
    const char *const function = "orvscrub::ui::runSequence";
    try {
        std::vector<InstalledRuntimeEntry> list;
        OrvikScrub::findOutOfDate(list, installerVersion);
        logInfo(function, "Out-of-date Orvik versions detected: " + std::to_string(list.size()));
        if (list.empty())
            return;
        // Under a deployment rule set the user only sees the notice; its result is ignored and no
        // removal page follows.
        if (OrvikScrub::isDeploymentRuleSetPresent()) {
            OrvikScrubDRSDialog(list, getUiContext()).showModal();
            logInfo(function, "DRS detected, skipping out-of-date Orvik uninstall");
            return;
        }
        showSequence(list);
    } catch (const std::exception &e) {
        // Errors from the finder, the pages or the cleaner are logged and end here, so they do not
        // reach the installation that called this.
        logException(WPX_SOURCE_LOCATION(function), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(function));
    }
}

} // namespace orvscrub::ui
