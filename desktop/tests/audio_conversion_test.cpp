/*
 * Checks the conversion of float audio to signed 16-bit samples, first value by value, then
 * through a render call whose callback fills an interleaved stereo float buffer block by block
 * while the caller's output span receives the converted samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desktop/audio_conversion.h"

namespace vorn::desktop {
namespace {

// Scaling is by 32768, so 1.0 gives 32768 and clamps to 32767, while 3.99 / 32768 truncates toward
// zero to 3.
TEST(AudioConversion, ScalesClampsAndTruncates) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {1.0f, 32767},          {-1.0f, -32768},  {0.49999f / 32768.0f, 0}, {-1.5f, -32768}, {1.5f, 32767},
        {-0.9f / 32768, 0},     {0.5f, 16384},    {-0.5f, -16384},          {0.0f, 0},       {NAN, 0},
        {3.99f / 32768, 3},     {-3.99f / 32768, -3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_to_s16(c.in), c.out) << c.in;
    }
}

TEST(AudioConversion, RendersInBlocksOf2048Samples) {
    std::vector<int16_t> out(5000, 77);
    std::vector<uint32_t> frames;
    render_s16(out, [&](float* buffer, uint32_t count) {
        frames.push_back(count);
        for (uint32_t i = 0; i < 2 * count; ++i) {
            buffer[i] = 0.25f;
        }
    });
    // 5000 samples are 2500 stereo frames: 1024 + 1024 + 452.
    EXPECT_EQ(frames, (std::vector<uint32_t>{1024, 1024, 452}));
    for (int16_t sample : out) {
        ASSERT_EQ(sample, 8192);
    }
}

TEST(AudioConversion, AnOddCountLeavesTheUnrenderedSampleSilent) {
    std::vector<int16_t> out(2049, 77);
    render_s16(out, [](float* buffer, uint32_t count) {
        for (uint32_t i = 0; i < 2 * count; ++i) {
            buffer[i] = 0.5f;
        }
    });
    EXPECT_EQ(out[2047], 16384);
    EXPECT_EQ(out[2048], 0);
}

}  // namespace
}  // namespace vorn::desktop
