// What the audio output reads of the game session, installed by the session
// so that this library never depends on it: the guest clock, the pause flag,
// the video-field counter and the counter of queued samples, plus the steady
// clock that timing gaps and the trace's seconds are measured on.
#pragma once

#include <cstdint>

namespace vorn::audio {

struct Host {
    // Guest time in nanoseconds; stands still while the session is paused.
    int64_t (*guest_clock_ns)();
    // Monotonic host time in nanoseconds.
    int64_t (*steady_clock_ns)();
    // The session's pause flag, read without a lock.
    bool (*paused)();
    // Video fields since the runtime started.
    uint64_t (*vi_fields)();
    // Adds the 16-bit values of a queued DMA to the session's sample counter.
    void (*add_samples)(uint64_t count);
};

// Without a session: the steady clock as guest clock, never paused, field 0.
Host standalone_host();
int64_t steady_clock_now_ns();

}  // namespace vorn::audio
