// The removal of out-of-date runtime versions after a successful installation: the finder's list
// either shown as a notice (a deployment rule set governs the machine) or offered for removal on the
// summary page, the optional check-box list, the progress page while the cleaner removes the chosen
// versions one by one, and the optional list of the versions removed and remaining.
#pragma once

#include "html_ui/engine/Dialog.h"
#include "scrub/OrvikScrub.h"

#include <string>
#include <vector>

namespace orvscrub::ui {

// One version offered for removal and whether it is ticked.
struct ScrubChoice {
    bool selected;
    InstalledRuntimeEntry entry;
};

// Page results of the removal pages besides those of ui::Dialog: a page's own link.
constexpr int pageLinkResult = 4;

// The text as the content of a script string literal in single quotes: each backslash and single
// quote preceded by a backslash, carriage return and line feed written \r and \n.
std::string scriptString(const std::string &text);

// Notice that only lists the versions (deployment rule set).
class OrvikScrubDRSDialog : public ::ui::Dialog {
public:
    OrvikScrubDRSDialog(const std::vector<InstalledRuntimeEntry> &list, const UiContext &context);
    void onLoadComplete() override;

private:
    std::vector<InstalledRuntimeEntry> list;
};

// Summary page: "next" removes, the list link (result 4) shows the list page.
class OrvikScrubDialog : public ::ui::Dialog {
public:
    explicit OrvikScrubDialog(const UiContext &context);
    void onEvent(const std::string &name, const ::ui::EventParams &params) override;
};

// Check-box list of the versions; the sequence assigns the list before showing the page and reads
// the user's ticks back from it afterwards.
class OrvikScrubVersionsDialog : public ::ui::Dialog {
public:
    explicit OrvikScrubVersionsDialog(const UiContext &context);
    void onLoadComplete() override;
    void onEvent(const std::string &name, const ::ui::EventParams &params) override;

    std::vector<ScrubChoice> list;
};

// Progress page: the status of each removal, then (after setDone(true) and a new show) the
// completion view with the link to the result lists (result 4).
class OrvikScrubProgressDialog : public ::ui::Dialog {
public:
    explicit OrvikScrubProgressDialog(const UiContext &context);
    void setStatus(const std::string &name, int number, int total);
    void setDone(bool value);
    void onLoadComplete() override;
    void onEvent(const std::string &name, const ::ui::EventParams &params) override;

private:
    bool done = false;
};

// Result lists: the versions removed and those remaining.
class OrvikScrubCompleteDialog : public ::ui::Dialog {
public:
    OrvikScrubCompleteDialog(const std::vector<InstalledRuntimeEntry> &removed,
                             const std::vector<InstalledRuntimeEntry> &remaining, const UiContext &context);
    void onLoadComplete() override;

private:
    std::vector<InstalledRuntimeEntry> removed;
    std::vector<InstalledRuntimeEntry> remaining;
};

// Finds the out-of-date versions and runs the pages; never throws, and nothing it does changes the
// installation's result.
void runSequence();
// The removal pages over a non-empty list of out-of-date versions.
void showSequence(const std::vector<InstalledRuntimeEntry> &list);

} // namespace orvscrub::ui
