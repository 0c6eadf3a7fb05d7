/*
 * Turns the figures that the AI and device sides leave in atomics into milliseconds at the current
 * source rate, without taking the audio mutex.
 */
#include "audio/output.h"

#include <algorithm>

namespace vorn::audio {

Output::Output(const Host& host) : host_(host) {}

AudioTiming Output::take_timing() {
    AudioTiming timing;
    // The exchange hands a maximum to one caller and restarts it, so two pollers would split the
    // readings; the source totals keep growing.
    timing.source_gap_ms = static_cast<double>(stats_.max_source_gap_ns.exchange(0)) / 1e6;
    timing.callback_gap_ms = static_cast<double>(stats_.max_callback_gap_ns.exchange(0)) / 1e6;
    timing.callback_work_ms = static_cast<double>(stats_.max_callback_work_ns.exchange(0)) / 1e6;
    timing.source_frames = stats_.source_frames.load();
    timing.source_nonzero_frames = stats_.source_nonzero_frames.load();
    return timing;
}

double Output::buffer_ms() const { return stats_.ring_frames.load() * 1000.0 / source_hz(); }

double Output::dma_ms() const { return last_dma_frames_.load() * 1000.0 / source_hz(); }

// At 48000 Hz, 1440 requested frames are 30 ms and are reported as 60.
double Output::target_ms() const { return std::clamp(target_frames_.load() * 1000.0 / source_hz(), 60.0, 160.0); }

}  // namespace vorn::audio
