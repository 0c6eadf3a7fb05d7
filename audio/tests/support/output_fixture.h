// An audio output on a manual host, reset for every test, and helpers that
// queue DMAs and render periods the way the guest and the device would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/output.h"
#include "audio/tests/support/manual_host.h"

namespace vorn::audio::test {

class OutputTest : public ::testing::Test {
protected:
    OutputTest();

    // Queues `frames` frames of one left and right value as one DMA, after
    // letting every queued DMA finish (the guest clock jumps a second).
    void queue_later(size_t frames, int16_t left, int16_t right);
    // One device period of `frames` frames; returns the interleaved output.
    std::vector<float> render(uint32_t frames = 512);

    Output output;
};

// Frame k of interleaved output.
inline float left_of(const std::vector<float>& out, size_t k) { return out[2 * k]; }
inline float right_of(const std::vector<float>& out, size_t k) { return out[2 * k + 1]; }

}  // namespace vorn::audio::test
