// The audio output: the guest-facing AI side (rate, DMAs, the two-entry FIFO
// and its status, on guest threads) and the device side (the callback that
// drains the block queue into the ring and resamples it to 48000 Hz, on the
// device thread), with their statistics and the trace. The two sides meet
// only through the lock-free block queue and a few atomics. The program uses
// one instance (audio.h); tests and benchmarks make their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "audio/dma_end_times.h"
#include "audio/host.h"
#include "audio/pcm_block_queue.h"
#include "audio/pcm_ring.h"
#include "audio/statistics.h"
#include "audio/trace.h"

namespace vorn::audio {

inline constexpr uint32_t ai_status_full = 0x80000000u;
inline constexpr uint32_t ai_status_busy = 0x40000000u;
inline constexpr uint32_t min_ai_rate = 1000;
inline constexpr uint32_t max_ai_rate = 96000;

class Output {
public:
    explicit Output(const Host& host);

    // Only while no guest thread or device callback uses this output.
    void set_host(const Host& host) { host_ = host; }
    const Host& host() const { return host_; }

    // AI side, guest threads. Throws std::runtime_error on a rate outside
    // 1000 to 96000 Hz, an odd sample count or a third DMA while two play.
    void set_frequency(uint32_t hz);
    void queue_samples(const int16_t* samples, size_t count);
    uint32_t frames_remaining();
    uint32_t ai_status();
    // Timing gaps are not measured across the next event on either side.
    void mark_discontinuity();

    // Device side, one thread at a time: the timed callback and the period
    // it renders. Never throw, never block.
    void device_callback(float* out, uint32_t frames);
    void render_output(float* out, uint32_t frames);

    const Statistics& statistics() const { return stats_; }
    // The maximum gaps and work time since the last call, and the source totals.
    AudioTiming take_timing();
    uint32_t source_hz() const { return source_rate_.load(std::memory_order_relaxed); }
    double buffer_ms() const;
    double dma_ms() const;
    // The requested fill target, reported within 60 to 160 ms.
    double target_ms() const;
    uint64_t timing_epoch() const { return timing_epoch_.load(); }

    Trace& trace() { return trace_; }
    // The device side's ring; read it only while no callback runs.
    const PcmRing& ring() const { return ring_; }

private:
    // Drops the DMAs that finished by now (guest clock) and returns now.
    // The caller holds audio_mutex.
    int64_t retire_dmas();
    void drain_queue();

    Host host_;

    // Guards the AI rate, the stream id's changes, the FIFO and the source
    // timing; taken before the session's state mutex (the guest clock).
    std::mutex audio_mutex;
    uint32_t ai_rate_ = 48000;
    DmaEndTimes dmas_;
    GapTimer source_gap_;

    std::atomic<uint64_t> stream_id_{(uint64_t{1} << 32) | 48000};
    std::atomic<uint32_t> source_rate_{48000};
    std::atomic<uint32_t> target_frames_{2880};
    std::atomic<uint64_t> timing_epoch_{0};
    std::atomic<uint32_t> last_dma_frames_{0};

    PcmBlockQueue queue_;
    PcmRing ring_;  // device side only
    GapTimer callback_gap_;
    Statistics stats_;
    Trace trace_;
};

}  // namespace vorn::audio
