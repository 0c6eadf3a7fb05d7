// Host hooks for runtime tests: a real monotonic clock that a test can
// replace by a manual one, a pause gate a test can close, recorders for the
// swap and capture hooks, an idle audio interface and no supplied ROM.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "guestcore/host_hooks.h"
#include "guestcore/runtime_flags.h"
#include "testing/hooks/test_host.h"

namespace vorn::testing::host {

namespace {

// Constant-initialised, so the hooks work during static initialisation (the
// runtime reads the clock once before main).
std::atomic<bool> manual_clock{false};
std::atomic<int64_t> manual_now{0};
std::atomic<uint64_t> gate_calls{0};
std::atomic<uint32_t> ai_status{0};
std::atomic<bool> rom_supplied{false};
// Mirrors Gate::closed so that passing an open gate takes no lock: guest
// threads pass it on every reschedule.
std::atomic<bool> gate_closed{false};

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
    std::vector<std::string> waiting_names;  // one entry per blocked thread
};
Gate& gate() {
    static Gate instance;
    return instance;
}

struct Recorders {
    std::mutex mutex;
    std::vector<ViSwap> swaps;
    std::vector<CaptureSubmit> captures;
};
Recorders& recorders() {
    static Recorders instance;
    return instance;
}

}  // namespace

int64_t real_clock_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t current_clock() { return manual_clock.load() ? manual_now.load() : real_clock_now(); }

void set_manual_clock(int64_t nanoseconds) {
    manual_now.store(nanoseconds);
    manual_clock.store(true);
}

void advance_clock(int64_t nanoseconds) {
    if (!manual_clock.load()) {
        manual_now.store(real_clock_now());
        manual_clock.store(true);
    }
    if (nanoseconds > 0) {
        manual_now.fetch_add(nanoseconds);
    }
}

void use_real_clock() { manual_clock.store(false); }

void close_pause_gate() {
    std::lock_guard lock(gate().mutex);
    gate().closed = true;
    gate_closed.store(true);
}

void open_pause_gate() {
    {
        std::lock_guard lock(gate().mutex);
        gate().closed = false;
        gate_closed.store(false);
    }
    gate().changed.notify_all();
}

int threads_in_pause_gate() {
    std::lock_guard lock(gate().mutex);
    return gate().waiting;
}

uint64_t pause_gate_calls() { return gate_calls.load(); }

void pass_pause_gate() {
    gate_calls.fetch_add(1);
    if (!gate_closed.load()) {
        return;
    }
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    if (!g.closed) {
        return;
    }
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    ++g.waiting;
    g.waiting_names.emplace_back(name);
    // The runtime exit does not notify this gate, so look at it now and then.
    while (g.closed && !vrt::runtime_exited.load()) {
        g.changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    --g.waiting;
    g.waiting_names.erase(std::find(g.waiting_names.begin(), g.waiting_names.end(), std::string(name)));
}

bool thread_in_pause_gate(const std::string& name) {
    std::lock_guard lock(gate().mutex);
    const auto& names = gate().waiting_names;
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<ViSwap> vi_swaps() {
    std::lock_guard lock(recorders().mutex);
    return recorders().swaps;
}

std::vector<CaptureSubmit> capture_submits() {
    std::lock_guard lock(recorders().mutex);
    return recorders().captures;
}

void set_ai_status(uint32_t status) { ai_status.store(status); }
void set_rom_supplied(bool supplied) { rom_supplied.store(supplied); }

void reset() {
    use_real_clock();
    open_pause_gate();
    gate_calls.store(0);
    ai_status.store(0);
    rom_supplied.store(false);
    std::lock_guard lock(recorders().mutex);
    recorders().swaps.clear();
    recorders().captures.clear();
}

}  // namespace vorn::testing::host

namespace host = vorn::testing::host;

extern "C" {

int64_t vorn_guest_clock() { return host::current_clock(); }

void vorn_pause_gate() { host::pass_pause_gate(); }

void vorn_vi_swap(uint8_t* rdram, uint32_t framebuffer) {
    std::lock_guard lock(host::recorders().mutex);
    host::recorders().swaps.push_back({rdram, framebuffer});
}

uint32_t vorn_ai_status(uint8_t*) { return host::ai_status.load(); }

bool vorn_rom_supplied(const std::string&) { return host::rom_supplied.load(); }

void vorn_capture_submit(uint8_t* rdram, const uint8_t* task) {
    host::CaptureSubmit record{rdram, {}};
    std::memcpy(record.task.data(), task, sizeof(record.task));
    std::lock_guard lock(host::recorders().mutex);
    host::recorders().captures.push_back(record);
}
}
