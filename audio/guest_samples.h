// The guest's DMA sample layout: each 32-bit word of guest memory holds one
// stereo frame with its 16-bit halves swapped against the console's order,
// so frame k of the buffer s is left = s[2k + 1], right = s[2k].
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::audio {

inline float sample_to_float(int16_t sample) { return static_cast<float>(sample) / 32768.0f; }
inline float guest_left(const int16_t* samples, size_t frame) { return sample_to_float(samples[2 * frame + 1]); }
inline float guest_right(const int16_t* samples, size_t frame) { return sample_to_float(samples[2 * frame]); }

}  // namespace vorn::audio
