// The display-driver chain with fake drivers: which driver's action a player gets, in what order the
// drivers are asked, and what the observers see.
#include "WinDisplayDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A driver with a fixed reply (and, if given, an urgent action) that notes each time it is asked.
class FakeDriver final : public wpx::DisplayDriver {
public:
    // The list is held by reference, so it must outlive the driver. Several fakes given the same
    // list write into it in turn, which makes the order across drivers visible and not just the
    // calls to one of them.
    FakeDriver(std::string name, wpx::UiReply reply, std::optional<std::string> urgentAction,
               std::vector<std::string> &asked)
        : name_(std::move(name)), reply_(std::move(reply)), urgent_(std::move(urgentAction)), asked_(asked) {}

    // Notes the call even when there is nothing urgent to give, so a test can tell "asked and
    // declined" from "not asked". The answer is the same on each call.
    std::optional<std::string> urgent(const wpx::UiRequest &) override {
        asked_.push_back(name_ + ".urgent");
        return urgent_;
    }
    wpx::UiReply next(const wpx::UiRequest &) override {
        asked_.push_back(name_ + ".next");
        return reply_;
    }

private:
    std::string name_;
    wpx::UiReply reply_;
    std::optional<std::string> urgent_;
    std::vector<std::string> &asked_;
};

class FakeObserver final : public wpx::DisplayObserver {
public:
    // Flattens a record to "kind:text" and drops its middle field, so {"Dialog", "Setup", "shown"}
    // is seen as "Dialog:shown".
    void recorded(const wpx::UiRecord &record) override { seen.push_back(record.kind + ":" + record.text); }
    std::vector<std::string> seen;
};

// What one fake driver is built from: its answer to next and its answer to urgent. An empty
// urgent, written {} in the table, means it has nothing that overtakes the others.
struct DriverSetup {
    wpx::UiReply reply;
    std::optional<std::string> urgent;
};

struct ChainCase {
    const char *name;
    std::vector<DriverSetup> drivers; // named d0, d1... in priority order; the unattended driver comes last
    std::optional<std::string> unattended;
    std::optional<std::string> action; // what the player gets
    // Compared only when an action is expected; in the cases that end with std::nullopt it has no
    // effect.
    bool byDefault;
    std::vector<std::string> asked;
};

TEST(DisplayChain, TheFirstDriverThatActsOrHoldsDecides) {
    using wpx::UiReply;
    // The asked lists show two rounds: urgent goes through the drivers first, and next starts only
    // if that gave nothing. In the first case d0, d1 and d2 are all asked for something urgent,
    // d0.next passes, d1.next acts with "click 1", and d2.next is not reached.
    const ChainCase cases[] = {
        {"the first that acts wins; later drivers are not asked",
         {{UiReply::pass(), {}}, {UiReply::act("click 1"), {}}, {UiReply::act("click 2"), {}}},
         "click 9",
         "click 1",
         false,
         {"d0.urgent", "d1.urgent", "d2.urgent", "d0.next", "d1.next"}},
        {"an urgent action overtakes every driver's next",
         {{UiReply::act("click 1"), {}}, {UiReply::pass(), "close"}},
         "click 9",
         "close",
         false,
         {"d0.urgent", "d1.urgent"}},
        {"a holding driver keeps the window: no default is played",
         {{UiReply::pass(), {}}, {UiReply::hold(), {}}},
         "click 9",
         std::nullopt,
         false,
         {"d0.urgent", "d1.urgent", "d0.next", "d1.next"}},
        {"when every driver passes the player's default is played",
         {{UiReply::pass(), {}}, {UiReply::pass(), {}}},
         "click 9",
         "click 9",
         true,
         {"d0.urgent", "d1.urgent", "d0.next", "d1.next"}},
        {"without a default nothing is played",
         {{UiReply::pass(), {}}},
         std::nullopt,
         std::nullopt,
         false,
         {"d0.urgent", "d0.next"}},
    };
    for (const ChainCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // The fakes are owned here, while the list below holds plain pointers to them, so this
        // vector must live as long as the chain is used. Each fake sits on the heap, so its
        // address stays valid when the vector grows.
        std::vector<std::unique_ptr<FakeDriver>> fakes;
        std::vector<wpx::DisplayDriver *> drivers;
        for (const DriverSetup &setup : c.drivers) {
            std::string name(1, 'd');
            // The size before the push is the index of the driver about to be made: 0 gives "d0",
            // 1 gives "d1".
            name += std::to_string(fakes.size());
            fakes.push_back(std::make_unique<FakeDriver>(name, setup.reply, setup.urgent, asked));
            drivers.push_back(fakes.back().get());
        }
        // Comes last so that the request's default is reached only after the fakes have passed. It
        // does not write to the list, so the expected orders name fakes only.
        drivers.push_back(&wpx::unattendedDriver());
        FakeObserver observer;
        wpx::DisplayChain chain(drivers, {&observer});

        wpx::UiRequest request;
        request.target = "dialog 110";
        request.screen = [] { return wpx::UiScreen{"Setup", "", {}, "", "", "", "", "", ""}; };
        request.unattended = c.unattended;
        // Builds the record for whichever action was chosen; "click 1" reaches the observer as
        // "DialogAction:click 1".
        request.played = [](const std::string &action) {
            return wpx::UiRecord{"DialogAction", "Setup", action};
        };
        const std::optional<wpx::UiAction> got = chain.next(request);

        EXPECT_EQ(asked, c.asked);
        // An assertion and not an expectation, because the lines below dereference both optionals
        // once this one is known to be set.
        ASSERT_EQ(got.has_value(), c.action.has_value());
        if (got) {
            EXPECT_EQ(got->action, *c.action);
            EXPECT_EQ(got->unattended, c.byDefault);
            // The observer sees the action played, whichever driver gave it.
            EXPECT_EQ(observer.seen, std::vector<std::string>{"DialogAction:" + *c.action});
        } else {
            // Covers holding and having no default alike: without an action there is nothing to
            // record.
            EXPECT_TRUE(observer.seen.empty());
        }
    }
}

// Every observer sees what the players show and play, in the order it happens; a request without a
// played record adds nothing.
TEST(DisplayChain, ObserversSeeEveryShownAndPlayedRecordInOrder) {
    std::vector<std::string> asked;
    FakeDriver script("script", wpx::UiReply::act("IDNO"), std::nullopt, asked);
    FakeObserver first, second;
    wpx::DisplayChain chain({&script, &wpx::unattendedDriver()}, {&first, &second});

    // Goes straight to the observers without asking a driver, as does the DialogEnd record below.
    chain.record({"Dialog", "Setup", "shown"});
    wpx::UiRequest box;
    box.wait = true;
    box.screen = [] { return wpx::UiScreen{"Question", "Go on?", {}, "", "", "", "", "", ""}; };
    box.played = [](const std::string &answer) { return wpx::UiRecord{"MessageBox", "Question", answer}; };
    ASSERT_TRUE(chain.next(box));
    // The driver still answers the second request, but with no function to build a record from the
    // answer, the observers get nothing for it.
    box.played = nullptr;
    ASSERT_TRUE(chain.next(box));
    chain.record({"DialogEnd", "Setup", ""});

    // Four calls leave three entries, because the second message box is not recorded. The last one
    // ends in a colon since its text is empty.
    const std::vector<std::string> expected = {"Dialog:shown", "MessageBox:IDNO", "DialogEnd:"};
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(second.seen, expected);
}

} // namespace
