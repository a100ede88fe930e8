// The progress page shown while msiexec installs the runtime, and what moves its bar: the step
// timetable that announces the installation's steps through the operation mailbox, the sequence that
// turns those steps into bar positions, and the watch over the installer's child processes that
// holds the bar while none runs or one shows a window.
#pragma once

#include "OperationSequence.h"
#include "Runnable.h"
#include "WinTypes.h"

#include <array>
#include <cstdint>

// One step of the installation: its id and the seconds it usually takes, which is also its weight on
// the bar.
struct SetupProgressStep {
    int32_t id;
    int32_t seconds;
};
inline constexpr std::array<SetupProgressStep, 7> setupProgressSteps{
    {{1, 10}, {2, 10}, {3, 50}, {4, 20}, {5, 10}, {6, 30}, {7, 6}}};

// A new sequence over the mailbox with the steps' weights, driving sink; the caller deletes it.
progress::OperationSequence *buildSetupProgressSequence(progress::OperationMemory *mailbox,
                                                        progress::ProgressUpdater *sink);

// The step timetable: after each of steps 2 to 6 has had its seconds, posts it started and at once
// finished into the mailbox. Steps 1 and 7 are never posted, so the sequence never ends by itself.
class UpdateProgress : public ipc::Runnable {
public:
    void run() override;
};

// What the installer's child processes show.
enum ChildWindowsStatus {
    ChildrenWithoutWindows = 0, // child processes run, none shows a visible window
    NoChildProcess = 1,
    ChildWindowVisible = 2,
};

// Throws WpxError<std::runtime_error> "EnumWindows failed" when the windows cannot be listed, and
// ipc errors when the process list cannot be read.
ChildWindowsStatus getWindowsInChildProcessesStatus();

// Decides whether the bar may move: asks the child processes' status on the first call and again
// once more than 500 ms have passed since the last answer; the bar is held while no child runs or a
// child shows a window. Used from one thread at a time.
class ChildWindowGate {
public:
    using StatusSource = ChildWindowsStatus (*)();

    explicit ChildWindowGate(StatusSource source);
    // The next call asks again.
    void reset() { childWindowState = 0; }
    bool allowsMove();

private:
    StatusSource source;
    int childWindowState = 0; // 0 not checked yet, 1 the bar may move, 2 the bar is held
    LONGLONG lastCheck = 0;
    double frequency;
};
