#include "audio/pcm_ring.h"

#include <algorithm>
#include <cmath>

#include "audio/resample.h"

namespace vorn::audio {

namespace {

// The surplus in the ring, in seconds, is scaled by this into a correction.
constexpr double correction_gain = 0.1;
// Output frames of the correction's smoothing time constant (2 s).
constexpr double smoothing_frames = 96000.0;

}  // namespace

uint64_t waiting_frames_cap(uint32_t rate) {
    const uint64_t cap = frames_in_ms(rate, 200);
    return std::min(cap, PcmRing::slots);
}

void PcmRing::restart(uint64_t new_stream) {
    stream = new_stream;
    cap_ = waiting_frames_cap(rate());
    buffering = true;
    fade = 0;
    head = 0;
    count = 0;
    position = 0.0;
    correction = 0.0;
}

uint64_t PcmRing::append(const Frame* added, uint64_t n) {
    // As if appended one by one, each first dropping the oldest frame of a
    // full ring: the ring keeps the newest cap_ frames.
    uint64_t dropped = 0;
    if (n >= cap_) {
        dropped = count + (n - cap_);
        added += n - cap_;
        n = cap_;
        head = 0;
        count = 0;
    } else if (count + n > cap_) {
        dropped = count + n - cap_;
        head = wrap(head + dropped);
        count -= dropped;
    }
    const uint64_t slot = wrap(head + count);
    const uint64_t first_run = std::min(n, slots - slot);
    std::copy_n(added, first_run, frames.get() + slot);
    std::copy_n(added + first_run, n - first_run, frames.get());
    frames[slots] = frames[0];
    count += n;
    return dropped;
}

uint64_t PcmRing::target(uint32_t requested_frames) const {
    const uint64_t least = frames_in_ms(rate(), 60);
    const uint64_t most = frames_in_ms(rate(), 160);
    const uint64_t target = std::min(most, std::max<uint64_t>(requested_frames, least));
    return target == 0 ? least : target;
}

double PcmRing::steer(uint64_t target_frames, uint32_t output_frames) {
    const double source_rate = rate();
    const double error =
        (static_cast<double>(count) / source_rate - static_cast<double>(target_frames) / source_rate) * correction_gain;
    const double clamped = std::min(max_correction, std::max(-max_correction, error));
    if (output_frames != smoothed_frames_) {
        smoothed_frames_ = output_frames;
        smoothing_alpha_ = std::exp(-static_cast<double>(output_frames) / smoothing_frames);
    }
    correction += (clamped - correction) * (1.0 - smoothing_alpha_);
    return source_rate / output_rate * (1.0 + correction);
}

uint32_t PcmRing::play(float* out, uint32_t frames_wanted, double step, uint64_t& nonzero) {
    const Resampled resampled = resample(*this, step, out, frames_wanted);
    head = wrap(head + resampled.taken);
    count -= resampled.taken;
    position = resampled.position;
    if (fade < fade_in_frames) {
        fade = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{fade} + resampled.played, fade_in_frames));
    }
    nonzero += resampled.sounding;
    if (resampled.played < frames_wanted) {
        // Two frames are needed to interpolate: the rest of the period stays silent.
        buffering = true;
        position = 0.0;
    }
    return resampled.played;
}

}  // namespace vorn::audio
