// The per-frame work of a DMA, in SSE2: guest frames to block-queue entries,
// and the count of frames with a non-zero channel.
#pragma once

#include <cstdint>

#include "audio/pcm_block_queue.h"

namespace vorn::audio {

// Entry k = {left, right} of guest frame k divided by 32768, with the stream
// id. Returns how many of the frames have a non-zero channel.
uint64_t convert_guest_frames(const int16_t* samples, PcmEntry* out, uint64_t frames, uint64_t stream);
uint64_t count_nonzero_frames(const int16_t* samples, uint64_t frames);

}  // namespace vorn::audio
