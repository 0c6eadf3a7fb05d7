// Scheduling order: each case scripts a few guest threads and compares the
// log of what ran, in order, ending when only the idle thread is left.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "testing/kit/guest_thread_kit.h"

namespace {

using guestos::current_thread;
using vorn::testing::GuestThreadScenario;

// One scripted run. The idle thread exists before the script is called, and the thread returned by
// the script is the one that gets booted.
struct SchedulingCase {
    std::string name;
    // Creates the threads and returns the one the boot code starts.
    std::function<uint32_t(GuestThreadScenario&)> script;
    // The complete log, so a line that should never be reached fails the case just as a missing
    // one does.
    std::vector<std::string> expected;
};

// A thread that only logs its name and returns.
uint32_t logger(GuestThreadScenario& s, const std::string& name, int32_t priority) {
    // The name is copied into the body because the thread runs after this function has returned.
    // The scenario is held by reference and outlives its threads.
    return s.create_thread(1, priority, [&s, name](uint8_t*, vrt_context*) { s.log(name); });
}

void PrintTo(const SchedulingCase& c, std::ostream* os) { *os << c.name; }

// Most scripts put the main thread at priority 10 and place the others above, level with or below
// it, so that the log shows which call switched threads. Lines such as "M resumed after stop" are
// there to be absent from the expected log.
const SchedulingCase scheduling_cases[] = {
    {"EqualPrioritiesLaterInsertedRunsFirst",
     [](GuestThreadScenario& s) {
         const uint32_t a = logger(s, "A", 5);
         const uint32_t b = logger(s, "B", 5);
         return s.create_thread(1, 10, [&s, a, b](uint8_t* rdram, vrt_context*) {
             guestos::start_thread(rdram, a);
             // B joins the ready queue after A at the same priority 5 and goes in front of it.
             // Neither runs before M stops, since M has 10.
             guestos::start_thread(rdram, b);
             s.log("M");
             guestos::stop_thread(rdram, 0);
             s.log("M resumed after stop");
         });
     },
     {"M", "B", "A", "idle"}},
    {"EqualPriorityStartDoesNotPreempt",
     [](GuestThreadScenario& s) {
         const uint32_t a = logger(s, "A", 10);
         return s.create_thread(1, 10, [&s, a](uint8_t* rdram, vrt_context*) {
             // A is level with M at 10, so it waits until M has ended.
             guestos::start_thread(rdram, a);
             s.log("M after start");
         });
     },
     {"M after start", "A", "idle"}},
    {"HigherPriorityStartPreemptsAndEndedThreadHandsBack",
     [](GuestThreadScenario& s) {
         const uint32_t h = logger(s, "H", 20);
         return s.create_thread(1, 10, [&s, h](uint8_t* rdram, vrt_context*) {
             // H outranks M, so the switch happens inside this call, and M continues from here
             // once H has ended.
             guestos::start_thread(rdram, h);
             s.log("M after start");
         });
     },
     {"H", "M after start", "idle"}},
    {"UnchangedPriorityDoesNotReschedule",
     [](GuestThreadScenario& s) {
         const uint32_t h = logger(s, "H", 20);
         return s.create_thread(1, 10, [&s, h](uint8_t* rdram, vrt_context*) {
             // Unlike start_thread, this only makes H ready. M keeps running although H has
             // priority 20.
             guestos::schedule_thread(rdram, h);
             // Setting the priority M already has is not a reschedule point, so H still has to
             // wait for the explicit reschedule below.
             guestos::set_thread_priority(rdram, 0, 10);
             s.log("M still running");
             guestos::reschedule(rdram);
             s.log("M after reschedule");
         });
     },
     {"M still running", "H", "M after reschedule", "idle"}},
    {"RaisingAReadyThreadAboveTheRunningOneSwitches",
     [](GuestThreadScenario& s) {
         const uint32_t a = logger(s, "A", 5);
         return s.create_thread(1, 10, [&s, a](uint8_t* rdram, vrt_context*) {
             guestos::start_thread(rdram, a);
             s.log("M");
             // Going from 5 to 20 lifts A above M, and the call does not return to M until A has
             // run.
             guestos::set_thread_priority(rdram, a, 20);
             s.log("M after raise");
         });
     },
     {"M", "A", "M after raise", "idle"}},
    {"LoweringItselfBelowAReadyThreadSwitches",
     [](GuestThreadScenario& s) {
         const uint32_t a = logger(s, "A", 5);
         return s.create_thread(1, 10, [&s, a](uint8_t* rdram, vrt_context*) {
             guestos::start_thread(rdram, a);
             // M drops from 10 to 1, below A at 5, and gives way at once. It stays ready and
             // resumes after A, still ahead of idle.
             guestos::set_thread_priority(rdram, 0, 1);
             s.log("M after lowering");
         });
     },
     {"A", "M after lowering", "idle"}},
    {"DestroyingItselfRunsTheNextReadyThread",
     [](GuestThreadScenario& s) {
         const uint32_t a = logger(s, "A", 5);
         return s.create_thread(1, 10, [&s, a](uint8_t* rdram, vrt_context*) {
             guestos::start_thread(rdram, a);
             s.log("M");
             // Does not return: the caller is gone, and A is taken from the ready queue.
             guestos::destroy_thread(rdram, 0);
             s.log("M after destroying itself");
         });
     },
     {"M", "A", "idle"}},
    {"DestroyingOthersRunsNoGuestCodeAndDoesNotSwitch",
     [](GuestThreadScenario& s) {
         // Both threads outrank M, so either one would log before it if it were still in the ready
         // queue at the reschedule.
         const uint32_t ready = logger(s, "ready thread", 20);
         const uint32_t never_started = logger(s, "never started", 30);
         return s.create_thread(1, 10, [&s, ready, never_started](uint8_t* rdram, vrt_context*) {
             // Made ready without a switch. With start_thread it would have run and ended before
             // it could be destroyed.
             guestos::schedule_thread(rdram, ready);
             guestos::destroy_thread(rdram, ready);
             guestos::destroy_thread(rdram, never_started);
             // Destroying an ended thread again removes nothing and does not fail.
             guestos::destroy_thread(rdram, ready);
             guestos::reschedule(rdram);
             s.log("M");
         });
     },
     {"M", "idle"}},
    {"WokenReceiverRunsOnlyAtTheNextReschedulePoint",
     [](GuestThreadScenario& s) {
         const uint32_t queue = s.create_queue(1);
         const uint32_t slot = s.allocate(4);
         const uint32_t m = s.create_thread(2, 10, [&s, queue](uint8_t* rdram, vrt_context*) {
             // Wakes R, which has priority 20, but M at 10 goes on running until it calls
             // reschedule. Code that posts messages this way must reschedule itself if the woken
             // thread is to run promptly.
             guestos::enqueue_message(rdram, queue, 7, false, false);
             s.log("M after wake");
             guestos::reschedule(rdram);
             s.log("M end");
         });
         // R is booted first and starts M without yielding to it, so R is already blocked in its
         // receive when M posts the message.
         return s.create_thread(1, 20, [&s, queue, slot, m](uint8_t* rdram, vrt_context*) {
             guestos::start_thread(rdram, m);
             s.log("R waits");
             guestos::receive_message(rdram, queue, slot, 1);
             s.log("R got " + std::to_string(vrt::read_u32(rdram, slot)));
         });
     },
     {"R waits", "M after wake", "R got 7", "M end", "idle"}},
    {"StartingAThreadThatIsNeitherCreatedNorStoppedChangesNothing",
     [](GuestThreadScenario& s) {
         const uint32_t queue = s.create_queue(1);
         const uint32_t slot = s.allocate(4);
         const uint32_t a = logger(s, "A", 5);
         const uint32_t low = logger(s, "L", 1);
         const uint32_t receiver = s.create_thread(2, 20, [&s, queue, slot](uint8_t* rdram, vrt_context*) {
             s.log("R waits");
             guestos::receive_message(rdram, queue, slot, 1);
             s.log("R got a message");
         });
         return s.create_thread(1, 10, [&s, a, low, receiver](uint8_t* rdram, vrt_context*) {
             guestos::start_thread(rdram, receiver);
             // By now the receiver is blocked on the empty queue. If this second start made it
             // ready, it would leave the receive without a message and add a line to the log.
             guestos::start_thread(rdram, receiver);
             guestos::start_thread(rdram, a);
             // A is already in the ready queue; inserting it twice would corrupt the order or run
             // it again.
             guestos::start_thread(rdram, a);
             // The running thread must not end up in the ready queue either.
             guestos::start_thread(rdram, current_thread());
             // L has the lowest priority of the scripted threads. Its turn after A shows that the
             // repeated starts left the ready queue intact.
             guestos::start_thread(rdram, low);
             s.log("M");
             guestos::stop_thread(rdram, 0);
         });
     },
     {"R waits", "M", "A", "L", "idle"}},
};

class SchedulingOrderTest : public ::testing::TestWithParam<SchedulingCase> {};

TEST_P(SchedulingOrderTest, RunsThreadsInPriorityOrder) {
    GuestThreadScenario scenario;
    const uint32_t idle = scenario.create_idle_thread();
    const uint32_t first = GetParam().script(scenario);
    scenario.boot(first, idle);
    // Idle runs only when no other thread can, so its log line marks the end of the script and
    // makes the list final.
    ASSERT_TRUE(scenario.wait_for("idle"));
    EXPECT_EQ(scenario.events(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulingOrderTest, ::testing::ValuesIn(scheduling_cases),
                         [](const auto& info) { return info.param.name; });

// Works on bare thread records in guest memory; no guest thread is created or run.
TEST(ThreadQueueTest, OrdersByPriorityNewestFirstAmongEquals) {
    GuestThreadScenario scenario;
    uint8_t* rdram = scenario.rdram();
    const uint32_t head = scenario.allocate(4);
    // Inserted in this order, the indexes line up as 4, 1, 5, 2, 0, 3: the later 10 before the
    // earlier one, then 7, the two 5s and -1. Taking out index 2 leaves 4, 1, 5, 0, 3. The -1 also
    // checks that priorities compare as signed numbers.
    const int32_t priorities[] = {5, 10, 5, -1, 10, 7};
    std::vector<uint32_t> threads;
    for (int32_t priority : priorities) {
        const uint32_t thread = scenario.allocate(0x1B0);
        guestos::thread_record(rdram, thread).priority = priority;
        guestos::thread_queue_insert(rdram, head, thread);
        threads.push_back(thread);
    }
    EXPECT_TRUE(guestos::thread_queue_remove(rdram, head, threads[2]));
    // Removing a thread that is no longer queued reports false and must leave the rest in place,
    // which the pops below confirm.
    EXPECT_FALSE(guestos::thread_queue_remove(rdram, head, threads[2]));
    const std::vector<uint32_t> expected = {threads[4], threads[1], threads[5], threads[0], threads[3]};
    std::vector<uint32_t> popped;
    while (!guestos::thread_queue_empty(rdram, head)) {
        // A record holds the address of its queue while it is linked, and popping it sets that
        // back to 0.
        EXPECT_EQ(guestos::thread_record(rdram, guestos::thread_queue_peek(rdram, head)).queue, head);
        const uint32_t thread = guestos::thread_queue_pop(rdram, head);
        EXPECT_EQ(guestos::thread_record(rdram, thread).queue, 0u);
        popped.push_back(thread);
    }
    EXPECT_EQ(popped, expected);
}

TEST(GuestThreadTest, HostThreadIsNamedAfterTheGuestId) {
    GuestThreadScenario scenario;
    const uint32_t idle = scenario.create_idle_thread();
    std::string guest_view;
    const uint32_t thread = scenario.create_thread(-3, 10, [&](uint8_t* rdram, vrt_context* ctx) {
        // Linux limits a thread name to 15 characters and a terminator. "Game Thread -3" has 14,
        // so it arrives uncut.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        guest_view = std::string(name) + " id " + std::to_string(guestos::get_thread_id(rdram, 0)) + " prio " +
                     std::to_string(guestos::get_thread_priority(rdram, 0)) + " r4 " + std::to_string(ctx->r4);
        scenario.log("named");
    }, 42);
    scenario.boot(thread, idle);
    ASSERT_TRUE(scenario.wait_for("idle"));
    // The trailing argument of create_thread, 42, reaches the guest body in register r4. The
    // string is read only after idle has logged, when the thread has finished writing it.
    EXPECT_EQ(guest_view, "Game Thread -3 id -3 prio 10 r4 42");
}

TEST(GuestThreadTest, HostThreadLevelsAboveFourAreRefused) {
    for (uint32_t level = 0; level <= 4; ++level) {
        EXPECT_NO_THROW(guestos::set_native_thread_priority(level));
    }
    try {
        guestos::set_native_thread_priority(5);
        // FAIL records the failure and returns from the test, so it is not caught by the handler
        // below.
        FAIL() << "level 5 accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid thread priority!");
    }
}

TEST(GuestThreadTest, NameCallbackReplacesTheDefaultName) {
    guestos::GuestThread record{};
    record.id = 12;
    // The default has to be checked first, because the callback stays in force for later calls in
    // the process. Tests that expect "Game Thread" names depend on that as well.
    EXPECT_EQ(guestos::game_thread_name(record), "Game Thread 12");
    guestos::set_thread_callbacks({[](const guestos::GuestThread& thread) {
        return "custom " + std::to_string(thread.id);
    }});
    EXPECT_EQ(guestos::game_thread_name(record), "custom 12");
}

}  // namespace
