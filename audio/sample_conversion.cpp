#include "audio/sample_conversion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "audio/guest_samples.h"

namespace vorn::audio {

namespace {

static_assert(sizeof(Frame) == 8, "a frame is two floats");

// Stores four guest frames (right, left per 32-bit word) as float frames.
// A sample v, offset to the unsigned u = v + 32768, fills the low mantissa
// bits of 384.0f, whose last bit is worth 2^-15: that float is 384 + u / 32768,
// and subtracting 385 leaves v / 32768 exactly, as the division would.
void store_four_frames(__m128i words, Frame* out) {
    const __m128i offset = _mm_xor_si128(words, _mm_set1_epi32(static_cast<int>(0x80008000u)));
    const __m128i magic = _mm_set1_epi32(0x43C00000);  // 384.0f
    const __m128 bias = _mm_set1_ps(385.0f);
    const __m128 right = _mm_sub_ps(
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(offset, _mm_set1_epi32(0xFFFF)), magic)), bias);
    const __m128 left = _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(offset, 16), magic)), bias);
    float* floats = reinterpret_cast<float*>(out);
    _mm_storeu_ps(floats, _mm_unpacklo_ps(left, right));
    _mm_storeu_ps(floats + 4, _mm_unpackhi_ps(left, right));
}

// Counts the non-zero frames and, when Convert, converts them into `out`.
template <bool Convert>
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
            if constexpr (Convert) {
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
        if constexpr (Convert) {
            out[k] = {guest_left(samples, k), guest_right(samples, k)};
        }
        silent += samples[2 * k] == 0 && samples[2 * k + 1] == 0 ? 1 : 0;
    }
    return frames - silent;
}

}  // namespace

uint64_t convert_guest_frames(const int16_t* samples, Frame* out, uint64_t frames) {
    return scan_frames<true>(samples, out, frames);
}

uint64_t count_nonzero_frames(const int16_t* samples, uint64_t frames) {
    return scan_frames<false>(samples, nullptr, frames);
}

}  // namespace vorn::audio
