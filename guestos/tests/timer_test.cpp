/*
 * Exercises guest timers at two levels: the ordered set of armed timers on its own, then the timer
 * thread that turns due timers into queue messages. The thread tests arm timers through set_timer,
 * step the clock and collect what arrived through the sink, which delivers on the test's own
 * thread. Clock steps decide which timers are due, while real time passes only to let the timer
 * thread react. The clock must be manual before init_timers starts that thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "guestos/clock.h"
#include "guestos/timers.h"
#include "support/events_test_support.h"
#include "testing/hooks/test_host.h"
#include "testing/kit/guest_test_kit.h"

namespace {

namespace host = vorn::testing::host;
using namespace guestos;
using vorn::testing::eventually;

constexpr uint64_t ms = counts_per_millisecond;  // counts per millisecond

// The second value in braces is the deadline and the fourth the message. Both timers due at 50 are
// armed with the higher address first, so going by arming order would wrongly give 0x80000300.
TEST(ActiveTimersTest, OrdersByDeadlineThenAddress) {
    ActiveTimers timers;
    timers.arm(0x80000300, {0, 50, 1, 1});
    timers.arm(0x80000200, {0, 50, 1, 2});
    timers.arm(0x80000100, {0, 90, 1, 3});
    EXPECT_EQ(timers.earliest().first, 0x80000200u);
    timers.disarm(0x80000200);
    EXPECT_EQ(timers.earliest().first, 0x80000300u);
    timers.disarm(0x80000400);  // not active: nothing happens
    EXPECT_EQ(timers.size(), 2u);
}

TEST(ActiveTimersTest, ArmingAnActiveTimerReplacesIt) {
    ActiveTimers timers;
    timers.arm(0x80000100, {0, 10, 1, 1});
    timers.arm(0x80000200, {0, 20, 1, 2});
    // Moves the first timer from 10 to 30, behind the one at 20. A leftover entry for 10 would
    // make the size 3 and still come out earliest.
    timers.arm(0x80000100, {0, 30, 1, 3});
    EXPECT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers.earliest().first, 0x80000200u);
    timers.disarm(0x80000200);
    EXPECT_EQ(timers.earliest().second.deadline, 30u);
    EXPECT_EQ(timers.earliest().second.message, 3u);
    timers.disarm(0x80000100);
    EXPECT_TRUE(timers.empty());
}

// The timer thread on a manual clock: time moves only when the test moves it.
class TimerThreadTest : public vorn::testing::GuestTest {
protected:
    void SetUp() override {
        host::reset();
        host::set_manual_clock(get_start_time() + 1000000000);
        queue = sink.make_queue();
        init_timers(rdram);
    }
    void TearDown() override {
        // A failed ASSERT in the pause test leaves its body with the gate closed and the timer
        // thread held there, so the gate opens before the thread is told to stop.
        host::open_pause_gate();
        stop_timers();
        host::reset();
    }

    // The host clock advances in nanoseconds, while set_timer takes counts, which is why
    // countdowns are written with the ms constant instead.
    void advance_ms(int64_t milliseconds) { host::advance_clock(milliseconds * 1000000); }

    // Waits for the messages to arrive, then checks that nothing else came.
    std::vector<uint32_t> receive(size_t expected) {
        std::vector<uint32_t> got;
        // The result is not checked here: after a timeout the list is short and the caller's
        // comparison fails. With expected 0 the first poll already succeeds.
        eventually([&] {
            for (uint32_t m : sink.take(queue)) got.push_back(m);
            return got.size() >= expected;
        });
        // Real time, not the manual clock: it gives the timer thread a chance to deliver a message
        // that should not exist.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (uint32_t m : sink.take(queue)) got.push_back(m);
        return got;
    }

    // Moves the clock by quiet_ms with no message coming, then by firing_ms
    // more and expects exactly these messages.
    void expect_quiet_then_fired(int64_t quiet_ms, int64_t firing_ms, const std::vector<uint32_t>& messages) {
        // For a 10 ms timer, steps of 9 and 1 show silence at 9 and the firing at exactly 10.
        advance_ms(quiet_ms);
        EXPECT_TRUE(receive(0).empty());
        advance_ms(firing_ms);
        EXPECT_EQ(receive(messages.size()), messages);
    }

    uint64_t record_deadline(uint32_t timer) {
        // The timer thread writes it back while the test reads it.
        auto* field = reinterpret_cast<uint64_t*>(vrt::guest_pointer(rdram, timer + timer_deadline_offset));
        // Relaxed order is enough because only the value itself is compared; no other memory is
        // read on the strength of it.
        return std::atomic_ref<uint64_t>(*field).load(std::memory_order_relaxed);
    }

    // Built with the fixture, before SetUp runs, so the base class must already have set rdram by
    // then.
    vorn::testing::MessageSink sink{rdram};
    uint32_t queue = 0;
    // The equal-deadline test relies on timer_a having the lower address.
    static constexpr uint32_t timer_a = 0x80400100;
    static constexpr uint32_t timer_b = 0x80400200;
};

TEST_F(TimerThreadTest, OneShotFiresOnceAtItsDeadline) {
    set_timer(rdram, timer_a, 10 * ms, 0, queue, 0x11);
    expect_quiet_then_fired(9, 1, {0x11});
    advance_ms(100);
    EXPECT_TRUE(receive(0).empty());
}

TEST_F(TimerThreadTest, ZeroCountdownAndIntervalFiresOnceAtOnce) {
    // The clock is not moved, so a deadline equal to the current time must already count as due.
    set_timer(rdram, timer_a, 0, 0, queue, 0x12);
    EXPECT_EQ(receive(1), std::vector<uint32_t>{0x12});
}

TEST_F(TimerThreadTest, RecordHoldsWhatWasArmed) {
    // The clock stands still between this read and set_timer, so the deadline can be compared
    // exactly.
    const uint64_t now = now_counts();
    set_timer(rdram, timer_a, 0, 7 * ms, queue, 0x13);  // countdown 0: first firing after one interval
    uint64_t interval;
    std::memcpy(&interval, vrt::guest_pointer(rdram, timer_a + timer_interval_offset), 8);
    EXPECT_EQ(interval, 7 * ms);
    EXPECT_EQ(record_deadline(timer_a), now + 7 * ms);
    EXPECT_EQ(vrt::read_u32(rdram, timer_a + timer_queue_offset), queue);
    EXPECT_EQ(vrt::read_u32(rdram, timer_a + timer_message_offset), 0x13u);
}

TEST_F(TimerThreadTest, LatePeriodicTimerReArmsFromTheFiring) {
    set_timer(rdram, timer_a, 10 * ms, 10 * ms, queue, 0x21);
    // The deadlines at 10, 20 and 30 have passed, yet one message comes. The next is due at 35 +
    // 10 = 45; keeping to the old grid would fire at 40 and break the quiet step below.
    advance_ms(35);  // three periods late: fires once, missed periods are not made up
    EXPECT_EQ(receive(1), std::vector<uint32_t>{0x21});
    // Waits until re-arming is written back before the clock moves again; an earlier step could
    // shift the new deadline, which counts from the time of firing.
    EXPECT_TRUE(eventually([&] { return record_deadline(timer_a) == now_counts() + 10 * ms; }));
    expect_quiet_then_fired(9, 1, {0x21});
}

TEST_F(TimerThreadTest, EqualDeadlinesFireInAddressOrder) {
    // Armed in the opposite order to the expected one, so arming order cannot pass for address
    // order.
    set_timer(rdram, timer_b, 5 * ms, 0, queue, 0xB);
    set_timer(rdram, timer_a, 5 * ms, 0, queue, 0xA);
    advance_ms(5);
    EXPECT_EQ(receive(2), (std::vector<uint32_t>{0xA, 0xB}));
}

TEST_F(TimerThreadTest, StoppingTimers) {
    stop_timer(timer_b);  // never armed: nothing happens
    set_timer(rdram, timer_a, 5 * ms, 0, queue, 0xA);
    set_timer(rdram, timer_b, 5 * ms, 0, queue, 0xB);
    stop_timer(timer_b);
    advance_ms(5);
    EXPECT_EQ(receive(1), std::vector<uint32_t>{0xA});
}

TEST_F(TimerThreadTest, ReArmingAnActiveTimerReplacesIt) {
    set_timer(rdram, timer_a, 10 * ms, 0, queue, 0x1);
    set_timer(rdram, timer_a, 50 * ms, 0, queue, 0x2);
    // The quiet step ends at the replaced deadline of 10, where a surviving first arming would
    // send 0x1; the second step reaches 50.
    expect_quiet_then_fired(10, 40, {0x2});
}

TEST_F(TimerThreadTest, RewrittenRecordsDoNotChangeWhenOrWhereTimersFire) {
    set_timer(rdram, timer_a, 10 * ms, 0, queue, 0xA);
    set_timer(rdram, timer_b, 20 * ms, 0, queue, 0xB);
    // The game reuses both records while the timers are queued; timer B is
    // also stopped, but its removal is handled only later.
    for (uint32_t timer : {timer_a, timer_b}) {
        std::memset(vrt::guest_pointer(rdram, timer), 0, sizeof(GuestTimer));
        vrt::write_u32(rdram, timer + timer_queue_offset, 0x80500000);
    }
    stop_timer(timer_b);
    // The clock ends at 29, past both armed deadlines, 10 and 20. A thread that trusted the
    // records would see deadline 0 and fire early, or send to the queue address written over the
    // real one.
    expect_quiet_then_fired(9, 20, {0xA});
}

TEST_F(TimerThreadTest, NothingFiresWhilePaused) {
    set_timer(rdram, timer_a, 5 * ms, 0, queue, 0x31);
    host::close_pause_gate();
    advance_ms(10);
    // Without this wait, an empty queue could just mean that the timer thread had not woken yet.
    // Once it is in the gate, the silence is due to the pause.
    ASSERT_TRUE(eventually([] { return host::threads_in_pause_gate() == 1; }));
    EXPECT_TRUE(receive(0).empty());
    host::open_pause_gate();
    EXPECT_EQ(receive(1), std::vector<uint32_t>{0x31});
}

TEST_F(TimerThreadTest, SecondTimerThreadIsRefused) {
    // SetUp has already started the thread. EXPECT_THROW checks only the type, so the inner
    // handler compares the text and rethrows for the outer check.
    EXPECT_THROW(
        {
            try {
                init_timers(rdram);
            } catch (const std::logic_error& error) {
                EXPECT_STREQ(error.what(), "Timer thread already running");
                throw;
            }
        },
        std::logic_error);
}

TEST_F(TimerThreadTest, StopEndsTheThreadWithTimersArmed) {
    set_timer(rdram, timer_a, 1000 * ms, 0, queue, 0x41);
    // The armed deadline is 1000 ms away on a clock that stands still, so the thread has to end
    // without waiting for it.
    stop_timers();
    EXPECT_TRUE(vorn::testing::thread_gone("Timer Thread"));
    init_timers(rdram);  // and it can start again
    set_timer(rdram, timer_b, 1 * ms, 0, queue, 0x42);
    advance_ms(1);
    EXPECT_EQ(receive(1), std::vector<uint32_t>{0x42});
}

}  // namespace
