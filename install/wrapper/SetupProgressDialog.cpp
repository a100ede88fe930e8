#include "SetupProgressDialog.h"

#include "OperationMailbox.h"
#include "Process.h"
#include "Thread.h"
#include "WpxError.h"

#include "Windows.h"

#include <algorithm>
#include <stdexcept>

progress::OperationSequence *buildSetupProgressSequence(progress::OperationMemory *mailbox,
                                                        progress::ProgressUpdater *sink) {
    progress::OperationSequenceBuilder builder;
    for (const SetupProgressStep &step : setupProgressSteps)
        builder.setChunkWeight(step.id, step.seconds);
    return builder.build(mailbox, sink);
}

void UpdateProgress::run() {
    for (const SetupProgressStep &step : setupProgressSteps) {
        if (step.id == 1 || step.id == 7)
            continue; // the first and last steps are left to the sequence's own timing
        ipc::Thread::sleep(static_cast<unsigned>(step.seconds) * 1000u);
        progress::ClientOperation announce(step.id, progress::operationSequenceMemoryName);
    }
}

namespace {

// The enumeration's state: the children to look for and whether a visible window of one was found.
struct ChildWindowSearch {
    const std::vector<uint32_t> *children;
    bool found = false;
};

BOOL noteVisibleChildWindow(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<ChildWindowSearch *>(parameter);
    if (!IsWindowVisible(window))
        return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (std::find(search->children->begin(), search->children->end(), processId) == search->children->end())
        return TRUE;
    search->found = true;
    return FALSE;
}

} // namespace

ChildWindowsStatus getWindowsInChildProcessesStatus() {
    const std::vector<uint32_t> children = ipc::Process::getCurrent().getChildren();
    if (children.empty())
        return NoChildProcess;
    ChildWindowSearch search{&children};
    if (!EnumWindows(noteVisibleChildWindow, reinterpret_cast<LPARAM>(&search)) && !search.found)
        throw makeWpxError("EnumWindows failed", WPX_SOURCE_LOCATION("getWindowsInChildProcessesStatus"));
    return search.found ? ChildWindowVisible : ChildrenWithoutWindows;
}

ChildWindowGate::ChildWindowGate(StatusSource source) : source(source) {
    LARGE_INTEGER counterFrequency;
    QueryPerformanceFrequency(&counterFrequency);
    frequency = static_cast<double>(counterFrequency.QuadPart);
}

bool ChildWindowGate::allowsMove() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (childWindowState == 0 || static_cast<double>(now.QuadPart - lastCheck) * 1000 / frequency > 500) {
        childWindowState = source() == ChildrenWithoutWindows ? 1 : 2;
        lastCheck = now.QuadPart;
    }
    return childWindowState != 2;
}
