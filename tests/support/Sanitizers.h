// Tests that cannot run under a sanitizer build (the "asan" and "tsan" presets) skip themselves with
// the reason, so a sanitizer run of the whole suite reports only findings:
//
//   TEST(X, Y) {
//       WPX_SKIP_UNDER_ADDRESS_SANITIZER("limits the address space, which the shadow memory needs");
//       ...
//   }
#pragma once

#include <gtest/gtest.h>

namespace wpxtest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

} // namespace wpxtest

#define WPX_SKIP_UNDER_ADDRESS_SANITIZER(reason)                                                             \
    if (wpxtest::kAddressSanitizer)                                                                          \
    GTEST_SKIP() << "not under AddressSanitizer: " << (reason)

#define WPX_SKIP_UNDER_THREAD_SANITIZER(reason)                                                              \
    if (wpxtest::kThreadSanitizer)                                                                           \
    GTEST_SKIP() << "not under ThreadSanitizer: " << (reason)
