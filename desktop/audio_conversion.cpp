/*
 * Converts float samples to 16-bit ones, singly or a buffer in order.
 */
#include "desktop/audio_conversion.h"

#include <cmath>

namespace vorn::desktop {

int16_t float_to_s16(float sample) {
    float value = sample * 32768.0f;
    if (std::isnan(value)) {
        return 0;
    }
    // 1.0 scales to 32768, one above the int16_t range, so the clamp must come before the cast.
    if (value < -32768.0f) {
        value = -32768.0f;
    } else if (value > 32767.0f) {
        value = 32767.0f;
    }
    return static_cast<int16_t>(value);
}

void convert_to_s16(const float* samples, int16_t* out, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        out[k] = float_to_s16(samples[k]);
    }
}

}  // namespace vorn::desktop
