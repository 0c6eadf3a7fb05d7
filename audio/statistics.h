// The audio output's counters and timing maxima: written by the guest's DMAs
// and by the device callback, read lock-free by anyone.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn::audio {

// The timing figures since the last take_timing, in milliseconds, and the
// running source totals.
struct AudioTiming {
    double source_gap_ms = 0.0;
    double callback_gap_ms = 0.0;
    double callback_work_ms = 0.0;
    uint64_t source_frames = 0;
    uint64_t source_nonzero_frames = 0;
};

struct Statistics {
    std::atomic<uint64_t> underruns{0};       // callbacks in which the ring ran dry while playing
    std::atomic<uint64_t> dropped_frames{0};  // source frames dropped beyond 200 ms waiting
    std::atomic<uint64_t> played_frames{0};   // output frames produced from the ring
    std::atomic<uint64_t> nonzero_frames{0};  // ... with a non-zero channel
    std::atomic<uint64_t> wait_callbacks{0};  // callbacks that waited for the ring to fill
    std::atomic<uint64_t> source_frames{0};
    std::atomic<uint64_t> source_nonzero_frames{0};
    std::atomic<uint64_t> max_source_gap_ns{0};
    std::atomic<uint64_t> max_callback_gap_ns{0};
    std::atomic<uint64_t> max_callback_work_ns{0};
    std::atomic<uint32_t> ring_frames{0};  // ring fill at the end of the last callback
    std::atomic<bool> buffering{true};     // the ring was buffering at the end of the last callback
};

inline void raise_maximum(std::atomic<uint64_t>& maximum, uint64_t value) {
    uint64_t seen = maximum.load(std::memory_order_relaxed);
    while (value > seen && !maximum.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Adds to a counter that only one thread at a time writes; readers still
// see whole values.
inline void add_alone(std::atomic<uint64_t>& counter, uint64_t value) {
    counter.store(counter.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
}

// Gaps between successive events on one side (DMAs or callbacks), not
// measured across a timing discontinuity. Used by one thread at a time.
struct GapTimer {
    bool has_previous = false;
    int64_t previous_ns = 0;
    uint64_t previous_epoch = 0;

    void mark(int64_t now_ns, uint64_t epoch, std::atomic<uint64_t>& maximum) {
        if (has_previous && previous_epoch == epoch && now_ns >= previous_ns) {
            raise_maximum(maximum, static_cast<uint64_t>(now_ns - previous_ns));
        }
        has_previous = true;
        previous_ns = now_ns;
        previous_epoch = epoch;
    }
};

}  // namespace vorn::audio
