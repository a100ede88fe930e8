// The machine's one clock. Tick counts, the performance counter, local time and every wait run on
// it; the profile's TimeScale (default 1) makes it run that many times faster than real time, so a
// 30-second wait of a program takes 30 / TimeScale real seconds. The profile's LocalTime
// ("YYYY-MM-DD hh:mm:ss.mmm") pins the local time-of-day clock to one instant.
#pragma once

#include "WinTypes.h"

#include <chrono>

#define INFINITE 0xFFFFFFFFu

DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(FILETIME *lpSystemTimeAsFileTime);
void Sleep(DWORD dwMilliseconds);

namespace wpx {

// The profile's time scale (values <= 0 count as 1).
double timeScale();

// Real duration of a wait of `milliseconds` machine milliseconds (for waits built on host calls).
std::chrono::nanoseconds realDuration(DWORD milliseconds);

// Machine time elapsed since an arbitrary fixed point, in nanoseconds; the same in every process.
int64_t machineNanoseconds();

} // namespace wpx
