// The mailbox of operation records: named shared memory holding one Operation, posted whole by
// writers and polled by one reader.
#pragma once

#include "ipc/SharedMemory.h"
#include "progress/Progress.h"

#include <memory>

namespace progress {

// The mailbox's name.
inline constexpr const char *operationSequenceMemoryName = "WpxOperationSequenceSharedMemory";

using OperationMemory = ipc::SharedMemory<Operation>;

class OperationMailbox {
public:
    // Opens the mailbox of that name; when no process has created it, creates it and keeps it for
    // this object's lifetime.
    explicit OperationMailbox(const char *name);

    // Replaces the record with {id, state} and flushes it.
    void post(int32_t id, Operation::State state);

private:
    std::unique_ptr<OperationMemory> created;
    std::unique_ptr<OperationMemory> opened;
};

// The writer's scope of one operation: posts Started now and Finished at its end.
class ClientOperation {
public:
    ClientOperation(int32_t id, const char *name);
    ~ClientOperation(); // never throws
    ClientOperation(const ClientOperation &) = delete;
    ClientOperation &operator=(const ClientOperation &) = delete;

private:
    int32_t id;
    OperationMailbox mailbox;
};

} // namespace progress
