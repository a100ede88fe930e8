/*
 * Attaches to the named shared memory, creating it first only when opening fails with a
 * PlatformError; either way, records are then posted through the opened view.
 */
#include "progress/OperationMailbox.h"
#include "ipc/Error.h"

namespace progress {

OperationMailbox::OperationMailbox(const char *name) {
    try {
        opened = std::make_unique<OperationMemory>(ipc::openExisting, name);
    } catch (const ipc::PlatformError &) {
        created = std::make_unique<OperationMemory>(name); // no reader yet: the mapping lives with us
        opened = std::make_unique<OperationMemory>(ipc::openExisting, name);
    }
}

void OperationMailbox::post(int32_t id, Operation::State state) {
    opened->read();
    opened->write(Operation(id, state));
}

} // namespace progress
