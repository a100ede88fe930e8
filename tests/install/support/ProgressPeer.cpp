// The other process of the mailbox tests, on the machine named by WPX_MACHINE:
//   progress_peer client <id>            one operation's scope: posts Started, then Finished
//   progress_peer raw <id> <state>       writes the 8 bytes as given, well formed or not
//   progress_peer abandon <id>           creates the mailbox, posts Started and exits without
//                                        closing anything, as a process that crashed
// Exits 0, or 2 on bad arguments.
#include "progress/OperationMailbox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct RawRecord {
    int32_t id;
    int32_t state;
};

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "client") == 0) {
        progress::ClientOperation operation(static_cast<int32_t>(std::strtol(argv[2], nullptr, 0)),
                                            progress::operationSequenceMemoryName);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "raw") == 0) {
        ipc::SharedMemory<RawRecord> mailbox(ipc::openExisting, progress::operationSequenceMemoryName);
        mailbox.write(RawRecord{static_cast<int32_t>(std::strtol(argv[2], nullptr, 0)),
                                static_cast<int32_t>(std::strtol(argv[3], nullptr, 0))});
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "abandon") == 0) {
        auto *mailbox = new progress::OperationMemory(progress::operationSequenceMemoryName);
        mailbox->write(progress::Operation(static_cast<int32_t>(std::strtol(argv[2], nullptr, 0)),
                                           progress::Operation::Started));
        _exit(0);
    }
    return 2;
}
