// Fills a 16-bit device buffer from a float stereo mix, in fixed blocks
// rendered into a small buffer on the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::desktop {

inline constexpr size_t s16_block_samples = 2048;

// One float sample as a 16-bit one: scaled by 32768, clamped, truncated
// toward zero. A NaN becomes silence.
int16_t float_to_s16(float sample);
void convert_to_s16(const float* samples, int16_t* out, size_t count);

// `render(float* buffer, uint32_t frames)` fills 2 x frames interleaved floats.
// An odd sample count leaves the last sample of the last block silent (the
// renderer only fills whole frames).
template <typename Render>
void render_s16(std::span<int16_t> output, Render&& render) {
    float block[s16_block_samples];
    for (size_t position = 0; position < output.size();) {
        const size_t n = output.size() - position < s16_block_samples ? output.size() - position : s16_block_samples;
        render(block, static_cast<uint32_t>(n / 2));
        if (n % 2 != 0) {
            block[n - 1] = 0.0f;
        }
        convert_to_s16(block, output.data() + position, n);
        position += n;
    }
}

}  // namespace vorn::desktop
