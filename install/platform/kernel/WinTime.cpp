/*
 * Derives machine time from the host's monotonic clock multiplied by the time scale. Tick counts
 * and the performance counter scale that reading directly. The time-of-day functions take the
 * host's wall time at a stored reference and add the scaled time elapsed since. A pinned LocalTime
 * affects only GetLocalTime; GetSystemTimeAsFileTime keeps running. Waits go the other way and
 * divide by the scale.
 */
#include "WinTime.h"
#include "WinMachine.h"
#include "WinState.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

int64_t realMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool parsePinned(const std::string &text, SYSTEMTIME &out) {
    unsigned year, month, day, hour, minute, second, millis = 0;
    int fields = std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute,
                             &second, &millis);
    // Six fields are enough because the milliseconds are preset to 0. On rejection `out` is left
    // untouched.
    if (fields < 6 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60 || millis > 999)
        return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = 12;
    // timegm works in UTC, so the weekday depends on the date alone and not on the host's time
    // zone: 2024-02-29 gives tm_wday 4, a Thursday.
    timegm(&tm); // fills the day of the week
    out = SYSTEMTIME{static_cast<WORD>(year),   static_cast<WORD>(month), static_cast<WORD>(tm.tm_wday),
                     static_cast<WORD>(day),    static_cast<WORD>(hour),  static_cast<WORD>(minute),
                     static_cast<WORD>(second), static_cast<WORD>(millis)};
    return true;
}

// The machine's clock reference, taken when the machine is first asked the time.
wpx::Machine::Clock currentReference() {
    return wpx::machine()->clock([] {
        wpx::Machine::Clock reference;
        timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        // Read right after the wall clock, since both values must stand for the same instant; a
        // gap between them would shift all later wall times.
        reference.monoNs = realMonotonicNs();
        reference.wallNs = static_cast<int64_t>(wall.tv_sec) * 1000000000 + wall.tv_nsec;
        reference.pinned = parsePinned(wpx::profileValue("LocalTime"), reference.pinnedTime);
        return reference;
    });
}

// With a scale of 10, two real seconds after the reference the result is wallNs plus 20 seconds.
// Elapsed time comes from the monotonic clock, so setting the host's clock later does not make
// machine time jump.
int64_t machineWallNs() {
    const wpx::Machine::Clock ref = currentReference();
    return ref.wallNs + static_cast<int64_t>((realMonotonicNs() - ref.monoNs) * wpx::timeScale());
}

SYSTEMTIME toSystemTime(int64_t wallNs, bool local) {
    time_t seconds = static_cast<time_t>(wallNs / 1000000000);
    std::tm tm{};
    if (local)
        localtime_r(&seconds, &tm);
    else
        gmtime_r(&seconds, &tm);
    return SYSTEMTIME{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1),
                      static_cast<WORD>(tm.tm_wday),        static_cast<WORD>(tm.tm_mday),
                      static_cast<WORD>(tm.tm_hour),        static_cast<WORD>(tm.tm_min),
                      static_cast<WORD>(tm.tm_sec),         static_cast<WORD>((wallNs / 1000000) % 1000)};
}

} // namespace

namespace wpx {

double timeScale() {
    return machine()->timeScale([] {
        double scale = profileDouble("TimeScale", 1.0);
        // The fallback keeps the divisor in realDuration above zero.
        return scale > 0 ? scale : 1.0;
    });
}

// 30000 ms at scale 10 become 3,000,000,000 ns, or 3 real seconds. INFINITE gets no special
// treatment and would give a finite time, so a caller has to handle it first, as Sleep does.
std::chrono::nanoseconds realDuration(DWORD milliseconds) {
    return std::chrono::nanoseconds(static_cast<int64_t>(milliseconds * 1000000.0 / timeScale()));
}

int64_t machineNanoseconds() {
    return static_cast<int64_t>(realMonotonicNs() * timeScale());
}

} // namespace wpx

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(wpx::machineNanoseconds() / 1000000);
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days of machine time.
    return static_cast<DWORD>(GetTickCount64());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount) {
    // One machine second is 1,000,000,000 / 100 = 10,000,000 counts, which must match
    // QueryPerformanceFrequency.
    lpPerformanceCount->QuadPart = wpx::machineNanoseconds() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency) {
    lpFrequency->QuadPart = 10000000; // 100-ns units, as on current Windows
    return TRUE;
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    const wpx::Machine::Clock ref = currentReference();
    *lpSystemTime = ref.pinned ? ref.pinnedTime : toSystemTime(machineWallNs(), true);
}

void GetSystemTimeAsFileTime(FILETIME *lpSystemTimeAsFileTime) {
    // FILETIME counts 100-ns units from 1601; the constant is the distance from there to the Unix
    // epoch of 1970.
    uint64_t value = static_cast<uint64_t>(machineWallNs() / 100) + 116444736000000000ull;
    *lpSystemTimeAsFileTime = FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        // nanosleep returns early on a signal, so only the endless loop makes the wait infinite.
        for (;;) {
            timespec hour{3600, 0};
            nanosleep(&hour, nullptr);
        }
    }
    auto real = wpx::realDuration(dwMilliseconds);
    timespec ts{static_cast<time_t>(real.count() / 1000000000), static_cast<long>(real.count() % 1000000000)};
    // When interrupted, nanosleep writes the time left into ts, so the next round sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
