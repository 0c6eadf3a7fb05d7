// The device callback's ring of source frames at the stream's rate, and how
// it turns them into 48000 Hz output: linear interpolation at a fractional
// position, a step steered by a smoothed correction toward a fill target,
// a fade-in after every start, and rebuffering after an underrun.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/pcm_block_queue.h"

namespace vorn::audio {

inline constexpr uint32_t output_rate = 48000;
inline constexpr uint32_t fade_in_frames = 240;
// The correction never exceeds half a percent either way.
inline constexpr double max_correction = 0.005;

// Frames of `ms` milliseconds at `rate` Hz, rounded down.
constexpr uint64_t frames_in_ms(uint64_t rate, uint64_t ms) { return rate * ms / 1000; }

// At most 200 ms of source frames wait in the queue or in the ring.
uint64_t waiting_frames_cap(uint32_t rate);

struct PcmRing {
    static constexpr uint64_t slots = 28802;

    // Slot `slots` mirrors slot 0, so that a frame and the one after it are
    // always next to each other in memory.
    PcmRing() : frames(new Frame[slots + 1]()) {}

    std::unique_ptr<Frame[]> frames;
    uint64_t head = 0;        // the oldest frame
    uint64_t count = 0;       // frames held
    double position = 0.0;    // between frame head and the next
    double correction = 0.0;  // smoothed relative rate correction
    bool buffering = true;    // waiting for target + 2 frames before playing
    uint32_t fade = 0;        // output frames since the start, up to fade_in_frames
    uint64_t stream = 0;      // (generation << 32) | rate of the frames held

    uint32_t rate() const { return static_cast<uint32_t>(stream); }

    // Empties the ring for a new stream and waits for it to fill.
    void restart(uint64_t new_stream);
    // Appends `n` frames of the ring's stream; the oldest frames go when the
    // ring would hold more than 200 ms. Returns how many went.
    uint64_t append(const Frame* added, uint64_t n);
    // The fill to steer toward: the requested frames, within 60 to 160 ms.
    uint64_t target(uint32_t requested_frames) const;
    // Moves the correction toward the fill error for a period of
    // `output_frames`; returns the source frames to advance per output frame.
    double steer(uint64_t target_frames, uint32_t output_frames);
    // Writes up to `frames` output frames with the fade-in applied and adds
    // the non-zero ones to `nonzero`. Returns the frames produced: fewer than
    // asked when the ring ran dry, which leaves it buffering again.
    uint32_t play(float* out, uint32_t frames, double step, uint64_t& nonzero);

private:
    uint64_t wrap(uint64_t slot) const { return slot < slots ? slot : slot - slots; }

    uint64_t cap_ = 0;  // waiting_frames_cap of the stream's rate
    // The smoothing factor of the last period length, which rarely changes.
    uint32_t smoothed_frames_ = 0;
    double smoothing_alpha_ = 1.0;
};

}  // namespace vorn::audio
