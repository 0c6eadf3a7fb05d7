// What the host CPU offers beyond the SSE2 that every x86-64 has.
#pragma once

namespace vorn::platform {

// Asked at the call rather than by the loader, which would run the question
// before a sanitizer's runtime is ready.
inline bool has_avx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

}  // namespace vorn::platform
