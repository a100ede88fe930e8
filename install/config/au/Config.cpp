#include "config/au/Config.h"
#include "Windows.h"
#include "common/Logger.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace au {

namespace {

// The C library's generator starts from the same seed in every process: unseeded, every machine
// would fall back to the same day, hour and minute and ask for updates at once. Seed it once per
// process from the clock and the process id; the draws keep their order.
void seedOnce() {
    static const bool seeded = [] {
        std::srand(static_cast<unsigned>(GetTickCount()) * 2654435761u ^ GetCurrentProcessId());
        return true;
    }();
    (void)seeded;
}

} // namespace

Schedule makeRandomSchedule() {
    seedOnce();
    Schedule schedule{0, 0, 0};
    uint32_t frequency = 0;
    const int day = std::rand() % 7;
    if (day > 6)
        throw std::runtime_error("(weekly) day value is out of range");
    frequency |= 1u << day;
    frequency &= ~(0xFFu << 16 | 1u << 24);
    const int other = std::rand() % 7;
    frequency |= (1u << other) << 8;
    schedule.frequency = static_cast<int>(frequency);
    schedule.updateSchedule = std::rand() % 24;
    schedule.updateMin = std::rand() % 60;
    return schedule;
}

Config::Config(int mode) : data(std::make_unique<RegData>(mode)), mode(mode) {}

Config::~Config() = default;

Schedule Config::getSchedule(bool *stored) {
    if (stored != nullptr)
        *stored = true;
    try {
        Schedule schedule{0, 0, 0};
        schedule.frequency = data->getValue(kFrequency);
        schedule.updateSchedule = data->getValue(kHour);
        schedule.updateMin = data->getValue(kMinute);
        return schedule;
    } catch (const std::exception &e) {
        WPX_LOG(Logger::ERROR_LEVEL, "au::Config::getSchedule",
                std::string("getSchedule failed: ") + e.what() + ", rescheduling");
    }
    const Schedule fresh = makeRandomSchedule();
    try {
        setSchedule(fresh);
    } catch (const std::exception &) {
        if (stored != nullptr)
            *stored = false;
    }
    return fresh;
}

void Config::setSchedule(const Schedule &schedule) {
    data->setValue(kFrequency, schedule.frequency);
    data->setValue(kHour, schedule.updateSchedule);
    data->setValue(kMinute, schedule.updateMin);
}

int Config::getNotifyType() {
    try {
        const int download = data->getValue(kNotifyDownload);
        const int install = data->getValue(kNotifyInstall);
        if ((download != 0) == (install != 0))
            throw std::runtime_error("inconsistent data");
        return install != 0 ? 1 : 0;
    } catch (const std::exception &e) {
        WPX_LOG(Logger::ERROR_LEVEL, "au::Config::getNotifyType",
                std::string("getNotifyType failed: ") + e.what() + ", reset to default");
    }
    try {
        setNotifyType(0);
    } catch (const std::exception &) {
        // The default is returned even when it cannot be stored.
    }
    return 0;
}

void Config::setNotifyType(int type) {
    if (type != 0 && type != 1) {
        WPX_LOG(Logger::ERROR_LEVEL, "au::Config::setNotifyType",
                "setNotifyType: unknown value: " + std::to_string(type));
        throw std::runtime_error("unknown notifyType");
    }
    data->setValue(kNotifyDownload, type == 0 ? 1 : 0);
    data->setValue(kNotifyInstall, type == 0 ? 0 : 1);
}

} // namespace au
