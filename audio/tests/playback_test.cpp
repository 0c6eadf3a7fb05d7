// The device side: buffering to the target, the fade-in, the rate
// correction, stream switches, underruns, the 200 ms cap and pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/tests/support/output_fixture.h"

namespace vorn::audio::test {
namespace {

using Playback = OutputTest;

constexpr int16_t half = 16384;  // 0.5 as a guest sample

// Pins the start threshold from both sides: 1921 frames still wait, 1922 play. The 60 ms target is
// 1920 frames at 32000 Hz, and playback wants two more than that.
TEST_F(Playback, At32kHzPlaybackStartsAt1922FramesAndFadesInOver240Frames) {
    output.set_frequency(32000);
    for (int dma = 0; dma < 3; ++dma) {
        queue_later(533, half, half);  // each asks for 1064 frames, below 60 ms
    }
    // 3 x 533 + 322 = 1921 frames, one short of the start.
    queue_later(322, half, half);

    const std::vector<float> waiting = render();
    EXPECT_EQ(output.ring().target(1064), 1920u);
    EXPECT_EQ(output.ring().count, 1921u);
    EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(output.statistics().wait_callbacks.load(), 1u);
    EXPECT_EQ(output.statistics().played_frames.load(), 0u);
    EXPECT_TRUE(output.statistics().buffering.load());

    // The 1922nd frame. The callback that receives it also plays, so the wait count stays at one.
    queue_later(1, half, half);
    const std::vector<float> out = render();
    EXPECT_EQ(output.statistics().wait_callbacks.load(), 1u);
    EXPECT_EQ(output.statistics().played_frames.load(), 512u);
    // The fade begins at gain 1/240 and not at zero, so even the first frame counts as sounding.
    EXPECT_EQ(output.statistics().nonzero_frames.load(), 512u);
    EXPECT_FALSE(output.statistics().buffering.load());
    const struct {
        size_t frame;  // from 1
        float value;
    } expected[] = {{1, 0.5f / 240.0f}, {2, 0.5f * (2.0f / 240.0f)}, {239, 0.5f * (239.0f / 240.0f)},
                    {240, 0.5f}, {241, 0.5f}, {512, 0.5f}};
    for (const auto& e : expected) {
        EXPECT_EQ(left_of(out, e.frame - 1), e.value) << e.frame;
        EXPECT_EQ(right_of(out, e.frame - 1), e.value) << e.frame;
    }
}

// Runs steer() on bare rings. The fill error in seconds times 0.1, limited to 0.005 either way, is
// the goal, and each call moves the correction a small part of the way there. For 10 ms over: 320
// / 32000 = 0.01 s, goal 0.001. For 140 ms over the goal would be 0.014 and is cut to 0.005; an
// empty ring's -0.006 is cut to -0.005.
TEST_F(Playback, TheCorrectionSteersTheStepTowardTheFillError) {
    // One period's share of an exponential approach with a time constant of 96000 output frames,
    // two seconds at 48000 Hz.
    const double smoothing = 1.0 - std::exp(-512.0 / 96000.0);  // about 0.53 % per 512-frame period
    const struct {
        const char* name;
        uint64_t count;
        uint64_t target;
        double correction_before;
        double correction_after;
    } cases[] = {
        {"at the target", 1920, 1920, 0.0, 0.0},
        {"140 ms over a 60 ms target, clamped", 6400, 1920, 0.0, 0.005 * smoothing},
        {"10 ms over", 2240, 1920, 0.0, 0.001 * smoothing},
        {"empty, clamped", 0, 1920, 0.0, -0.005 * smoothing},
        {"back toward zero at the target", 1920, 1920, 0.004, 0.004 * (1.0 - smoothing)},
    };
    for (const auto& c : cases) {
        PcmRing ring;
        // A stream id holds the sample rate in its low 32 bits and a number that rises with a rate
        // change in the high ones.
        ring.restart((uint64_t{1} << 32) | 32000);
        ring.count = c.count;
        ring.correction = c.correction_before;
        const double step = ring.steer(c.target, 512);
        EXPECT_NEAR(ring.correction, c.correction_after, 1e-15) << c.name;
        EXPECT_NEAR(step, 2.0 / 3.0 * (1.0 + c.correction_after), 1e-15) << c.name;
    }
    PcmRing at_target;
    at_target.restart((uint64_t{1} << 32) | 32000);
    at_target.count = 1920;
    // Compared without tolerance: at the target with no correction, the step must be the plain
    // quotient of the rates.
    EXPECT_EQ(at_target.steer(1920, 512), 32000.0 / 48000.0) << "exactly 2/3 with no correction";
}

// The limits scale with the rate: at 32000 Hz, 60 ms is 1920 frames and 160 ms is 5120. A request
// of 3000 lies between them and passes unchanged; 9000 is cut to 5120, and a request of 0 is
// raised to the lower limit.
TEST_F(Playback, TheFillTargetStaysWithin60And160Ms) {
    PcmRing ring;
    const struct {
        uint32_t rate;
        uint32_t requested;
        uint64_t target;
    } cases[] = {{32000, 1064, 1920}, {32000, 3000, 3000}, {32000, 9000, 5120}, {48000, 0, 2880}, {1000, 0, 60}};
    for (const auto& c : cases) {
        ring.restart((uint64_t{1} << 32) | c.rate);
        EXPECT_EQ(ring.target(c.requested), c.target) << c.rate << " " << c.requested;
    }
}

// Two frames allow output only while the position lies between them. With step 0.5 the outputs
// fall at 0 and 0.5; then the position reaches 1, one frame is taken, and the one left has no
// successor. With step 0.25 the position also reaches 1, but only after the fourth output, so the
// period is complete and nothing underruns. Step 0.2 ends at 0.8 and keeps both frames.
TEST_F(Playback, APlayingRingWithTwoFramesUnderrunsOnceThePositionReachesOne) {
    const struct {
        double step;
        uint32_t produced;  // of 4 frames asked
        uint64_t count_after;
    } cases[] = {{1.0, 1, 1}, {0.5, 2, 1}, {0.25, 4, 1}, {0.2, 4, 2}};
    for (const auto& c : cases) {
        PcmRing ring;
        const uint64_t stream = (uint64_t{1} << 32) | 48000;
        ring.restart(stream);
        const Frame two[] = {{0.25f, 0.25f}, {0.75f, 0.75f}};
        ring.append(two, 2);
        // Puts the ring straight into full-volume playback; otherwise two frames would be far too
        // few to start, and the fade would scale the values checked below.
        ring.buffering = false;
        ring.fade = fade_in_frames;
        float out[8] = {};
        uint64_t nonzero = 0;
        EXPECT_EQ(ring.play(out, 4, c.step, nonzero), c.produced) << c.step;
        EXPECT_EQ(ring.count, c.count_after) << c.step;
        EXPECT_EQ(ring.buffering, c.produced < 4) << c.step;
        EXPECT_EQ(out[0], 0.25f) << c.step;
        // The output is interleaved, so index 2 is the left sample of the second frame, at
        // position step: with 0.25 it is 0.25 x 0.75 + 0.75 x 0.25 = 0.375.
        if (c.produced > 1) {
            EXPECT_EQ(out[2], static_cast<float>(0.25 * (1 - c.step) + 0.75 * c.step)) << c.step;
        }
    }
}

TEST_F(Playback, AnUnderrunSilencesTheRestOfThePeriodAndRebuffers) {
    for (int dma = 0; dma < 3; ++dma) {
        queue_later(1000, half, half);
    }
    uint64_t played_before = 0;
    std::vector<float> out;
    // 3000 frames run out in the sixth period; the seventh is slack that bounds the loop. The
    // counter is saved before each render, so the difference afterwards covers the underrun's
    // period alone, about 2999 - 5 x 512 = 439 frames.
    for (int period = 0; period < 7 && output.statistics().underruns.load() == 0; ++period) {
        played_before = output.statistics().played_frames.load();
        out = render();
    }
    ASSERT_EQ(output.statistics().underruns.load(), 1u);
    const uint64_t played = output.statistics().played_frames.load() - played_before;
    ASSERT_LT(played, 512u);
    // Every frame but the last needs a successor; the correction's drift may
    // shift the position by one frame.
    EXPECT_NEAR(static_cast<double>(output.statistics().played_frames.load()), 2999.0, 1.0);
    for (size_t k = 0; k < 512; ++k) {
        ASSERT_EQ(left_of(out, k), k < played ? 0.5f : 0.0f) << k;
    }
    EXPECT_TRUE(output.statistics().buffering.load());

    render();
    EXPECT_EQ(output.statistics().underruns.load(), 1u) << "buffering again is waiting, not another underrun";
    EXPECT_EQ(output.statistics().wait_callbacks.load(), 1u);
}

// Compares the ring's head and position exactly across three paused periods, with a DMA arriving
// meanwhile. Playback must go on at the very point where it stopped.
TEST_F(Playback, APauseIsSilentAndLeavesRingAndCountersWhereTheyWere) {
    for (int dma = 0; dma < 4; ++dma) {
        queue_later(1000, half, half);
    }
    render();
    const uint64_t head = output.ring().head;
    const double position = output.ring().position;
    const uint64_t played = output.statistics().played_frames.load();

    ManualHost::paused = true;
    queue_later(1000, half, half);
    for (int period = 0; period < 3; ++period) {
        const std::vector<float> out = render();
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
    EXPECT_EQ(output.ring().head, head);
    EXPECT_EQ(output.ring().position, position);
    EXPECT_EQ(output.statistics().played_frames.load(), played);
    EXPECT_EQ(output.statistics().underruns.load(), 0u);
    EXPECT_EQ(output.statistics().wait_callbacks.load(), 0u);

    ManualHost::paused = false;
    const std::vector<float> out = render();
    // The fade's 240 frames ended within the first 512-frame period, so full level in the first
    // frame shows that the fade was not started over.
    EXPECT_EQ(left_of(out, 0), 0.5f) << "no new fade-in after a pause";
    EXPECT_EQ(output.statistics().played_frames.load(), played + 512);
}

TEST_F(Playback, FramesOfAnOlderRateAreDiscardedEvenIntoAnEmptyRing) {
    queue_later(1000, half, half);
    output.set_frequency(32000);
    // Asking for no frames takes in the queue without playing. The queued DMA carries the id from
    // before the rate change, so it never enters the ring, and such frames do not count as
    // dropped.
    render(0);
    EXPECT_EQ(output.ring().stream, (uint64_t{2} << 32) | 32000);
    EXPECT_EQ(output.ring().count, 0u);
    EXPECT_EQ(output.statistics().dropped_frames.load(), 0u);
}

TEST_F(Playback, ANewRateEmptiesTheRingAndBuffersAgain) {
    for (int dma = 0; dma < 4; ++dma) {
        queue_later(1000, half, half);
    }
    render();
    ASSERT_FALSE(output.ring().buffering);
    output.set_frequency(32000);
    // 533 frames are well below the 1920 needed at 32000 Hz, so the ring must still be waiting.
    // Its count of exactly 533 shows that none of the old stream's frames stayed.
    queue_later(533, 100, 100);
    const std::vector<float> out = render();
    EXPECT_TRUE(output.ring().buffering);
    EXPECT_EQ(output.ring().count, 533u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(output.statistics().underruns.load(), 0u);
}

// At 48000 Hz the cap is 9600 frames. The first render plays a period and leaves about 9088;
// taking in 9600 more then pushes out as many old frames as were held. The drop happens when the
// device side takes the frames in, not when the guest queues them.
TEST_F(Playback, TheRingKeepsAtMost200MsAndDropsTheOldestFrames) {
    for (int dma = 0; dma < 10; ++dma) {
        queue_later(960, half, half);  // 9600 frames: 200 ms, all accepted
    }
    render();
    const uint64_t held = output.ring().count;
    EXPECT_EQ(output.statistics().dropped_frames.load(), 0u);
    for (int dma = 0; dma < 10; ++dma) {
        queue_later(960, half, half);
    }
    EXPECT_EQ(output.statistics().dropped_frames.load(), 0u) << "the queue itself had room";
    // Plays nothing, so the number dropped equals the held count exactly.
    render(0);
    EXPECT_EQ(output.ring().count, 9600u);
    EXPECT_EQ(output.statistics().dropped_frames.load(), held);
}

TEST_F(Playback, CallbackGapsAndWorkAreMeasuredOnTheSteadyClock) {
    float out[2 * 512];
    output.device_callback(out, 512);
    ManualHost::steady_ns += 10'000'000;
    output.device_callback(out, 512);
    ManualHost::steady_ns += 12'000'000;
    // The 12 ms gap spans a discontinuity and must be left out; if it counted, the result below
    // would be 12 and not 10.
    output.mark_discontinuity();
    output.device_callback(out, 512);
    const AudioTiming timing = output.take_timing();
    EXPECT_DOUBLE_EQ(timing.callback_gap_ms, 10.0);
    EXPECT_DOUBLE_EQ(timing.callback_work_ms, 0.0) << "the manual clock stood still during each callback";
}

}  // namespace
}  // namespace vorn::audio::test
