// Guest thread hand-over cost beside its baseline: two guest threads
// ping-pong a message through two blocking guest queues, and two host
// threads ping-pong through a pair of the same lightweight semaphores the
// hand-over uses. Also the CPU a game with parked guest threads uses while it
// has nothing to do. The runtime starts once per process, so one scenario
// serves every benchmark and ends after the run.
//
// One round trip is two hand-overs on either side. Where the scheduler puts
// each pair of threads changes both figures several-fold on a shared or
// virtual machine (cores that share a cache or not), so compare the two
// within one run, ideally with the process pinned to two cores
// (taskset -c A,B).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "bench/support/run_seconds.h"
#include "bench/support/thread_usage.h"
#include "blockingconcurrentqueue.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/threads.h"
#include "lightweightsemaphore.h"
#include "testing/kit/guest_thread_kit.h"

namespace {

constexpr int parked_threads = 10;

struct GuestPingPong {
    vorn::testing::GuestThreadScenario scenario;
    uint32_t control = 0;  // round trips requested by the benchmark thread
    uint32_t ping = 0;
    uint32_t pong = 0;
    uint32_t slot = 0;
    moodycamel::LightweightSemaphore batch_done;

    GuestPingPong() {
        control = scenario.create_queue(1);
        ping = scenario.create_queue(1);
        pong = scenario.create_queue(1);
        slot = scenario.allocate(4);
        for (int index = 0; index < parked_threads; ++index) {
            scenario.create_thread(100 + index, 50, [](uint8_t*, vrt_context*) {});
        }
        const uint32_t idle = scenario.create_idle_thread();
        const uint32_t echo = scenario.create_thread(2, 10, [this](uint8_t* rdram, vrt_context*) {
            for (;;) {
                guestos::receive_message(rdram, ping, 0, 1);
                guestos::send_message(rdram, pong, 0, 1);
            }
        });
        const uint32_t driver = scenario.create_thread(1, 10, [this, echo](uint8_t* rdram, vrt_context*) {
            guestos::start_thread(rdram, echo);
            for (;;) {
                guestos::receive_message(rdram, control, slot, 1);
                const uint32_t round_trips = vrt::read_u32(rdram, slot);
                for (uint32_t trip = 0; trip < round_trips; ++trip) {
                    guestos::send_message(rdram, ping, trip, 1);
                    guestos::receive_message(rdram, pong, 0, 1);
                }
                batch_done.signal();
            }
        });
        scenario.boot(driver, idle);
        scenario.wait_for("idle");
    }

    void run(uint32_t round_trips) {
        guestos::enqueue_external_message(control, round_trips, false, guestos::ExternalMessageKind::si);
        batch_done.wait();
    }
};

std::unique_ptr<GuestPingPong> guest;

void BM_GuestThreadPingPong(benchmark::State& state) {
    constexpr uint32_t batch = 1000;
    while (state.KeepRunningBatch(batch)) {
        guest->run(batch);
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuestThreadPingPong)->UseRealTime();

void BM_HostSemaphorePingPong(benchmark::State& state) {
    moodycamel::LightweightSemaphore to_echo{0, 10000};
    moodycamel::LightweightSemaphore to_driver{0, 10000};
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        for (;;) {
            to_echo.wait();
            if (stop.load()) {
                return;
            }
            to_driver.signal();
        }
    });
    for (auto _ : state) {
        to_echo.signal();
        to_driver.wait();
    }
    stop.store(true);
    to_echo.signal();
    echo.join();
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HostSemaphorePingPong)->UseRealTime();

// The process sits idle: 10 parked guest threads, two blocked in receive,
// one in the idle loop. Reports the CPU used as a share of one core and the
// wake-ups (context switches) per second of every thread but this one.
void BM_IdleGameCpu(benchmark::State& state) {
    const double seconds = vorn::bench::run_seconds(5.0);
    for (auto _ : state) {
        const double before = vorn::bench::process_cpu_seconds();
        const auto threads_before = vorn::bench::read_thread_usage();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const auto used = vorn::bench::usage_between(threads_before, vorn::bench::read_thread_usage());
        state.counters["cpu_percent_of_one_core"] = (vorn::bench::process_cpu_seconds() - before) / seconds * 100.0;
        const std::string self = std::to_string(gettid());
        double switches = 0;
        for (const auto& [tid, usage] : used) {
            switches += tid == self ? 0 : static_cast<double>(usage.switches);
        }
        state.counters["wakeups_per_s"] = switches / seconds;
    }
}
BENCHMARK(BM_IdleGameCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    guest = std::make_unique<GuestPingPong>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    guest.reset();
    return 0;
}
