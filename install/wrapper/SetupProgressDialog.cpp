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
