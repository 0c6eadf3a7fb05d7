// The AI side of the audio output: what the guest sees in place of the
// console's audio interface.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "audio/output.h"
#include "audio/sample_conversion.h"

namespace vorn::audio {

namespace {

constexpr int64_t ns_per_second = 1000000000;

// Guest time a DMA of `frames` frames plays at `rate` Hz, rounded down.
int64_t play_time_ns(uint64_t frames, uint32_t rate) {
    const unsigned __int128 ns = static_cast<unsigned __int128>(frames) * ns_per_second / rate;
    return static_cast<int64_t>(std::min<unsigned __int128>(ns, std::numeric_limits<int64_t>::max() / 2));
}

uint32_t saturate_u32(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

void Output::set_frequency(uint32_t hz) {
    if (hz < min_ai_rate || hz > max_ai_rate) {
        throw std::runtime_error("Invalid AI frequency");
    }
    std::lock_guard lock(audio_mutex);
    if (hz != ai_rate_) {
        timing_epoch_.fetch_add(1);
        // The queued DMAs are forgotten; frames already sent keep the old
        // stream id and the device side discards them.
        dmas_.clear();
        target_frames_.store(static_cast<uint32_t>(frames_in_ms(hz, 60)));
        const uint64_t generation = stream_id_.load(std::memory_order_relaxed) >> 32;
        stream_id_.store(((generation + 1) << 32) | hz, std::memory_order_release);
    }
    ai_rate_ = hz;
    source_rate_.store(hz);
}

int64_t Output::retire_dmas() {
    const int64_t now = host_.guest_clock_ns();
    while (!dmas_.empty() && dmas_.oldest() <= now) {
        dmas_.pop_oldest();
    }
    return now;
}

void Output::queue_samples(const int16_t* samples, size_t count) {
    if (count % 2 != 0) {
        throw std::runtime_error("Invalid stereo AI buffer");
    }
    std::lock_guard lock(audio_mutex);
    source_gap_.mark(host_.steady_clock_ns(), timing_epoch_.load(), stats_.max_source_gap_ns);
    const int64_t now = retire_dmas();
    if (dmas_.size() >= DmaEndTimes::capacity) {
        throw std::runtime_error("AI two-buffer FIFO overflow");
    }
    const uint64_t frames = count / 2;
    // Back-to-back DMAs chain; one handed over after the FIFO ran empty starts now.
    const int64_t start = dmas_.empty() ? now : dmas_.newest();
    dmas_.push(start + play_time_ns(frames, ai_rate_));
    // Plain stores: these figures stand alone, and a fenced store per DMA
    // costs more than the rest of a short DMA's bookkeeping.
    last_dma_frames_.store(saturate_u32(frames), std::memory_order_relaxed);
    // Twice the DMA's frames (less 2) keep the device a DMA ahead; at most 160 ms.
    target_frames_.store(saturate_u32(std::min<uint64_t>(count < 2 ? 0 : count - 2, frames_in_ms(ai_rate_, 160))),
                         std::memory_order_relaxed);
    const uint64_t stream = stream_id_.load(std::memory_order_relaxed);

    const uint64_t field = host_.vi_fields();
    if (trace_.records(field)) {
        TraceBlock block;
        block.field = field;
        block.stream = stream;
        block.seconds = trace_.seconds_at(host_.steady_clock_ns());
        block.frames = frames;
        block.rate = ai_rate_;
        trace_.record_source(block, samples);
    }

    // What does not fit below 200 ms of waiting frames is dropped.
    const uint64_t cap = std::min(waiting_frames_cap(ai_rate_), PcmBlockQueue::slots - 1);
    const uint64_t depth = queue_.depth();
    const uint64_t accepted = depth < cap ? std::min(frames, cap - depth) : 0;
    uint64_t nonzero = 0;
    queue_.push(accepted, stream, [&](Frame* run, uint64_t first, uint64_t n) {
        nonzero += convert_guest_frames(samples + 2 * first, run, n);
    });
    nonzero += count_nonzero_frames(samples + 2 * accepted, frames - accepted);
    if (accepted < frames) {
        stats_.dropped_frames.fetch_add(frames - accepted, std::memory_order_relaxed);
    }
    // Only DMAs, under audio_mutex, write the source totals: no locked add.
    add_alone(stats_.source_frames, frames);
    add_alone(stats_.source_nonzero_frames, nonzero);
    host_.add_samples(count);
}

uint32_t Output::frames_remaining() {
    std::lock_guard lock(audio_mutex);
    const int64_t now = retire_dmas();
    if (dmas_.empty()) {
        return 0;
    }
    const int64_t remaining = dmas_.newest() - now;
    if (remaining < 1) {
        return 0;
    }
    const unsigned __int128 frames =
        (static_cast<unsigned __int128>(ai_rate_) * static_cast<uint64_t>(remaining) + (ns_per_second - 1)) /
        ns_per_second;
    return saturate_u32(static_cast<uint64_t>(std::min<unsigned __int128>(frames, UINT64_MAX)));
}

uint32_t Output::ai_status() {
    size_t queued;
    {
        std::lock_guard lock(audio_mutex);
        retire_dmas();
        queued = dmas_.size();
    }
    return (queued == DmaEndTimes::capacity ? ai_status_full : 0) | (queued != 0 ? ai_status_busy : 0);
}

void Output::mark_discontinuity() { timing_epoch_.fetch_add(1); }

}  // namespace vorn::audio
