/*
 * Asks the processor once whether it supports AVX2 and keeps the answer.
 */
#include "audio/cpu_features.h"

namespace vorn::audio {

bool has_avx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

}  // namespace vorn::audio
