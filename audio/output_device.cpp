// The device side of the audio output: one call per device period.
#include <algorithm>

#include "audio/output.h"

namespace vorn::audio {

void Output::device_callback(float* out, uint32_t frames) {
    const int64_t start = host_.steady_clock_ns();
    callback_gap_.mark(start, timing_epoch_.load(), stats_.max_callback_gap_ns);
    render_output(out, frames);
    const int64_t end = host_.steady_clock_ns();
    // With an end before the start, the unsigned difference would wrap to a huge value and stick
    // as the maximum.
    if (end >= start) {
        raise_maximum(stats_.max_callback_work_ns, static_cast<uint64_t>(end - start));
    }
}

void Output::drain_queue() {
    // Stream ids never decrease in queue order: runs of older ids, then the
    // ring's, then newer ones.
    uint64_t dropped = 0;
    queue_.drain(PcmBlockQueue::slots, [&](const Frame* run, uint64_t n, uint64_t stream) {
        if (stream < ring_.stream) {
            return;  // frames of an older rate
        }
        // Possible even though render_output has just matched the ring to the current id: the
        // guest may change the rate and queue a DMA between that load and this drain. The restart
        // empties the ring, so two rates never mix in it.
        if (stream > ring_.stream) {
            ring_.restart(stream);
        }
        dropped += ring_.append(run, n);
    });
    if (dropped != 0) {
        stats_.dropped_frames.fetch_add(dropped, std::memory_order_relaxed);
    }
}

void Output::render_output(float* out, uint32_t frames) {
    // A pause freezes everything: nothing is consumed, counted or traced.
    if (host_.paused()) {
        std::fill_n(out, 2 * static_cast<size_t>(frames), 0.0f);
        return;
    }
    // Pairs with the release store in set_frequency, which writes the new rate's target first:
    // whoever sees the new id also sees that target or a later one.
    const uint64_t stream = stream_id_.load(std::memory_order_acquire);
    if (stream != ring_.stream) {
        ring_.restart(stream);
    }
    drain_queue();

    const uint64_t target = ring_.target(target_frames_.load(std::memory_order_relaxed));
    uint32_t played = 0;
    uint64_t nonzero = 0;
    // Playback starts two frames above the target. DMAs of 1600 frames at 48000 Hz request 2 *
    // 1600 - 2 = 3198, so it starts at 3200 frames, exactly two DMAs.
    const bool waiting = ring_.buffering && ring_.count < target + 2;
    if (!waiting) {
        if (ring_.buffering) {
            // The fade restarts because silence came before; the smoothed correction is kept, as
            // only a stream restart clears it.
            ring_.buffering = false;
            ring_.position = 0.0;
            ring_.fade = 0;
        }
        // Steered on the fill before this period takes its frames, since play lowers the count.
        const double step = ring_.steer(target, frames);
        played = ring_.play(out, frames, step, nonzero);
    }
    // What was not played is silence.
    std::fill_n(out + 2 * static_cast<size_t>(played), 2 * static_cast<size_t>(frames - played), 0.0f);
    // On a shortfall play has already set buffering again, so the next periods count as waiting
    // until the ring refills: one dropout is one underrun, however long the silence lasts.
    const bool starved = !waiting && played < frames;

    const uint64_t field = host_.vi_fields();
    if (trace_.records(field)) {
        TraceBlock block;
        block.field = field;
        block.stream = ring_.stream;
        block.seconds = trace_.seconds_at(host_.steady_clock_ns());
        block.correction = ring_.correction;
        block.frames = frames;
        block.rate = output_rate;
        block.played = played;
        block.starved = starved;
        trace_.record_output(block, out);
    }
    if (starved) {
        stats_.underruns.fetch_add(1, std::memory_order_relaxed);
    }
    if (waiting) {
        stats_.wait_callbacks.fetch_add(1, std::memory_order_relaxed);
    }
    stats_.played_frames.fetch_add(played, std::memory_order_relaxed);
    stats_.nonzero_frames.fetch_add(nonzero, std::memory_order_relaxed);
    // The ring belongs to the device side, so its fill is published here for buffer_ms to read
    // from other threads.
    stats_.ring_frames.store(static_cast<uint32_t>(ring_.count), std::memory_order_relaxed);
    stats_.buffering.store(ring_.buffering, std::memory_order_relaxed);
}

}  // namespace vorn::audio
