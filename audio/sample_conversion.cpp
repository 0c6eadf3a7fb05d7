#include "audio/sample_conversion.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"
#include "audio/guest_samples.h"

namespace vorn::audio {

namespace {

static_assert(sizeof(Frame) == 8, "a frame is two floats");

// Eight guest frames, one 32-bit word each (right in the low half, left in
// the high half), and eight floats. Written once for the compiler's vectors,
// so that the same code runs as two SSE2 halves or as one AVX2 register.
using Words = uint32_t __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(32)));
using Half = float __attribute__((vector_size(16)));

// Floats 4 * half to 4 * half + 3.
[[gnu::always_inline]] inline Half half_of(const Floats& floats, size_t half) {
    Half part;
    std::memcpy(&part, reinterpret_cast<const char*>(&floats) + sizeof part * half, sizeof part);
    return part;
}

// Counts the non-zero frames and, when Convert, converts them into `out`.
// Inlined into each of the two builds below.
template <bool Convert>
[[gnu::always_inline]] inline uint64_t scan_frames(const int16_t* samples, Frame* out, uint64_t frames) {
    uint64_t sounding = 0;
    uint64_t k = 0;
    while (frames - k >= 8) {
        // Each lane counts its frames with a non-zero word; a block ends
        // long before a lane could wrap.
        const uint64_t block_end = k + std::min<uint64_t>((frames - k) & ~uint64_t{7}, uint64_t{1} << 30);
        Words lanes = {};
        for (; k < block_end; k += 8) {
            Words words;
            std::memcpy(&words, samples + 2 * k, sizeof words);
            lanes += (words | -words) >> 31;  // 1 unless the word is 0
            if constexpr (Convert) {
                // A sample v, offset to the unsigned u = v + 32768, fills the
                // low mantissa bits of 384.0f, whose last bit is worth 2^-15:
                // that float is 384 + u / 32768, and subtracting 385 leaves
                // v / 32768 exactly, as the division would.
                const Words offset = words ^ 0x80008000u;
                const Floats right = reinterpret_cast<Floats>((offset & 0xFFFFu) | 0x43C00000u) - 385.0f;
                const Floats left = reinterpret_cast<Floats>((offset >> 16) | 0x43C00000u) - 385.0f;
                // Interleaved four frames at a time, which either kind of
                // register does in one instruction.
                for (size_t half = 0; half < 2; ++half) {
                    const Half l = half_of(left, half);
                    const Half r = half_of(right, half);
                    const Half first = __builtin_shufflevector(l, r, 0, 4, 1, 5);
                    const Half second = __builtin_shufflevector(l, r, 2, 6, 3, 7);
                    std::memcpy(out + k + 4 * half, &first, sizeof first);
                    std::memcpy(out + k + 4 * half + 2, &second, sizeof second);
                }
            }
        }
        for (int lane = 0; lane < 8; ++lane) {
            sounding += lanes[lane];
        }
    }
    for (; k < frames; ++k) {
        if constexpr (Convert) {
            out[k] = {guest_left(samples, k), guest_right(samples, k)};
        }
        sounding += samples[2 * k] != 0 || samples[2 * k + 1] != 0 ? 1 : 0;
    }
    return sounding;
}

template <bool Convert>
uint64_t scan_frames_sse2(const int16_t* samples, Frame* out, uint64_t frames) {
    return scan_frames<Convert>(samples, out, frames);
}

template <bool Convert>
__attribute__((target("avx2"))) uint64_t scan_frames_avx2(const int16_t* samples, Frame* out, uint64_t frames) {
    return scan_frames<Convert>(samples, out, frames);
}

}  // namespace

uint64_t convert_guest_frames(const int16_t* samples, Frame* out, uint64_t frames) {
    return vorn::platform::has_avx2() ? scan_frames_avx2<true>(samples, out, frames) : scan_frames_sse2<true>(samples, out, frames);
}

uint64_t count_nonzero_frames(const int16_t* samples, uint64_t frames) {
    return vorn::platform::has_avx2() ? scan_frames_avx2<false>(samples, nullptr, frames)
                      : scan_frames_sse2<false>(samples, nullptr, frames);
}

}  // namespace vorn::audio
