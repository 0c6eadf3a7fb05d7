// The device side's resampler: output frames interpolated between ring
// frames at a position that moves on by a fixed step per output frame.
#pragma once

#include <cstdint>

#include "audio/pcm_ring.h"

namespace vorn::audio {

struct Resampled {
    uint32_t played = 0;    // output frames written
    uint64_t taken = 0;     // ring frames passed from head on
    double position = 0.0;  // between frame head + taken and the next
    uint64_t sounding = 0;  // written frames with a non-zero (or NaN) channel
};

// Up to `frames` output frames from the ring's frames, position and fade,
// without changing the ring. Frame k mixes the frame at the position and the
// next, in double, as a * (1 - p) + b * p rounded to float, scaled by the
// float gain (fade + k + 1) / fade_in_frames while the fade lasts; then p
// moves on by `step` and past every whole frame. It stops early, before a
// frame, when fewer than two frames are left to interpolate between.
Resampled resample(const PcmRing& ring, double step, float* out, uint32_t frames);
// The same in SSE2 alone, which `resample` uses where the CPU has no AVX2.
Resampled resample_sse2(const PcmRing& ring, double step, float* out, uint32_t frames);

}  // namespace vorn::audio
