// The vector conversion of guest frames gives, for every 16-bit value on
// either channel and at every position in a DMA, the float the sample
// layout defines, and counts the frames with a non-zero channel.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "audio/guest_samples.h"
#include "audio/sample_conversion.h"

namespace vorn::audio::test {
namespace {

TEST(SampleConversion, EverySixteenBitValueBecomesItsQuotientBy32768OnBothChannels) {
    // Frame k holds value k on the right and its negation's neighbour on the
    // left, so every value meets both channels; 65537 frames leave a tail
    // that the vector loop does not reach.
    const uint64_t frames = 65537;
    std::vector<int16_t> samples(2 * frames);
    uint64_t nonzero = 0;
    for (uint64_t k = 0; k < frames; ++k) {
        samples[2 * k] = static_cast<int16_t>(k);
        samples[2 * k + 1] = static_cast<int16_t>(~k);
        nonzero += samples[2 * k] != 0 || samples[2 * k + 1] != 0 ? 1 : 0;
    }
    std::vector<Frame> out(frames);
    EXPECT_EQ(convert_guest_frames(samples.data(), out.data(), frames), nonzero);
    EXPECT_EQ(count_nonzero_frames(samples.data(), frames), nonzero);
    for (uint64_t k = 0; k < frames; ++k) {
        // Bit for bit: a zero is +0.0.
        ASSERT_EQ(std::bit_cast<uint32_t>(out[k].left), std::bit_cast<uint32_t>(guest_left(samples.data(), k))) << k;
        ASSERT_EQ(std::bit_cast<uint32_t>(out[k].right), std::bit_cast<uint32_t>(guest_right(samples.data(), k))) << k;
    }
}

}  // namespace
}  // namespace vorn::audio::test
