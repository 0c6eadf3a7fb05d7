// Message queue semantics. The non-blocking cases run on the test thread
// marked as a game thread (as the boot code would); the blocking ones use
// guest threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guestcore/guest_memory.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "testing/kit/guest_test_kit.h"
#include "testing/kit/guest_thread_kit.h"

namespace {

using vorn::testing::GuestThreadScenario;

// The queue record, its message ring and the receive slot lie 0x100 bytes apart, so the ring has
// room for 64 words before it reaches out_address. The largest case here uses 3.
constexpr uint32_t queue_address = 0x80200000;
constexpr uint32_t messages_address = 0x80200100;
constexpr uint32_t out_address = 0x80200200;
// Placed in the output slot before each step. No step sends this value, so reading it back proves
// that a failed receive wrote nothing.
constexpr uint32_t untouched = 0xDEADBEEF;

// receive_discarding passes 0 as the output address, so the message is taken off the queue without
// being stored.
enum class Op { send, jam, receive, receive_discarding };

struct Step {
    Op op;
    uint32_t message;  // sent, or expected when received
    // Only 1 means wait. The table keeps to 0, 2 and -1, because a step that waited would hang the
    // test thread with nobody to wake it.
    int32_t block;
    // 0 when the message was moved, -1 when the queue was full for a send or jam, or empty for a
    // receive.
    int32_t result;
};

struct QueueCase {
    std::string name;
    int32_t capacity;
    std::vector<Step> steps;
};

// GoogleTest calls this when it prints a parameter, giving the case name in place of a byte dump.
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

// In JamWrapsAroundTheRing, 1 is sent and taken first so that the ring no longer starts at its
// first slot. With 2 queued, jamming 3 and then 4 puts each in front, and the reads give 4, 3, 2.
const QueueCase queue_cases[] = {
    {"FifoOrder", 2,
     {{Op::send, 0xA, 0, 0}, {Op::send, 0xB, 0, 0}, {Op::receive, 0xA, 0, 0}, {Op::receive, 0xB, 0, 0},
      {Op::receive, untouched, 0, -1}}},
    {"JamGoesToTheFront", 2,
     {{Op::send, 0xA, 0, 0}, {Op::jam, 0xC, 0, 0}, {Op::receive, 0xC, 0, 0}, {Op::receive, 0xA, 0, 0}}},
    {"JamWrapsAroundTheRing", 3,
     {{Op::send, 1, 0, 0}, {Op::receive, 1, 0, 0}, {Op::send, 2, 0, 0}, {Op::jam, 3, 0, 0}, {Op::jam, 4, 0, 0},
      {Op::receive, 4, 0, 0}, {Op::receive, 3, 0, 0}, {Op::receive, 2, 0, 0}}},
    {"FullQueueRefusesWithoutChange", 2,
     {{Op::send, 0xA, 0, 0}, {Op::send, 0xB, 0, 0}, {Op::send, 0xC, 0, -1}, {Op::jam, 0xD, 0, -1},
      {Op::receive, 0xA, 0, 0}, {Op::receive, 0xB, 0, 0}, {Op::receive, untouched, 0, -1}}},
    {"BlockFlagOtherThanOneDoesNotWait", 1,
     {{Op::send, 0xA, 2, 0}, {Op::send, 0xB, 2, -1}, {Op::jam, 0xB, -1, -1}, {Op::receive, 0xA, 2, 0},
      {Op::receive, untouched, 2, -1}}},
    {"DiscardingReceiveRemovesTheMessage", 2,
     {{Op::send, 0xA, 0, 0}, {Op::send, 0xB, 0, 0}, {Op::receive_discarding, 0, 0, 0}, {Op::receive, 0xB, 0, 0}}},
};

class QueueSemanticsTest : public vorn::testing::GuestTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(QueueSemanticsTest, FollowsTheSteps) {
    // Needed before any receive: receive_message ends the process when the caller is not a game
    // thread, as the death test below shows.
    guestos::mark_init_thread();
    guestos::create_message_queue(rdram, queue_address, messages_address, GetParam().capacity);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        // Reset on every step, so a value left by an earlier receive cannot pass for the result of
        // this one.
        vrt::write_u32(rdram, out_address, untouched);
        switch (step.op) {
            case Op::send:
                EXPECT_EQ(guestos::send_message(rdram, queue_address, step.message, step.block), step.result);
                break;
            case Op::jam:
                EXPECT_EQ(guestos::jam_message(rdram, queue_address, step.message, step.block), step.result);
                break;
            case Op::receive:
                EXPECT_EQ(guestos::receive_message(rdram, queue_address, out_address, step.block), step.result);
                // Checked after failures too: an empty queue must return -1 and leave the slot as
                // it was.
                EXPECT_EQ(vrt::read_u32(rdram, out_address), step.message);
                break;
            case Op::receive_discarding:
                EXPECT_EQ(guestos::receive_message(rdram, queue_address, 0, step.block), step.result);
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueSemanticsTest, ::testing::ValuesIn(queue_cases),
                         [](const auto& info) { return info.param.name; });

// The receive that takes 1 frees the only slot and wakes the sender, which has priority 10 against
// 5. The sender therefore logs "sent 2" before the receiver returns from that call and logs what
// it got.
TEST(BlockingQueueTest, BlockedSenderWaitsForRoomAndRunsWhenRescheduled) {
    GuestThreadScenario s;
    const uint32_t idle = s.create_idle_thread();
    const uint32_t queue = s.create_queue(1);
    const uint32_t slot = s.allocate(4);
    const uint32_t receiver = s.create_thread(2, 5, [&](uint8_t* rdram, vrt_context*) {
        guestos::receive_message(rdram, queue, slot, 1);
        s.log("receiver got " + std::to_string(vrt::read_u32(rdram, slot)));
        guestos::receive_message(rdram, queue, slot, 1);
        s.log("receiver got " + std::to_string(vrt::read_u32(rdram, slot)));
    });
    const uint32_t sender = s.create_thread(1, 10, [&](uint8_t* rdram, vrt_context*) {
        // Starting a thread of lower priority does not switch to it, so the first send finds an
        // empty queue and returns at once.
        guestos::start_thread(rdram, receiver);
        guestos::send_message(rdram, queue, 1, 1);
        s.log("sent 1");
        guestos::send_message(rdram, queue, 2, 1);
        s.log("sent 2");
    });
    s.boot(sender, idle);
    ASSERT_TRUE(s.wait_for("idle"));
    // The sender blocks on the full queue; the receive frees a slot and wakes
    // it, but it only runs at the receiver's reschedule point.
    EXPECT_EQ(s.events(), (std::vector<std::string>{"sent 1", "sent 2", "receiver got 1", "receiver got 2", "idle"}));
}

// Once main drops to priority 1, second mid runs first, being the later started of the two at 8,
// and blocks first. First mid blocks after it and so is the newest waiter at that priority, which
// is why it is woken first.
TEST(BlockingQueueTest, SendWakesTheHighestPriorityWaiterNewestAmongEquals) {
    GuestThreadScenario s;
    const uint32_t idle = s.create_idle_thread();
    const uint32_t queue = s.create_queue(4);
    auto waiter = [&](const std::string& name, int32_t priority) {
        // The name is captured by value because the body runs long after this lambda's parameter
        // has gone.
        return s.create_thread(3, priority, [&s, queue, name](uint8_t* rdram, vrt_context*) {
            guestos::receive_message(rdram, queue, 0, 1);
            s.log(name);
        });
    };
    const uint32_t low = waiter("low", 5);
    const uint32_t first_mid = waiter("first mid", 8);
    const uint32_t second_mid = waiter("second mid", 8);
    const uint32_t main = s.create_thread(1, 20, [&](uint8_t* rdram, vrt_context*) {
        // Main has priority 20 here, above all three waiters, so each start only makes a thread
        // ready.
        for (uint32_t waiter_thread : {low, first_mid, second_mid}) {
            guestos::start_thread(rdram, waiter_thread);
        }
        // Let them all block in receive, then wake one at a time.
        guestos::set_thread_priority(rdram, 0, 1);
        for (uint32_t message = 0; message < 3; ++message) {
            // Each send wakes a waiter that outranks main, and it takes the message and logs
            // before the loop goes on. The log order is thus the wake order.
            guestos::send_message(rdram, queue, message, 0);
        }
        s.log("sent all");
    });
    s.boot(main, idle);
    ASSERT_TRUE(s.wait_for("idle"));
    EXPECT_EQ(s.events(), (std::vector<std::string>{"first mid", "second mid", "low", "sent all", "idle"}));
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so the test thread has
// not yet been marked as a game thread by the cases above.
TEST(MessageQueueDeathTest, ReceiveOffAGameThreadIsRefused) {
    vrt::GuestMemory memory;
    guestos::create_message_queue(memory.base(), queue_address, messages_address, 1);
    // Even a receive that would not wait is refused. The call runs in a child process, so the test
    // program itself survives.
    EXPECT_DEATH(guestos::receive_message(memory.base(), queue_address, 0, 0),
                 "RecvMesg not allowed outside of game threads.");
}

}  // namespace
