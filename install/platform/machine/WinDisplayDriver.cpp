/*
 * Turns a player's request into at most one action by asking the drivers in list order, and
 * reports that action to the observers before the player gets it. Queries such as attended() stop
 * at the first driver that answers, while notices such as windowGone() reach every driver. The
 * chain keeps bare pointers to drivers and observers and does not delete them, so they must
 * outlive it. The helpers fill numbered texts and build the keys that tell windows apart.
 */
#include "WinDisplayDriver.h"
#include "WinMachineUtil.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace wpx {

DisplayChain::DisplayChain(std::vector<DisplayDriver *> drivers, std::vector<DisplayObserver *> observers)
    : drivers_(std::move(drivers)), observers_(std::move(observers)) {}

// Two passes: an urgent action from a late driver beats an ordinary one from an earlier driver,
// because every urgent() is tried before the first next(). Returns nothing, and records nothing,
// when a driver holds the window or all of them pass.
std::optional<UiAction> DisplayChain::next(const UiRequest &request) {
    std::optional<UiAction> chosen;
    for (DisplayDriver *driver : drivers_)
        if (std::optional<std::string> action = driver->urgent(request)) {
            chosen = UiAction{std::move(*action), false};
            break;
        }
    for (size_t i = 0; !chosen && i < drivers_.size(); ++i) {
        UiReply reply = drivers_[i]->next(request);
        if (reply.kind == UiReply::Kind::Hold)
            return std::nullopt;
        if (reply.kind == UiReply::Kind::Act)
            chosen = UiAction{std::move(reply.action), reply.unattended};
    }
    // Recorded before the player plays it: the action may end the window, and whoever waits for
    // that may read the transcript at once.
    if (chosen && request.played)
        record(request.played(chosen->action));
    return chosen;
}

void DisplayChain::record(const UiRecord &record) {
    for (DisplayObserver *observer : observers_)
        observer->recorded(record);
}

bool DisplayChain::attended() {
    for (DisplayDriver *driver : drivers_)
        if (driver->attended())
            return true;
    return false;
}

bool DisplayChain::childNeedsOwnProcessGroup() {
    for (DisplayDriver *driver : drivers_)
        if (driver->childNeedsOwnProcessGroup())
            return true;
    return false;
}

bool DisplayChain::showsProgress() {
    for (DisplayDriver *driver : drivers_)
        if (driver->showsProgress())
            return true;
    return false;
}

void DisplayChain::showProgress(const UiProgress &progress) {
    for (DisplayDriver *driver : drivers_)
        driver->showProgress(progress);
}

void DisplayChain::windowGone(const std::string &key) {
    for (DisplayDriver *driver : drivers_)
        driver->windowGone(key);
}

void DisplayChain::say(const std::string &line) {
    for (DisplayDriver *driver : drivers_)
        driver->say(line);
}

// Earlier drivers win when several offer a close; the later offers are not looked at in this call.
std::string DisplayChain::closeOffered() {
    for (DisplayDriver *driver : drivers_)
        if (std::string key = driver->closeOffered(); !key.empty())
            return key;
    return {};
}

void DisplayChain::closeTaken(const std::string &key) {
    for (DisplayDriver *driver : drivers_)
        driver->closeTaken(key);
}

void DisplayChain::closeRefused(const std::string &key, const std::string &caption) {
    for (DisplayDriver *driver : drivers_)
        driver->closeRefused(key, caption);
}

// With values {"A", "B"}, "%2: %1 %3" gives "B: A %3", as the third value does not exist. Inserted
// values are not scanned again, so a "%1" inside a value stays. In "%%1" the first percent sign is
// copied and the "%1" after it is still replaced.
std::string fillText(const std::string &text, const std::vector<std::string> &values) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (text[at] == '%' && next >= '1' && next <= '9' &&
            static_cast<size_t>(next - '1') < values.size()) {
            out += values[static_cast<size_t>(next - '1')];
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

// "Dialog 110" with instance 0x1a2b gives "dialog 110#1a2b"; with instance 0 on thread 4711 it
// gives "dialog 110#t4711". The "t" is no hexadecimal digit, so a thread suffix cannot equal an
// instance suffix. With instance 0 the key must be built on the same thread each time to match.
std::string uiWindowKey(const std::string &target, uintptr_t instance) {
    char suffix[48];
    if (instance != 0)
        std::snprintf(suffix, sizeof suffix, "#%llx", static_cast<unsigned long long>(instance));
    else
        std::snprintf(suffix, sizeof suffix, "#t%lld", static_cast<long long>(gettid()));
    return wpx::asciiLower(target) + suffix;
}

namespace {

class UnattendedDriver final : public DisplayDriver {
public:
    UiReply next(const UiRequest &request) override {
        return request.unattended ? UiReply::act(*request.unattended, true) : UiReply::pass();
    }
};

} // namespace

DisplayDriver &unattendedDriver() {
    static UnattendedDriver driver;
    return driver;
}

} // namespace wpx
