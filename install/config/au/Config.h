// The auto-update component's schedule and notification choice, kept in its policy registry values
// in the layout of the component's version (the mode).
#pragma once

#include "config/au/RegData.h"

#include <memory>

namespace au {

// frequency packs one day bit (1 << d, d 0-6) in byte 0 and one bit (1 << e, e 0-6) in byte 1;
// byte 2 and the lowest bit of byte 3 are clear. updateSchedule is the hour (0-23), updateMin the
// minute (0-59).
struct Schedule {
    int frequency;
    int updateSchedule;
    int updateMin;
};

// A fresh schedule from the C library's generator.
Schedule makeRandomSchedule();

class Config {
public:
    explicit Config(int mode);
    virtual ~Config();
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    // The stored schedule; when it cannot be read, a random one is written and returned, and
    // *stored (if given) is false when that write failed too. Never throws a std::exception.
    Schedule getSchedule(bool *stored);
    // Writes frequency, hour and minute in this order; throws on failure.
    void setSchedule(const Schedule &schedule);

    // 0: notify before downloading an update, 1: before installing it. Unreadable or inconsistent
    // values are reset to 0. Never throws a std::exception.
    int getNotifyType();
    // Throws for a type other than 0 or 1, writing nothing.
    void setNotifyType(int type);

private:
    std::unique_ptr<RegData> data;
    int mode;
};

} // namespace au
