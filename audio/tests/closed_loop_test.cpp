// The producer and the device in simulated time: a guest at 32000 Hz whose
// clock runs a little fast or slow against the device's, queueing 533-frame
// DMAs whenever the AI status allows, at jittered times, against 512-frame
// device periods. The correction must settle at the clock skew with the ring
// off its target by the proportional rule's amount, with no underrun after
// the start and no frame dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/tests/support/output_fixture.h"

namespace vorn::audio::test {
namespace {

using ClosedLoop = OutputTest;

constexpr double device_period_ns = 512 * 1e9 / 48000;

struct Outcome {
    double correction = 0.0;
    double ring_ms_late = 0.0;  // mean ring level over the last 10 s
};

Outcome simulate(Output& output, double skew, double seconds) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> wake_gap_ms(0.5, 4.0);
    const std::vector<int16_t> dma = guest_frames(533, 1000, -1000);
    output.set_frequency(32000);

    double device_ns = 0.0;          // the device's time
    double next_callback_ns = 0.0;
    double next_wake_guest_ns = 0.0;  // the producer's next look at the status, in guest time
    double ring_ms_sum = 0.0;
    int late_callbacks = 0;
    std::vector<float> out(2 * 512);
    while (device_ns < seconds * 1e9) {
        const double wake_ns = next_wake_guest_ns / (1.0 + skew);
        device_ns = std::min(wake_ns, next_callback_ns);
        ManualHost::guest_ns = static_cast<int64_t>(device_ns * (1.0 + skew));
        ManualHost::steady_ns = static_cast<int64_t>(device_ns);
        if (wake_ns <= next_callback_ns) {
            if ((output.ai_status() & ai_status_full) == 0) {
                output.queue_samples(dma.data(), dma.size());
            }
            next_wake_guest_ns += wake_gap_ms(random) * 1e6;
        } else {
            output.render_output(out.data(), 512);
            next_callback_ns += device_period_ns;
            if (device_ns > (seconds - 10) * 1e9) {
                ring_ms_sum += output.buffer_ms();
                ++late_callbacks;
            }
        }
    }
    return {output.ring().correction, ring_ms_sum / late_callbacks};
}

TEST_F(ClosedLoop, TheCorrectionSettlesAtTheClockSkew) {
    for (const double skew : {0.003, -0.003, 0.0}) {
        Output loop(ManualHost::host());
        const Outcome outcome = simulate(loop, skew, 60);
        EXPECT_NEAR(outcome.correction, skew, 0.0005) << skew;
        // The proportional rule: a correction c needs c / 0.1 seconds of surplus
        // over the 60 ms target. The rule sees the ring before a period plays,
        // the figure is read after it: one period (10.67 ms) lower.
        EXPECT_NEAR(outcome.ring_ms_late, 60.0 + skew / 0.1 * 1000.0 - 512 / 48.0, 2.0) << skew;
        EXPECT_EQ(loop.statistics().underruns.load(), 0u) << skew;
        EXPECT_EQ(loop.statistics().dropped_frames.load(), 0u) << skew;
        EXPECT_GT(loop.statistics().played_frames.load(), 59u * 48000) << skew;
    }
}

}  // namespace
}  // namespace vorn::audio::test
