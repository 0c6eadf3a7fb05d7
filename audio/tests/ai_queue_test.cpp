// The guest-facing AI side: rate, DMA FIFO end times, status, the block
// queue's cap, and the figures the statistics derive from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "audio/tests/support/output_fixture.h"

namespace vorn::audio::test {
namespace {

using AiQueue = OutputTest;

// With two DMAs queued ai_status() returns the top two bits, with one only bit 30, and with none
// 0. The tests compare the whole word, so no other bit may be set.
constexpr uint32_t full_and_busy = 0xC0000000u;
constexpr uint32_t busy = 0x40000000u;

// Runs `call` and returns the message of the std::runtime_error it throws, or an empty string when
// it returns normally. Any other exception type passes through and fails the test.
template <typename Call>
std::string failure_of(Call&& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Both limits are inclusive: 1000 and 96000 pass, 999 and 96001 do not.
TEST_F(AiQueue, FrequenciesOutside1000To96000HzAreRefusedAndChangeNothing) {
    const struct {
        uint32_t hz;
        bool accepted;
    } cases[] = {{999, false}, {1000, true}, {96000, true}, {96001, false}, {0, false}, {4294967295u, false}};
    for (const auto& c : cases) {
        // Each case starts from 22050, a rate that is none of the cases, so an accepted one is a
        // real change and moves the epoch by exactly one. The epoch is read after this call
        // because the reset can move it too.
        output.set_frequency(22050);
        const uint64_t epoch = output.timing_epoch();
        const std::string error = failure_of([&] { output.set_frequency(c.hz); });
        EXPECT_EQ(error, c.accepted ? "" : "Invalid AI frequency") << c.hz;
        EXPECT_EQ(output.source_hz(), c.accepted ? c.hz : 22050u) << c.hz;
        EXPECT_EQ(output.timing_epoch(), epoch + (c.accepted ? 1 : 0)) << c.hz;
    }
}

// Setting the same rate must not act as a rate change, which would empty the FIFO and start a new
// timing epoch.
TEST_F(AiQueue, SettingTheCurrentRateAgainKeepsTheQueuedDmasAndTheTiming) {
    output.set_frequency(32000);
    queue_later(533, 1, 1);
    const uint64_t epoch = output.timing_epoch();
    output.set_frequency(32000);
    EXPECT_EQ(output.ai_status(), busy);
    EXPECT_EQ(output.frames_remaining(), 533u);
    EXPECT_EQ(output.timing_epoch(), epoch);
}

// 533 frames at 32000 Hz last 16,656,250 ns, and the second DMA starts where the first ends, at
// twice that for its own end. A DMA is gone at the very nanosecond of its end. One nanosecond
// earlier a sliver of a frame is left, which counts as a whole one: 533 + 1 = 534.
TEST_F(AiQueue, TwoDmasChainAndRetireAsTheGuestClockPassesTheirEnds) {
    output.set_frequency(32000);
    const std::vector<int16_t> dma = guest_frames(533, 7, 7);
    const int64_t t = ManualHost::guest_ns;
    output.queue_samples(dma.data(), dma.size());
    output.queue_samples(dma.data(), dma.size());
    const struct {
        int64_t at;  // guest time after T
        uint32_t status;
        uint32_t remaining;
    } steps[] = {
        {0, full_and_busy, 1066},
        {16'656'249, full_and_busy, 534},  // 533 frames end at T + 16.65625 ms
        {16'656'250, busy, 533},
        {33'312'499, busy, 1},  // the second ends at T + 33.3125 ms
        {33'312'500, 0, 0},
        {40'000'000, 0, 0},
    };
    for (const auto& s : steps) {
        ManualHost::guest_ns = t + s.at;
        EXPECT_EQ(output.ai_status(), s.status) << s.at;
        EXPECT_EQ(output.frames_remaining(), s.remaining) << s.at;
    }
}

TEST_F(AiQueue, AThirdDmaWhileTwoPlayFailsAndSucceedsOnceTheFirstEnded) {
    output.set_frequency(32000);
    const std::vector<int16_t> dma = guest_frames(533, 7, 7);
    const int64_t t = ManualHost::guest_ns;
    output.queue_samples(dma.data(), dma.size());
    output.queue_samples(dma.data(), dma.size());
    const uint64_t samples_before = ManualHost::samples;

    // The refused DMA must leave no trace: the FIFO, the source counter and the host's sample
    // count all stay as they were.
    EXPECT_EQ(failure_of([&] { output.queue_samples(dma.data(), dma.size()); }), "AI two-buffer FIFO overflow");
    EXPECT_EQ(output.frames_remaining(), 1066u);
    EXPECT_EQ(output.statistics().source_frames.load(), 1066u);
    EXPECT_EQ(ManualHost::samples, samples_before);

    ManualHost::guest_ns = t + 16'656'250;
    output.queue_samples(dma.data(), dma.size());
    EXPECT_EQ(output.ai_status(), full_and_busy);
    // 533 frames of the second DMA, which has only just begun, plus the 533 new ones.
    EXPECT_EQ(output.frames_remaining(), 1066u) << "chained after the second DMA";
    // The host counts single samples, so one stereo DMA of 533 frames adds 1066.
    EXPECT_EQ(ManualHost::samples, samples_before + 1066);
}

TEST_F(AiQueue, ARateChangeForgetsTheQueuedDmasAndTheNextStartsNow) {
    output.set_frequency(32000);
    const std::vector<int16_t> dma = guest_frames(533, 7, 7);
    output.queue_samples(dma.data(), dma.size());
    output.queue_samples(dma.data(), dma.size());
    output.set_frequency(44100);
    EXPECT_EQ(output.ai_status(), 0u);
    EXPECT_EQ(output.frames_remaining(), 0u);
    output.queue_samples(dma.data(), dma.size());
    EXPECT_EQ(output.ai_status(), busy);
    // The guest clock has not moved, so any time kept from the two forgotten DMAs would show here
    // as more than 533.
    EXPECT_EQ(output.frames_remaining(), 533u);
}

TEST_F(AiQueue, AnOddSampleCountIsRefusedAndChangesNothing) {
    const std::vector<int16_t> samples(9, 1);
    EXPECT_EQ(failure_of([&] { output.queue_samples(samples.data(), samples.size()); }), "Invalid stereo AI buffer");
    EXPECT_EQ(output.ai_status(), 0u);
    EXPECT_EQ(output.statistics().source_frames.load(), 0u);
    EXPECT_EQ(ManualHost::samples, 0u);
}

TEST_F(AiQueue, LeftIsTheSecondSampleOfEachPairAndCountsAsNonZero) {
    for (int dma = 0; dma < 3; ++dma) {
        queue_later(1000, 100, 0);
    }
    // A silent DMA raises source_frames but not source_nonzero_frames, hence 3500 against 3000.
    queue_later(500, 0, 0);
    EXPECT_EQ(output.statistics().source_frames.load(), 3500u);
    EXPECT_EQ(output.statistics().source_nonzero_frames.load(), 3000u);
    EXPECT_EQ(ManualHost::samples, 7000u);

    // The 3500 queued frames exceed the 60 ms minimum fill of 2880 frames plus 2, so playback and
    // its fade begin in this first callback.
    const std::vector<float> out = render(512);
    const float left = 100.0f / 32768.0f;
    for (size_t k = 0; k < 512; ++k) {
        // The gain starts at 1/240 for k = 0, not at zero, and reaches 1 at k = 239. The first
        // 3000 source frames are identical, so interpolating between them cannot alter the level.
        const float gain = static_cast<float>(std::min<size_t>(k + 1, 240)) / 240.0f;
        ASSERT_EQ(left_of(out, k), left * gain) << k;
        ASSERT_EQ(right_of(out, k), 0.0f) << k;
    }
}

// 200 ms at 32000 Hz are 6400 frames. Twelve DMAs make 6396, so the thirteenth crosses the cap and
// 6929 - 6400 = 529 frames are dropped. They still count as source frames.
TEST_F(AiQueue, WithTheDeviceStalledTheQueueTakes200MsAndDropsTheRest) {
    output.set_frequency(32000);
    for (int dma = 0; dma < 13; ++dma) {
        queue_later(533, 1, 1);
    }
    EXPECT_EQ(output.statistics().source_frames.load(), 13u * 533);
    EXPECT_EQ(output.statistics().dropped_frames.load(), 13u * 533 - 6400);
    // A callback for zero output frames moves the queue into the ring without consuming any of it,
    // so the count below is exact.
    render(0);
    EXPECT_EQ(output.ring().count, 6400u) << "every accepted frame reached the ring";
    EXPECT_EQ(output.statistics().dropped_frames.load(), 13u * 533 - 6400);
}

// The request is twice the DMA's frames less two, then held within 60 to 160 ms. 2000 frames ask
// for 3998, which lies between the limits; 5000 ask for 9998, above the 7680 frames of 160 ms; a
// single frame asks for 0 and gets the minimum.
TEST_F(AiQueue, TargetAndDmaFiguresFollowTheLastDma) {
    const struct {
        uint32_t hz;
        size_t frames;
        double target_ms;
        double dma_ms;
    } cases[] = {
        {32000, 533, 60.0, 16.65625},     // requests 1064 frames, raised to 60 ms
        {48000, 2000, 3998 / 48.0, 2000 / 48.0},
        {48000, 5000, 160.0, 5000 / 48.0},  // capped at 160 ms
        {48000, 1, 60.0, 1 / 48.0},
    };
    for (const auto& c : cases) {
        output.set_frequency(c.hz);
        queue_later(c.frames, 1, 1);
        EXPECT_DOUBLE_EQ(output.target_ms(), c.target_ms) << c.frames;
        EXPECT_DOUBLE_EQ(output.dma_ms(), c.dma_ms) << c.frames;
    }
}

TEST_F(AiQueue, BufferFigureUsesTheCurrentRateWhileTheRingHoldsTheOldOne) {
    queue_later(4000, 1, 1);
    render();
    const uint32_t ring = output.statistics().ring_frames.load();
    ASSERT_GT(ring, 0u);
    EXPECT_DOUBLE_EQ(output.buffer_ms(), ring / 48.0);
    // No callback runs after this, so ring_frames keeps its value and only the divisor changes:
    // the same fill reads as twice the milliseconds.
    output.set_frequency(24000);
    EXPECT_DOUBLE_EQ(output.buffer_ms(), ring / 24.0);
}

TEST_F(AiQueue, SourceGapsAreTakenOnTheSteadyClockAndNotAcrossADiscontinuity) {
    const std::vector<int16_t> dma = guest_frames(100, 1, 1);
    output.queue_samples(dma.data(), dma.size());
    ManualHost::advance_ns(5'000'000);
    output.queue_samples(dma.data(), dma.size());
    ManualHost::advance_ns(3'000'000);
    output.queue_samples(dma.data(), dma.size());
    AudioTiming timing = output.take_timing();
    // The larger of the two gaps, 5 and 3 ms, is reported, not the latest.
    EXPECT_DOUBLE_EQ(timing.source_gap_ms, 5.0);
    EXPECT_EQ(timing.source_frames, 300u);
    EXPECT_EQ(timing.source_nonzero_frames, 300u);
    EXPECT_DOUBLE_EQ(output.take_timing().source_gap_ms, 0.0) << "taking resets the maximum";

    // The next DMA carries a new epoch, so its 50 ms gap is not recorded, but it becomes the
    // starting point for later gaps.
    output.mark_discontinuity();
    ManualHost::advance_ns(50'000'000);
    output.queue_samples(dma.data(), dma.size());
    EXPECT_DOUBLE_EQ(output.take_timing().source_gap_ms, 0.0);
    ManualHost::guest_ns += 1'000'000'000;  // the guest clock alone does not make a gap
    output.queue_samples(dma.data(), dma.size());
    EXPECT_DOUBLE_EQ(output.take_timing().source_gap_ms, 0.0);
    ManualHost::advance_ns(2'000'000);
    output.queue_samples(dma.data(), dma.size());
    // Measured from the DMA queued just before the advance, which shows that gaps are recorded
    // again after the discontinuity.
    EXPECT_DOUBLE_EQ(output.take_timing().source_gap_ms, 2.0);
}

}  // namespace
}  // namespace vorn::audio::test
