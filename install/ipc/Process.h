// A process known by its id, and the processes it started.
#pragma once

#include <cstdint>
#include <vector>

namespace ipc {

class Process {
public:
    explicit Process(uint32_t id) : id(id) {}
    static Process getCurrent();

    // The ids of the processes whose parent is this process, in the system's process list order;
    // WpxError<PlatformError> when the list cannot be read.
    std::vector<uint32_t> getChildren() const;
    uint32_t getId() const { return id; }

private:
    uint32_t id;
};

} // namespace ipc
