#include "audio/pcm_ring.h"

#include <emmintrin.h>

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
    const double alpha = std::exp(-static_cast<double>(output_frames) / smoothing_frames);
    correction += (clamped - correction) * (1.0 - alpha);
    return source_rate / output_rate * (1.0 + correction);
}

uint32_t PcmRing::play(float* out, uint32_t frames_wanted, double step, uint64_t& nonzero) {
    // The state lives in locals while the loop runs, so that the compiler
    // need not store it after every frame. Both channels go through one
    // SSE2 register: the same double and float operations as one at a time.
    const Frame* ring = frames.get();
    uint64_t first = head;
    uint64_t held = count;
    double p = position;
    uint32_t faded = fade;
    uint64_t sounding = 0;
    const __m128 silence = _mm_setzero_ps();
    uint32_t i = 0;
    for (; i < frames_wanted && held >= 2; ++i) {
        const __m128d a = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(ring + first))));
        const __m128d b = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(ring + next(first)))));
        __m128 mix = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(1.0 - p)), _mm_mul_pd(b, _mm_set1_pd(p))));
        if (faded < fade_in_frames) {
            ++faded;
            mix = _mm_mul_ps(mix, _mm_set1_ps(static_cast<float>(faded) / static_cast<float>(fade_in_frames)));
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * i), mix);
        sounding += (_mm_movemask_ps(_mm_cmpneq_ps(mix, silence)) & 3) != 0 ? 1 : 0;  // NaN counts as sound
        p += step;
        while (p >= 1.0 && held > 0) {
            p -= 1.0;
            first = next(first);
            --held;
        }
    }
    head = first;
    count = held;
    position = p;
    fade = faded;
    nonzero += sounding;
    if (i < frames_wanted) {
        // Two frames are needed to interpolate: the rest of the period stays silent.
        buffering = true;
        position = 0.0;
    }
    return i;
}

}  // namespace vorn::audio
