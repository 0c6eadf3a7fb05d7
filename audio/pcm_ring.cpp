#include "audio/pcm_ring.h"

#include <algorithm>
#include <cmath>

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
    buffering = true;
    fade = 0;
    head = 0;
    count = 0;
    position = 0.0;
    correction = 0.0;
}

bool PcmRing::append(const Frame& frame) {
    bool dropped = false;
    if (count >= waiting_frames_cap(rate())) {
        if (count > 0) {
            head = next(head);
            --count;
        }
        dropped = true;
    }
    const uint64_t slot = head + count;
    frames[slot < slots ? slot : slot - slots] = frame;
    ++count;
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
    const double alpha = std::exp(-static_cast<double>(output_frames) / smoothing_frames);
    correction += (clamped - correction) * (1.0 - alpha);
    return source_rate / output_rate * (1.0 + correction);
}

uint32_t PcmRing::play(float* out, uint32_t frames_wanted, double step, uint64_t& nonzero) {
    for (uint32_t i = 0; i < frames_wanted; ++i) {
        if (count < 2) {
            buffering = true;
            position = 0.0;
            return i;
        }
        fade = std::min(fade + 1, fade_in_frames);
        const float gain = static_cast<float>(fade) / static_cast<float>(fade_in_frames);
        const Frame& a = frames[head];
        const Frame& b = frames[next(head)];
        const double p = position;
        const float left = static_cast<float>(a.left * (1.0 - p) + b.left * p) * gain;
        const float right = static_cast<float>(a.right * (1.0 - p) + b.right * p) * gain;
        out[2 * i] = left;
        out[2 * i + 1] = right;
        nonzero += (left != 0.0f || right != 0.0f) ? 1 : 0;
        position += step;
        while (position >= 1.0 && count > 0) {
            position -= 1.0;
            head = next(head);
            --count;
        }
    }
    return frames_wanted;
}

}  // namespace vorn::audio
