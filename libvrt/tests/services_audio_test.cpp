// The audio services against recording callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "libvrt/src/services_audio.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using vorn::testing::set_arg;

constexpr uint32_t buffer = 0x80100000;

// Holds the pointer the service hands over, not a copy of the samples, so a test can compare it
// with guest memory. It may be read only while that memory is still mapped.
struct Submission {
    const int16_t* samples;
    uint32_t count;
};
// The callbacks are plain function pointers without a context argument, so what they record and
// answer has to live outside the fixture.
std::vector<Submission> submissions;
std::vector<uint32_t> rates;
uint32_t frames_answer = 0;

void submit(const int16_t* samples, uint32_t count) { submissions.push_back({samples, count}); }
uint32_t queued() { return frames_answer; }
void set_rate(uint32_t hz) { rates.push_back(hz); }

class AudioServiceTest : public vorn::testing::GuestTest {
protected:
    // The recordings, the sample rate and the callbacks outlive a single test, so each test starts
    // by setting them again. frames_answer is not reset here; a test that depends on it sets it
    // itself.
    AudioServiceTest() {
        submissions.clear();
        rates.clear();
        guestos::sample_rate = 48000;
        guestos::set_audio_callbacks({&submit, &queued, &set_rate});
    }
    ~AudioServiceTest() override { guestos::set_audio_callbacks({}); }

    void queue(uint32_t address, uint32_t bytes) {
        set_arg(ctx, 0, address);
        set_arg(ctx, 1, bytes);
        vrt::ai_queue_buffer(rdram, &ctx);
    }
};

TEST_F(AudioServiceTest, QueuedSamplesReachTheHostInGuestWordOrder) {
    const int16_t samples[] = {100, -200, 300, -400};
    for (uint32_t i = 0; i < 4; ++i) {
        vrt::write_u16(rdram, buffer + 2 * i, static_cast<uint16_t>(samples[i]));
    }
    // A nonzero start value shows that the zero checked below was written by the service.
    ctx.r2 = 9;
    queue(buffer, 8);
    EXPECT_EQ(ctx.r2, 0u);
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].count, 4u);
    // The samples are submitted in place: the host gets a pointer straight into guest memory, with
    // no conversion.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(submissions[0].samples), vrt::guest_pointer(rdram, buffer));
    // Two samples per native word, the first in the high half.
    EXPECT_EQ(submissions[0].samples[1], 100);
    // The native index is the guest index with its lowest bit flipped: guest sample 1 sits at
    // index 0 and guest sample 2 at index 3.
    EXPECT_EQ(submissions[0].samples[0], -200);
    EXPECT_EQ(submissions[0].samples[3], 300);
}

TEST_F(AudioServiceTest, EmptyOrOutOfRangeBuffersAreNotSubmitted) {
    queue(buffer, 0);
    queue(0x9FFFFFF0, 0x20);  // runs past the end of guest memory
    queue(0xC0000000, 4);
    EXPECT_TRUE(submissions.empty());
    guestos::set_audio_callbacks({});
    queue(buffer, 8);  // no callback: dropped
    EXPECT_TRUE(submissions.empty());
}

TEST_F(AudioServiceTest, OddByteCountEndsTheProcess) {
    // The regular expression matches the text of the failed condition, hence the escaped
    // parentheses.
    EXPECT_DEATH(queue(buffer, 3), "\\(byte_count & 1\\) == 0");
}

TEST_F(AudioServiceTest, SampleRateGoesToTheHostAndIntoTheLength) {
    set_arg(ctx, 0, 32000);
    vrt::ai_set_sample_rate(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 32000u);
    EXPECT_EQ(rates, std::vector<uint32_t>{32000});
    guestos::init_audio();
    // init_audio has to report a rate of its own, because the last one the host heard was 32000.
    EXPECT_EQ(rates.back(), 48000u);
    EXPECT_EQ(guestos::sample_rate, 48000u);
}

// The rows fit four bytes per queued frame, less rate / 60 with the fraction dropped, and never
// below zero. At 1000 Hz, 10 frames give 40 bytes, and 1000 / 60 gives 16, which leaves 24.
TEST_F(AudioServiceTest, RemainingLengthSubtractsOneVideoFrame) {
    struct Case {
        bool callback;
        uint32_t frames;
        uint32_t rate;
        uint32_t length;
    };
    const Case cases[] = {
        {true, 1000, 48000, 3200},  // 4000 bytes queued, 800 per frame
        {true, 200, 48000, 0},      // exactly one frame's worth
        {true, 0, 48000, 0},
        {true, 10, 1000, 24},       // 40 - 16
        {false, 0, 48000, 0},       // 100 without a host, less than a frame
        {false, 0, 3000, 50},
    };
    for (const Case& c : cases) {
        guestos::set_audio_callbacks({&submit, c.callback ? &queued : nullptr, nullptr});
        frames_answer = c.frames;
        guestos::sample_rate = c.rate;
        // All 64 bits are set beforehand, so a service that wrote just the low half would not
        // compare equal.
        ctx.r2 = 0xFFFFFFFFFFFFFFFFull;
        vrt::ai_get_length(rdram, &ctx);
        EXPECT_EQ(ctx.r2, c.length) << c.frames << " frames at " << c.rate;
    }
}

}  // namespace
