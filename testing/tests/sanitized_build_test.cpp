// The build's answer to "is this a sanitizer build" matches what was linked:
// a sanitizer runtime defines its initialiser, which a weak reference finds
// whichever compiler built the binary and however the runtime was linked.
#include "testing/sanitized_build.h"

#include <gtest/gtest.h>

extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));

namespace {

TEST(SanitizedBuild, TheBuildKnowsWhenASanitizerChecksEveryAccess) {
    const bool runtime_linked = __asan_init != nullptr || __tsan_init != nullptr;
    EXPECT_EQ(vorn::testing::sanitized_build, runtime_linked);
}

}  // namespace
