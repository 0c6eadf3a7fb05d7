// Messages from host threads: the retry mask, order per producer, and the
// idle loop with a message that cannot be delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "guestcore/guest_memory.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "testing/hooks/test_host.h"
#include "testing/kit/guest_test_kit.h"
#include "testing/kit/guest_thread_kit.h"

namespace {

using guestos::ExternalMessageKind;

constexpr uint32_t external_queue_address = 0x80200000;
constexpr uint32_t external_messages_address = 0x80200100;
constexpr uint32_t external_out_address = 0x80200200;

class ExternalMessageTest : public vorn::testing::GuestTest {
protected:
    void SetUp() override {
        // Only SI and timer messages are kept when their queue is full.
        const bool retry[guestos::external_message_kind_count] = {true, false, true, false, false, false, false};
        guestos::set_external_message_retry(retry);
        guestos::mark_init_thread();
    }

    void make_queue(int32_t capacity) {
        guestos::create_message_queue(rdram, external_queue_address, external_messages_address, capacity);
    }

    // Receives without waiting: the message, or -1 when there is none.
    int64_t receive() {
        if (guestos::receive_message(rdram, external_queue_address, external_out_address, 0) != 0) {
            return -1;
        }
        return vrt::read_u32(rdram, external_out_address);
    }
};

TEST_F(ExternalMessageTest, RetriedKindSurvivesAFullQueueOthersAreDropped) {
    make_queue(1);
    ASSERT_EQ(guestos::send_message(rdram, external_queue_address, 100, 0), 0);
    guestos::enqueue_external_message(external_queue_address, 1, false, ExternalMessageKind::si);
    guestos::enqueue_external_message(external_queue_address, 2, false, ExternalMessageKind::vi);
    guestos::enqueue_external_message(external_queue_address, 3, true, ExternalMessageKind::timer);
    guestos::deliver_external_messages(rdram);

    // Receiving frees the slot; the kept messages arrive at later delivery
    // points, in the order they were posted.
    EXPECT_EQ(receive(), 100);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(receive(), 3);
    EXPECT_EQ(receive(), -1);
}

TEST_F(ExternalMessageTest, JamFromAHostThreadGoesToTheFrontWhenDelivered) {
    make_queue(3);
    ASSERT_EQ(guestos::send_message(rdram, external_queue_address, 1, 0), 0);
    guestos::enqueue_external_message(external_queue_address, 2, true, ExternalMessageKind::sp);
    guestos::deliver_external_messages(rdram);
    EXPECT_EQ(receive(), 2);
    EXPECT_EQ(receive(), 1);
}

TEST_F(ExternalMessageTest, SendFromAHostThreadArrivesAtTheNextDeliveryPoint) {
    make_queue(1);
    int32_t result = -2;
    std::thread host([&] { result = guestos::send_message(rdram, external_queue_address, 77, 1); });
    host.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(guestos::message_count(&guestos::message_queue_record(rdram, external_queue_address)), 0);
    guestos::wait_for_external_message(rdram, 0);
    EXPECT_EQ(receive(), 77);
}

TEST_F(ExternalMessageTest, SendFromAHostThreadIsNotRetriedWhenTheQueueIsFull) {
    make_queue(1);
    ASSERT_EQ(guestos::send_message(rdram, external_queue_address, 1, 0), 0);
    std::thread host([&] { guestos::send_message(rdram, external_queue_address, 2, 0); });
    host.join();
    guestos::deliver_external_messages(rdram);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(receive(), -1);
}

TEST_F(ExternalMessageTest, OneProducerKeepsItsOrderThroughAFullQueue) {
    make_queue(2);
    constexpr uint32_t count = 2000;
    std::thread producer([] {
        for (uint32_t message = 1; message <= count; ++message) {
            guestos::enqueue_external_message(external_queue_address, message, false, ExternalMessageKind::si);
        }
    });
    std::vector<uint32_t> received;
    while (received.size() < count) {
        const int64_t message = receive();
        if (message < 0) {
            guestos::wait_for_external_message(rdram, 1);
        } else {
            received.push_back(static_cast<uint32_t>(message));
        }
    }
    producer.join();
    for (uint32_t index = 0; index < count; ++index) {
        ASSERT_EQ(received[index], index + 1) << "at " << index;
    }
}

TEST(IdleLoopTest, DoesNotBusyRetryAMessageItCannotDeliver) {
    vorn::testing::GuestThreadScenario s;
    const bool retry[guestos::external_message_kind_count] = {false, false, true, false, false, false, false};
    guestos::set_external_message_retry(retry);
    const uint32_t queue = s.create_queue(1);
    const uint32_t idle = s.create_idle_thread();
    const uint32_t main = s.create_thread(1, 10, [&](uint8_t* rdram, vrt_context*) {
        guestos::send_message(rdram, queue, 1, 0);
        s.log("queue full");
    });
    s.boot(main, idle);
    ASSERT_TRUE(s.wait_for("idle"));
    guestos::enqueue_external_message(queue, 2, false, ExternalMessageKind::si);
    vorn::testing::host::reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each pass of the idle loop goes through the pause gate once. A loop
    // retrying the held message at once would pass it many thousand times.
    EXPECT_LT(vorn::testing::host::pause_gate_calls(), 50u);
}

// Waits that have timed out are repeated without spinning; a thread parked
// in a receive and the idle loop waiting for host messages must still wake
// once a message comes after several empty exit-check slices.
TEST(IdleLoopTest, WakesForAHostMessageAfterSeveralEmptySlices) {
    vorn::testing::GuestThreadScenario s;
    const uint32_t queue = s.create_queue(1);
    const uint32_t slot = s.allocate(4);
    const uint32_t idle = s.create_idle_thread();
    const uint32_t receiver = s.create_thread(1, 20, [&](uint8_t* rdram, vrt_context*) {
        guestos::receive_message(rdram, queue, slot, 1);
        s.log("got " + std::to_string(vrt::read_u32(rdram, slot)));
    });
    s.boot(receiver, idle);
    ASSERT_TRUE(s.wait_for("idle"));
    std::this_thread::sleep_for(std::chrono::milliseconds(90));
    guestos::enqueue_external_message(queue, 5, false, ExternalMessageKind::si);
    ASSERT_TRUE(s.wait_for("got 5"));
    EXPECT_EQ(s.events(), (std::vector<std::string>{"idle", "got 5"}));
}

}  // namespace
