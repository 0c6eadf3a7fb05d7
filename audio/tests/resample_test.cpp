// Playback computes, bit for bit, what the plain frame-by-frame definition
// gives: the interpolation in double rounded to float, the fade-in gain, the
// position's add and subtract, the stop before a frame with fewer than two
// frames left, and the count of sounding frames; over rates, corrections,
// period lengths, ring fills, the ring's end and the fade-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/pcm_ring.h"
#include "audio/resample.h"

namespace vorn::audio::test {
namespace {

// What one play call returns together with the ring's state after it, so that the reference and
// the real code can be compared field by field.
struct Played {
    std::vector<float> out;
    uint32_t frames = 0;
    uint64_t nonzero = 0;
    uint64_t head = 0;
    uint64_t count = 0;
    double position = 0.0;
    uint32_t fade = 0;
    bool buffering = false;
};

// One frame at a time, as the definition reads.
Played play_by_definition(const PcmRing& ring, uint32_t frames, double step) {
    Played played;
    // -7 lies outside the range of the samples. Since whole buffers are compared, a write past the
    // last played frame would show.
    played.out.assign(2 * static_cast<size_t>(frames), -7.0f);
    // Works on copies of the ring's fields and leaves the ring untouched, so the same ring can be
    // handed to the code under test afterwards.
    uint64_t first = ring.head;
    uint64_t held = ring.count;
    double p = ring.position;
    uint32_t faded = ring.fade;
    uint32_t i = 0;
    for (; i < frames && held >= 2; ++i) {
        const Frame a = ring.frames[first];
        // The successor of the last slot is slot 0.
        const Frame b = ring.frames[first + 1 == PcmRing::slots ? 0 : first + 1];
        // Both products and the sum are computed in double and rounded to float once. An
        // algebraically equal form such as a + (b - a) * p can round differently and would break
        // the bitwise comparison.
        float left = static_cast<float>(static_cast<double>(a.left) * (1.0 - p) + static_cast<double>(b.left) * p);
        float right = static_cast<float>(static_cast<double>(a.right) * (1.0 - p) + static_cast<double>(b.right) * p);
        if (faded < fade_in_frames) {
            // Counted before the gain is taken, so the fade runs from 1/240 to exactly 1 and never
            // yields a zero gain.
            ++faded;
            const float gain = static_cast<float>(faded) / static_cast<float>(fade_in_frames);
            left *= gain;
            right *= gain;
        }
        played.out[2 * i] = left;
        played.out[2 * i + 1] = right;
        // Judged after the fade, on the values written. Negative zero compares equal to zero and
        // counts as silent.
        played.nonzero += left != 0.0f || right != 0.0f ? 1 : 0;
        p += step;
        // One output can use up several frames: from position 0.5 a step of 2 gives 2.5, which
        // takes two frames and leaves 0.5. The check on held keeps the unsigned count from
        // wrapping below zero when the position passes the last frame.
        while (p >= 1.0 && held > 0) {
            p -= 1.0;
            first = first + 1 == PcmRing::slots ? 0 : first + 1;
            --held;
        }
    }
    played.frames = i;
    played.head = first;
    played.count = held;
    // A period cut short resets the position and sends the ring back to buffering; a complete one,
    // including a period of zero frames, carries the position over.
    played.position = i < frames ? 0.0 : p;
    played.fade = faded;
    played.buffering = i < frames || ring.buffering;
    return played;
}

// Runs the real code and copies its results into the same form. It advances the ring, so whatever
// needs the state from before must run first.
Played play(PcmRing& ring, uint32_t frames, double step) {
    Played played;
    played.out.assign(2 * static_cast<size_t>(frames), -7.0f);
    played.frames = ring.play(played.out.data(), frames, step, played.nonzero);
    played.head = ring.head;
    played.count = ring.count;
    played.position = ring.position;
    played.fade = ring.fade;
    played.buffering = ring.buffering;
    return played;
}

// Compares bytes because == would accept -0.0 for 0.0. The empty case is handled apart, since an
// empty vector's data() may be null.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Random frames, with a run of silent ones and a run of ones so small that
// the fade-in rounds them away.
std::vector<Frame> random_frames(size_t n, std::mt19937_64& random) {
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<Frame> frames(n);
    for (Frame& frame : frames) {
        frame = {sample(random), sample(random)};
    }
    // Writes to frames 1000 to 1049 and 3000 to 3049, so n must be at least 3050.
    for (size_t k = 1000; k < 1050; ++k) {
        frames[k] = {0.0f, k % 2 == 0 ? 0.0f : -0.0f};
        frames[k + 2000] = {1e-40f, 0.0f};
    }
    return frames;
}

TEST(Resample, PlaybackMatchesTheFrameByFrameDefinitionBitForBit) {
    // A fixed seed makes a failing trial number reproducible.
    std::mt19937_64 random(2026);
    const uint32_t rates[] = {1000, 8000, 11025, 22050, 24000, 32000, 44100, 48000, 64000, 96000};
    // 512 is listed three times so that the device's usual period is drawn more often.
    const uint32_t periods[] = {0, 1, 3, 4, 5, 7, 16, 17, 64, 512, 512, 512, 1023, 2048};
    const uint32_t fades[] = {0, 1, 100, 236, 239, fade_in_frames};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<Frame> source = random_frames(PcmRing::slots, random);
    PcmRing ring;
    for (int trial = 0; trial < 3000; ++trial) {
        const uint32_t rate = rates[random() % std::size(rates)];
        const uint32_t frames = periods[random() % std::size(periods)];
        double correction = (2.0 * unit(random) - 1.0) * max_correction;
        if (random() % 6 == 0) {
            correction = 0.0;
        }
        double step = static_cast<double>(rate) / output_rate * (1.0 + correction);
        if (random() % 16 == 0) {
            step = 0.25 * static_cast<double>(random() % 9);  // exact steps, 0 and 2 among them
        }
        // Near the underrun, or enough for the period or a little short of it;
        // sometimes across the ring's end.
        const uint64_t enough = static_cast<uint64_t>(frames * step) + 8;
        const uint64_t held = std::min<uint64_t>(
            random() % 4 == 0 ? random() % 12 : 2 + random() % (enough + enough / 4), waiting_frames_cap(rate));
        // In about a third of the trials the head lies in the last 800 slots, so reads are likely
        // to cross the ring's end.
        const uint64_t head = random() % 3 == 0 ? PcmRing::slots - 1 - random() % 800 : random() % PcmRing::slots;
        // Some positions start above 1, which playback must take as they are: the first output
        // uses the position before frames are taken off.
        double position = unit(random) * (random() % 6 == 0 ? 2.5 : 1.0);
        if (random() % 3 == 0) {
            position = std::ldexp(static_cast<double>(random() % (1 << 20)), -20);  // coarse, as positions often are
        }
        const uint32_t fade = random() % 3 == 0 ? fades[random() % std::size(fades)] : fade_in_frames;

        ring.restart((uint64_t{1} << 32) | rate);
        // Set before the append, so that the frames are written from this slot on.
        ring.head = head;
        ring.append(source.data() + random() % (source.size() - held), held);
        ring.position = position;
        ring.fade = fade;
        ring.buffering = false;
        const uint64_t first = ring.head;  // a full ring's append starts it over at 0
        // The order matters: the definition and resample_sse2 read the ring as it was set up, and
        // play, which moves it, comes last.
        const Played expected = play_by_definition(ring, frames, step);
        std::vector<float> portable_out(2 * static_cast<size_t>(frames), -7.0f);
        // Called directly, so this path is checked even on a machine where play uses another. It
        // reports how many frames it took and leaves the ring's fields alone.
        const Resampled portable = resample_sse2(ring, step, portable_out.data(), frames);
        const Played actual = play(ring, frames, step);

        // A streamed message is evaluated only when its assertion fails, so the text is not built
        // for the trials that pass.
        const auto where = [&] {
            return ::testing::Message() << "trial " << trial << ": rate " << rate << ", step " << step << ", "
                                        << held << " frames at " << head << ", position " << position << ", fade "
                                        << fade << ", period " << frames;
        };
        ASSERT_EQ(actual.frames, expected.frames) << where();
        ASSERT_TRUE(same_bits(actual.out, expected.out)) << where();
        ASSERT_EQ(actual.nonzero, expected.nonzero) << where();
        ASSERT_EQ(actual.head, expected.head) << where();
        ASSERT_EQ(actual.count, expected.count) << where();
        ASSERT_EQ(std::memcmp(&actual.position, &expected.position, sizeof(double)), 0) << where();
        ASSERT_EQ(actual.fade, expected.fade) << where();
        ASSERT_EQ(actual.buffering, expected.buffering) << where();

        ASSERT_EQ(portable.played, expected.frames) << "without AVX2: " << where();
        ASSERT_TRUE(same_bits(portable_out, expected.out)) << "without AVX2: " << where();
        ASSERT_EQ(portable.sounding, expected.nonzero) << "without AVX2: " << where();
        // The head is worked out from the starting slot and the frames taken, modulo the ring's
        // size, because the ring itself has already been moved by play.
        ASSERT_EQ((first + portable.taken) % PcmRing::slots, expected.head) << "without AVX2: " << where();
    }
}

}  // namespace
}  // namespace vorn::audio::test
