/*
 * Checks the conversion between host nanoseconds and guest counts, at 46.875 counts per
 * microsecond, on a clock that moves only when a test sets it. The fixture places that clock at an
 * offset from the start time, so expected counts are exact, and resets the host before and after
 * each of its tests.
 */
#include <gtest/gtest.h>

#include "guestos/clock.h"
#include "testing/hooks/test_host.h"

namespace {

namespace host = vorn::testing::host;
using namespace guestos;

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { host::reset(); }
    void TearDown() override { host::reset(); }
    void at(int64_t elapsed_ns) { host::set_manual_clock(get_start_time() + elapsed_ns); }
};

TEST_F(ClockTest, CountsFollowTheClockInWholeMicroseconds) {
    struct Case {
        int64_t elapsed_ns;
        uint64_t counts;
    };
    const Case cases[] = {
        {0, 0},
        {999, 0},                          // below one microsecond
        {1000, 46},                        // 46.875 counts, truncated
        {1000000, 46875},                  // one millisecond
        {1000000000, 46875000},            // one second
        {91625969000, 4294967296},         // just past 2^32 counts
    };
    for (const Case& c : cases) {
        at(c.elapsed_ns);
        EXPECT_EQ(now_counts(), c.counts) << c.elapsed_ns;
        EXPECT_EQ(get_count(), static_cast<uint32_t>(c.counts)) << c.elapsed_ns;
        EXPECT_EQ(duration_to_counts(c.elapsed_ns), c.counts);
    }
}

TEST_F(ClockTest, CountRegisterWrapsAt32Bits) {
    // One microsecond earlier the count is 4294967250, 46 below 2^32, so the step to the next
    // microsecond crosses the wrap.
    at(91625969000 - 1000);
    EXPECT_GT(get_count(), 0xFFFFFF00u);
    at(91625969000);
    EXPECT_EQ(get_count(), 0u);
    EXPECT_EQ(now_counts(), 1ull << 32);
}

TEST_F(ClockTest, CountsConvertBackToTimePoints) {
    EXPECT_EQ(counts_to_microseconds(46875), 1000u);
    EXPECT_EQ(counts_to_microseconds(70312), 1499u);  // 1499.99, truncated
    EXPECT_EQ(counts_to_time_point(46875), get_start_time() + 1000000);
    EXPECT_EQ(counts_to_time_point(0), get_start_time());
}

TEST_F(ClockTest, SetTimeRestartsTimeButNotCount) {
    at(10000000);
    set_time(0);
    EXPECT_EQ(get_time(), 0u);
    at(11000000);
    // One millisecond has passed since set_time(0), while the count register below still covers
    // all 11 milliseconds.
    EXPECT_EQ(get_time(), 46875u);
    EXPECT_EQ(get_count(), 11u * 46875u);

    // A value above 32 bits shows that the time, unlike the count register, is not cut to 32 bits.
    set_time(0x180000000ull);
    EXPECT_EQ(get_time(), 0x180000000ull);
}

TEST_F(ClockTest, TimeSinceStartIsTheClockOffset) {
    at(123456789);
    EXPECT_EQ(time_since_start(), 123456789);
    EXPECT_EQ(get_speed_multiplier(), 1u);
}

TEST_F(ClockTest, SleepUntilReturnsAtOnceForAPastTarget) {
    // The clock is a year old: sleeping for the distance instead would
    // outlast any run of the test, which then ends by its timeout.
    at(int64_t{365} * 24 * 3600 * 1'000'000'000);
    // The test passes by returning; there is no value to compare.
    sleep_until(get_start_time());
}

TEST(ClockDeathTest, WritingTheCountRegisterEndsTheProcess) {
    EXPECT_DEATH(set_count(1), "count_set is not supported");
}

}  // namespace
