#include "audio/sample_conversion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "audio/guest_samples.h"

namespace vorn::audio {

namespace {

static_assert(sizeof(Frame) == 8, "a frame is two floats");

// Stores four guest frames (right, left per 32-bit word) as float frames.
void store_four_frames(__m128i words, Frame* out) {
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xB1), 0xB1);
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);  // exact: a power of two
    const __m128 low = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(swapped, swapped), 16)), scale);
    const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(swapped, swapped), 16)), scale);
    float* floats = reinterpret_cast<float*>(out);
    _mm_storeu_ps(floats, low);
    _mm_storeu_ps(floats + 4, high);
}

// Counts the non-zero frames and, with `out`, converts them too.
uint64_t scan_frames(const int16_t* samples, Frame* out, uint64_t frames) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t silent = 0;
    uint64_t k = 0;
    while (frames - k >= 4) {
        // Each lane counts down once per silent frame; a block ends long
        // before a lane could wrap.
        const uint64_t block_end = k + std::min<uint64_t>((frames - k) & ~uint64_t{3}, uint64_t{1} << 30);
        __m128i lanes = zero;
        for (; k < block_end; k += 4) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * k));
            lanes = _mm_add_epi32(lanes, _mm_cmpeq_epi32(words, zero));
            if (out != nullptr) {
                store_four_frames(words, out + k);
            }
        }
        uint32_t counts[4];
        std::memcpy(counts, &lanes, sizeof counts);
        for (const uint32_t count : counts) {
            silent += static_cast<uint32_t>(0u - count);
        }
    }
    for (; k < frames; ++k) {
        if (out != nullptr) {
            out[k] = {guest_left(samples, k), guest_right(samples, k)};
        }
        silent += samples[2 * k] == 0 && samples[2 * k + 1] == 0 ? 1 : 0;
    }
    return frames - silent;
}

}  // namespace

uint64_t convert_guest_frames(const int16_t* samples, Frame* out, uint64_t frames) {
    return scan_frames(samples, out, frames);
}

uint64_t count_nonzero_frames(const int16_t* samples, uint64_t frames) {
    return scan_frames(samples, nullptr, frames);
}

}  // namespace vorn::audio
