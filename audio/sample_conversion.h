// The per-frame work of a DMA, in SSE2: guest frames to block-queue frames,
// and the count of frames with a non-zero channel.
#pragma once

#include <cstdint>

#include "audio/pcm_block_queue.h"

namespace vorn::audio {

// Frame k = {left, right} of guest frame k divided by 32768. Returns how
// many of the frames have a non-zero channel.
uint64_t convert_guest_frames(const int16_t* samples, Frame* out, uint64_t frames);
uint64_t count_nonzero_frames(const int16_t* samples, uint64_t frames);

}  // namespace vorn::audio
