// The audio output's interface as the session uses it. The audio output
// library is not in the tree yet; until it is, the definitions beside this
// header stand in for it and record what they were asked to do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::audio {

// Opens and starts the playback device once; throws std::runtime_error on failure.
void start_device();
void stop();
// Queues one audio DMA: interleaved stereo 16-bit samples in guest memory order.
void queue_samples(const int16_t* samples, uint32_t count);
// Frames still to play of the queued DMAs.
uint32_t frames_remaining();
// Throws "Invalid AI frequency" outside 1000 to 96000.
void set_frequency(uint32_t hz);
// Bit 31: two DMAs queued (full); bit 30: any queued (busy).
uint32_t ai_status();
// Restarts the audio timing measurements.
void mark_discontinuity();

}  // namespace vorn::audio
