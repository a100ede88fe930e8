/*
 * Brackets one operation: construction posts Started to the named mailbox, and destruction tries
 * to post Finished.
 */
#include "common/WpxError.h"
#include "ipc/IpcAssert.h"
#include "progress/OperationMailbox.h"

namespace progress {

namespace {

const char *checkedName(const char *name) {
    IPC_ASSERT(name);
    return name;
}

} // namespace

ClientOperation::ClientOperation(int32_t id, const char *name) : id(id), mailbox(checkedName(name)) {
    // If this post throws, the object was never constructed, so its destructor posts no Finished.
    mailbox.post(id, Operation::Started);
}

// Failures end in the log, because an exception leaving a destructor would terminate the program.
ClientOperation::~ClientOperation() {
    try {
        mailbox.post(id, Operation::Finished);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("progress::ClientOperation::~ClientOperation"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("progress::ClientOperation::~ClientOperation"));
    }
}

} // namespace progress
