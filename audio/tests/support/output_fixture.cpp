/*
 * Builds the fixture's Output on a ManualHost whose static values are first put back to fixed
 * starting numbers, since they outlive each test.
 */
#include "audio/tests/support/output_fixture.h"

namespace vorn::audio::test {

namespace {

Host reset_manual_host() {
    ManualHost::guest_ns = 1'000'000'000;
    ManualHost::steady_ns = 5'000'000'000;
    ManualHost::paused = false;
    ManualHost::field = 0;
    ManualHost::samples = 0;
    return ManualHost::host();
}

}  // namespace

OutputTest::OutputTest() : output(reset_manual_host()) {}

void OutputTest::queue_later(size_t frames, int16_t left, int16_t right) {
    ManualHost::advance_ns(1'000'000'000);
    const std::vector<int16_t> samples = guest_frames(frames, left, right);
    output.queue_samples(samples.data(), samples.size());
}

std::vector<float> OutputTest::render(uint32_t frames) {
    // The -1.0f fill makes a sample that render_output leaves unwritten differ from silence.
    std::vector<float> out(2 * static_cast<size_t>(frames), -1.0f);
    output.render_output(out.data(), frames);
    return out;
}

}  // namespace vorn::audio::test
