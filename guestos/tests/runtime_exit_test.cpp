// Quitting the runtime ends every guest host thread wherever it waits, and
// faults that escape guest code are reported instead of aborting the process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "testing/kit/guest_thread_kit.h"

namespace {

using vorn::testing::GuestThreadScenario;

// Guards the list below, since a fault is reported from a thread other than the one that reads it.
std::mutex reported_mutex;
// Never emptied: a fault case expects exactly one entry, so it needs a process in which no other
// case has reported.
std::vector<std::string> reported;

void record_error(const char* text) {
    std::lock_guard lock(reported_mutex);
    reported.emplace_back(text);
}

std::vector<std::string> reported_errors() {
    std::lock_guard lock(reported_mutex);
    return reported;
}

// Main has priority 40 and outranks the threads it starts, so nothing else runs until it stops
// itself. Then the receiver (30), the stopper (20) and the ready thread (lowered from 5 to 1) run
// in that order, and idle comes last.
TEST(RuntimeExitTest, EndsParkedBlockedStoppedAndIdleThreads) {
    const size_t threads_before = GuestThreadScenario::host_thread_count();
    {
        // The inner scope destroys the scenario before the final thread count is taken.
        GuestThreadScenario s;
        const uint32_t queue = s.create_queue(1);
        const uint32_t idle = s.create_idle_thread();
        // At priority 50 this thread would run ahead of all the others if creation alone made it
        // ready.
        s.create_thread(9, 50, [&](uint8_t*, vrt_context*) { s.log("never started ran"); });
        const uint32_t receiver = s.create_thread(2, 30, [&](uint8_t* rdram, vrt_context*) {
            s.log("receiving");
            guestos::receive_message(rdram, queue, 0, 1);
            s.log("receiver resumed");
        });
        const uint32_t stopper = s.create_thread(3, 20, [&](uint8_t* rdram, vrt_context*) {
            s.log("stopping");
            guestos::stop_thread(rdram, 0);
            s.log("stopper resumed");
        });
        const uint32_t ready = s.create_thread(4, 5, [&](uint8_t*, vrt_context*) { s.log("ready ran"); });
        const uint32_t main = s.create_thread(1, 40, [&](uint8_t* rdram, vrt_context*) {
            guestos::start_thread(rdram, receiver);
            guestos::start_thread(rdram, stopper);
            guestos::schedule_thread(rdram, ready);
            guestos::set_thread_priority(rdram, ready, 1);
            guestos::stop_thread(rdram, 0);
        });
        s.boot(main, idle);
        ASSERT_TRUE(s.wait_for("ready ran"));
        ASSERT_TRUE(s.wait_for("idle"));
        EXPECT_GT(GuestThreadScenario::host_thread_count(), threads_before + 5);
        s.finish();
        // The list is compared after the quit, so it also proves that no waiting thread returned
        // into its guest body: neither "resumed" line may appear.
        EXPECT_EQ(s.events(), (std::vector<std::string>{"receiving", "stopping", "ready ran", "idle"}));
    }
    EXPECT_EQ(GuestThreadScenario::host_thread_count(), threads_before);
}

// Host thread ids of the guest threads (named "Game Thread <id>").
std::vector<std::string> game_thread_tids() {
    std::vector<std::string> tids;
    // Linux keeps one directory per thread here, named after its id, with the thread name in comm.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Only a match at position 0 counts. A thread that ends during the scan gives an empty
        // name and is passed over.
        if (name.rfind("Game Thread", 0) == 0) {
            tids.push_back(entry.path().filename().string());
        }
    }
    return tids;
}

// No guest thread looks at the exit flag on a timer any more, so a quit that
// missed one would leave it waiting for ever: every kind of waiter in large
// numbers, then one quit, and every one of them has ended.
TEST(RuntimeExitTest, QuitReachesEveryWaitingThreadAtOnce) {
    constexpr int per_kind = 6;
    // Declared outside the scope because the ids are looked up again after the scenario is gone.
    std::vector<std::string> parked;
    std::future<void> quitting;
    {
        GuestThreadScenario s;
        const uint32_t queue = s.create_queue(1);
        const uint32_t idle = s.create_idle_thread();
        std::vector<uint32_t> waiters;
        for (int i = 0; i < per_kind; ++i) {
            s.create_thread(100 + i, 60, [](uint8_t*, vrt_context*) {});  // created, never started
            waiters.push_back(s.create_thread(200 + i, 30, [queue](uint8_t* rdram, vrt_context*) {
                guestos::receive_message(rdram, queue, 0, 1);
            }));
            waiters.push_back(
                s.create_thread(300 + i, 20, [](uint8_t* rdram, vrt_context*) { guestos::stop_thread(rdram, 0); }));
        }
        const uint32_t main = s.create_thread(1, 40, [&](uint8_t* rdram, vrt_context*) {
            // Main outranks both kinds of waiter, so all are started before the first one runs.
            // Its own stop then lets them go into their waits one by one.
            for (const uint32_t waiter : waiters) {
                guestos::start_thread(rdram, waiter);
            }
            guestos::stop_thread(rdram, 0);
        });
        s.boot(main, idle);
        ASSERT_TRUE(s.wait_for("idle"));
        parked = game_thread_tids();
        // Six threads of each of the three kinds plus main and idle make 20. Threads that were
        // never started count too, as each already has a host thread.
        ASSERT_EQ(parked.size(), size_t{3 * per_kind + 2});

        // The quit runs on a thread of its own so that a missed waiter shows up as a failed wait
        // after 20 seconds.
        quitting = std::async(std::launch::async, [&s] { s.finish(); });
        ASSERT_EQ(quitting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    size_t still_running = 0;
    for (const std::string& tid : parked) {
        still_running += std::filesystem::exists("/proc/self/task/" + tid) ? 1 : 0;
    }
    EXPECT_EQ(still_running, 0u);
}

struct FaultCase {
    std::string name;
    // Runs as the whole body of the only guest thread, with no idle thread to fall back on.
    std::function<void(uint8_t* rdram)> body;
    std::string report;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Stopping itself empties the ready queue in the first case. The second lets a C++ exception leave
// the guest body, and the third names an address other than 0, which stands for the caller.
const FaultCase fault_cases[] = {
    {"NoThreadLeftToRun", [](uint8_t* rdram) { guestos::stop_thread(rdram, 0); }, "No threads left to run!\n"},
    {"ExceptionFromGuestCode", [](uint8_t*) { throw std::runtime_error("guest fault"); }, "guest fault"},
    {"StoppingAnotherThread", [](uint8_t* rdram) { guestos::stop_thread(rdram, 0x80000400); },
     "A guest thread can only stop itself"},
};

class GuestFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The only thread faults: the fault is reported through the host's error
// callback, the runtime quits, and every host thread ends.
TEST_P(GuestFaultTest, IsReportedAndTheRuntimeQuits) {
    // Installed before the boot, since the fault can happen as soon as the thread runs.
    guestos::set_error_callbacks({record_error});
    const size_t threads_before = GuestThreadScenario::host_thread_count();
    {
        GuestThreadScenario s;
        const uint32_t thread = s.create_thread(1, 10, [&](uint8_t* rdram, vrt_context*) { GetParam().body(rdram); });
        s.boot(thread);
        // Waits for the runtime to wind down after the fault; the exit flag and the report are
        // only read afterwards.
        guestos::join_thread_cleaner();
        // The test never asks for a quit itself, so the flag can only have been set by the
        // handling of the fault.
        EXPECT_TRUE(vrt::runtime_exited.load());
    }
    EXPECT_EQ(reported_errors(), std::vector<std::string>{GetParam().report});
    EXPECT_EQ(GuestThreadScenario::host_thread_count(), threads_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuestFaultTest, ::testing::ValuesIn(fault_cases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
