#include "audio/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"

namespace vorn::audio {

namespace {

// Output frames per round: their positions first, a serial chain of one add
// and one subtract per frame, then their mixing, four frames at a time with
// no chain, which the CPU overlaps with the next round's positions.
constexpr uint32_t round_frames = 16;

// One channel of four frames, or a frame and the next. Written once for the
// compiler's vectors, so that the doubles run as two SSE2 halves or as one
// AVX2 register.
using MixFloats = float __attribute__((vector_size(16)));
using MixDoubles = double __attribute__((vector_size(32)));
using MixInts = int32_t __attribute__((vector_size(16)));

// GCC makes the generic conversion out of two halves even for AVX2, where
// one instruction does it (Clang makes the one instruction itself and has no
// such builtin). The vector never crosses a call: all of this is inlined into
// the two entries below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <bool Avx2>
[[gnu::always_inline]] inline void widen(MixFloats floats, MixDoubles& doubles) {
#if !defined(__clang__)
    if constexpr (Avx2) {
        doubles = __builtin_ia32_cvtps2pd256(floats);
        return;
    }
#endif
    doubles = __builtin_convertvector(floats, MixDoubles);
}
#pragma GCC diagnostic pop

// Frame `slot` and the next: left, right, next left, next right.
[[gnu::always_inline]] inline MixFloats neighbours(const Frame* frames, uint64_t slot) {
    MixFloats pair;
    std::memcpy(&pair, frames + slot, sizeof pair);
    return pair;
}

// Four output frames, interleaved, and which of them sound (-1) or not (0).
struct MixedGroup {
    MixFloats first;
    MixFloats second;
    MixInts sounding;
};

// Lane by lane the same double and float operations as one frame at a
// time; the frames are transposed so that a register holds one channel.
template <bool Avx2, bool Fade>
[[gnu::always_inline]] inline MixedGroup mix_group(MixFloats f0, MixFloats f1, MixFloats f2, MixFloats f3,
                                                   const MixDoubles& where, MixInts gain_frames) {
    const MixFloats now01 = __builtin_shufflevector(f0, f1, 0, 4, 1, 5);
    const MixFloats next01 = __builtin_shufflevector(f0, f1, 2, 6, 3, 7);
    const MixFloats now23 = __builtin_shufflevector(f2, f3, 0, 4, 1, 5);
    const MixFloats next23 = __builtin_shufflevector(f2, f3, 2, 6, 3, 7);
    MixDoubles now_left, now_right, next_left, next_right;
    widen<Avx2>(__builtin_shufflevector(now01, now23, 0, 1, 4, 5), now_left);
    widen<Avx2>(__builtin_shufflevector(now01, now23, 2, 3, 6, 7), now_right);
    widen<Avx2>(__builtin_shufflevector(next01, next23, 0, 1, 4, 5), next_left);
    widen<Avx2>(__builtin_shufflevector(next01, next23, 2, 3, 6, 7), next_right);
    const MixDoubles rest = 1.0 - where;
    MixFloats left = __builtin_convertvector(now_left * rest + next_left * where, MixFloats);
    MixFloats right = __builtin_convertvector(now_right * rest + next_right * where, MixFloats);
    if constexpr (Fade) {
        const MixFloats gain = __builtin_convertvector(gain_frames, MixFloats) / static_cast<float>(fade_in_frames);
        left *= gain;
        right *= gain;
    }
    MixedGroup mixed;
    mixed.first = __builtin_shufflevector(left, right, 0, 4, 1, 5);
    mixed.second = __builtin_shufflevector(left, right, 2, 6, 3, 7);
    mixed.sounding = (left != 0.0f) | (right != 0.0f);  // NaN counts as sound
    return mixed;
}

[[gnu::always_inline]] inline uint64_t lane_sum(MixInts counts) {
    uint64_t total = 0;
    for (int lane = 0; lane < 4; ++lane) {
        total += static_cast<uint32_t>(counts[lane]);
    }
    return total;
}

// Output frames k < n from frames[start + offset[k]] (slot arithmetic modulo
// 2^64) at where[k]; `faded` frames of the fade-in are behind. Returns the
// sounding frames.
template <bool Avx2, bool Fade>
[[gnu::always_inline]] inline uint64_t mix_frames(const Frame* frames, uint64_t start, const uint32_t* offset,
                                                  const double* where, uint32_t n, uint32_t faded, float* out) {
    const MixInts full = MixInts{} + static_cast<int32_t>(fade_in_frames);
    MixInts gain_frames = MixInts{1, 2, 3, 4} + static_cast<int32_t>(faded);
    MixInts sounding = {};
    uint32_t k = 0;
    for (; n - k >= 4; k += 4) {
        MixDoubles at;
        std::memcpy(&at, where + k, sizeof at);
        const MixedGroup mixed = mix_group<Avx2, Fade>(
            neighbours(frames, start + offset[k]), neighbours(frames, start + offset[k + 1]),
            neighbours(frames, start + offset[k + 2]), neighbours(frames, start + offset[k + 3]), at,
            gain_frames < full ? gain_frames : full);
        std::memcpy(out + 2 * k, &mixed.first, sizeof mixed.first);
        std::memcpy(out + 2 * k + 4, &mixed.second, sizeof mixed.second);
        sounding -= mixed.sounding;
        gain_frames += 4;
    }
    uint64_t total = lane_sum(sounding);
    if (k < n) {
        // The last one to three frames; the final frame fills the spare lanes.
        const uint32_t j1 = std::min(k + 1, n - 1);
        const uint32_t j2 = std::min(k + 2, n - 1);
        const MixDoubles at = {where[k], where[j1], where[j2], where[n - 1]};
        const MixedGroup mixed = mix_group<Avx2, Fade>(
            neighbours(frames, start + offset[k]), neighbours(frames, start + offset[j1]),
            neighbours(frames, start + offset[j2]), neighbours(frames, start + offset[n - 1]), at,
            gain_frames < full ? gain_frames : full);
        float last[8];
        std::memcpy(last, &mixed.first, sizeof mixed.first);
        std::memcpy(last + 4, &mixed.second, sizeof mixed.second);
        std::memcpy(out + 2 * k, last, 2 * sizeof(float) * (n - k));
        for (uint32_t lane = 0; lane < n - k; ++lane) {
            total += mixed.sounding[lane] != 0 ? 1 : 0;
        }
    }
    return total;
}

template <bool Avx2>
[[gnu::always_inline]] inline uint64_t mix_any(const Frame* frames, uint64_t start, const uint32_t* offset,
                                               const double* where, uint32_t n, uint32_t faded, float* out) {
    return faded < fade_in_frames ? mix_frames<Avx2, true>(frames, start, offset, where, n, faded, out)
                                  : mix_frames<Avx2, false>(frames, start, offset, where, n, faded, out);
}

// Output frames, a multiple of four, that can be played with no check from
// position p: however the roundings fall, f frames pass at most
// p + f * step + 1 ring frames, and two must remain of the `held` frames
// (one of the `before_end` frames before the ring's end, with the mirror).
[[gnu::always_inline]] inline uint32_t unchecked_frames(double p, double step, uint64_t held, uint64_t before_end,
                                                        uint32_t frames) {
    const double room = std::min(static_cast<double>(held) - 4.0, static_cast<double>(before_end) - 2.0) - p;
    if (!(step > 0.0) || !(room > step)) {
        return 0;
    }
    const double f = room / step - 1.0;  // less one for the division's rounding
    return (f >= frames ? frames : static_cast<uint32_t>(f)) & ~3u;
}

struct FastRun {
    const Frame* at = nullptr;  // the frame at the position
    double position = 0.0;
    uint64_t sounding = 0;
};

// How the positions' chain runs. It must give, frame by frame, exactly what
// p += step, then p -= 1 while p >= 1, gives. With a step of at least 0.5,
// step - 1 is exact, and the chain can be one add per frame: after a frame
// that passed a ring frame, x holds p + 1 (exact: it is the sum just
// rounded, in [1, 2)) and gets step - 1 added. The exact sum is p + step
// either way, so it rounds the same, and subtracting 1 from it is exact.
enum class Chain {
    plain,   // x = p; step below 0.5
    narrow,  // step from 0.5 to 1 and p below 1: the sum stays below 2
    wide,    // step of 1 or more, so that every frame passes a ring frame; x = p + 1
    any,     // step of 0.5 or more
};

// The common case: `frames` (a multiple of four) output frames with no check
// and no fade, four at a time with the positions and the mixing in one loop,
// so that the CPU overlaps the positions' serial chain with the mixing of the
// frames before.
template <bool Avx2, Chain chain>
[[gnu::always_inline]] inline FastRun fast_run(const Frame* at, double p, double step, uint32_t frames, float* out) {
    const double past = step - 1.0;
    double bias = chain == Chain::wide ? 1.0 : 0.0;  // x - p
    double x = p + bias;
    double add = step - bias;
    MixInts sound = {};
    // Kept in registers: the frame and position of each of the four.
    const auto advance = [&](MixFloats& pair, double& where) {
        pair = neighbours(at, 0);
        where = x - bias;
        x += add;
        if constexpr (chain == Chain::plain) {
            while (x >= 1.0) {
                x -= 1.0;
                ++at;
            }
        } else if constexpr (chain == Chain::wide) {
            while (x >= 2.0) {
                x -= 1.0;
                ++at;
            }
            ++at;
        } else if (x >= 1.0) {
            if constexpr (chain == Chain::any) {
                while (x >= 2.0) {
                    x -= 1.0;
                    ++at;
                }
            }
            ++at;
            bias = 1.0;
            add = past;
        } else {
            bias = 0.0;
            add = step;
        }
    };
    for (uint32_t k = 0; k < frames; k += 4) {
        MixFloats f0, f1, f2, f3;
        double w0, w1, w2, w3;
        advance(f0, w0);
        advance(f1, w1);
        advance(f2, w2);
        advance(f3, w3);
        const MixedGroup mixed = mix_group<Avx2, false>(f0, f1, f2, f3, MixDoubles{w0, w1, w2, w3}, MixInts{});
        std::memcpy(out + 2 * k, &mixed.first, sizeof mixed.first);
        std::memcpy(out + 2 * k + 4, &mixed.second, sizeof mixed.second);
        sound -= mixed.sounding;
    }
    return FastRun{at, x - bias, lane_sum(sound)};
}

template <bool Avx2>
[[gnu::always_inline]] inline Resampled resample_with(const PcmRing& ring, double step, float* out, uint32_t frames) {
    const Frame* slots = ring.frames.get();
    const uint64_t head = ring.head;
    const uint64_t count = ring.count;
    uint32_t offset[round_frames];  // ring frames past head
    double where[round_frames];
    uint64_t taken = 0;
    double p = ring.position;
    uint64_t sounding = 0;
    uint32_t played = 0;
    if (ring.fade >= fade_in_frames) {
        const uint32_t unchecked = unchecked_frames(p, step, count, PcmRing::slots - head, frames);
        const Frame* at = slots + head;
        FastRun run;
        if (step >= 1.0 && p < 1.0 && (p + 1.0) - 1.0 == p) {
            run = fast_run<Avx2, Chain::wide>(at, p, step, unchecked, out);
        } else if (step >= 0.5 && step < 1.0 && p < 1.0) {
            run = fast_run<Avx2, Chain::narrow>(at, p, step, unchecked, out);
        } else if (step >= 0.5) {
            run = fast_run<Avx2, Chain::any>(at, p, step, unchecked, out);
        } else {
            run = fast_run<Avx2, Chain::plain>(at, p, step, unchecked, out);
        }
        played = unchecked;
        taken = static_cast<uint64_t>(run.at - at);
        p = run.position;
        sounding = run.sounding;
    }
    bool dry = false;
    while (played < frames && !dry) {
        const uint32_t n = std::min(round_frames, frames - played);
        uint32_t m = 0;
        if (p + n * step + 4.0 <= static_cast<double>(count - taken)) {
            // However the roundings fall, the round passes at most
            // p + n * step + 1 frames: two are always left, nothing to check.
            for (; m < n; ++m) {
                offset[m] = static_cast<uint32_t>(taken);
                where[m] = p;
                p += step;
                while (p >= 1.0) {
                    p -= 1.0;
                    ++taken;
                }
            }
        } else {
            for (; m < n; ++m) {
                if (count - taken < 2) {
                    dry = true;
                    break;
                }
                offset[m] = static_cast<uint32_t>(taken);
                where[m] = p;
                p += step;
                while (p >= 1.0 && taken < count) {
                    p -= 1.0;
                    ++taken;
                }
            }
        }
        if (m == 0) {
            break;
        }
        // Offsets rise through the round: the frames before the ring's end
        // read from head on (the mirror slot serves the one that straddles
        // it), the rest from the ring's start.
        uint32_t before_end = m;
        if (head + offset[m - 1] >= PcmRing::slots) {
            before_end = 0;
            while (head + offset[before_end] < PcmRing::slots) {
                ++before_end;
            }
        }
        const uint32_t faded = static_cast<uint32_t>(
            ring.fade < fade_in_frames ? std::min<uint64_t>(uint64_t{ring.fade} + played, fade_in_frames) : ring.fade);
        float* round_out = out + 2 * static_cast<size_t>(played);
        sounding += mix_any<Avx2>(slots, head, offset, where, before_end, faded, round_out);
        if (before_end < m) {
            sounding += mix_any<Avx2>(slots, head - PcmRing::slots, offset + before_end, where + before_end,
                                      m - before_end, std::min(faded + before_end, fade_in_frames),
                                      round_out + 2 * before_end);
        }
        played += m;
    }
    Resampled result;
    result.played = played;
    result.taken = taken;
    result.position = p;
    result.sounding = sounding;
    return result;
}

__attribute__((target("avx2"))) Resampled resample_avx2(const PcmRing& ring, double step, float* out,
                                                         uint32_t frames) {
    return resample_with<true>(ring, step, out, frames);
}

}  // namespace

Resampled resample_sse2(const PcmRing& ring, double step, float* out, uint32_t frames) {
    return resample_with<false>(ring, step, out, frames);
}

Resampled resample(const PcmRing& ring, double step, float* out, uint32_t frames) {
    return vorn::platform::has_avx2() ? resample_avx2(ring, step, out, frames) : resample_sse2(ring, step, out, frames);
}

}  // namespace vorn::audio
