// Guest-thread scenarios for runtime tests. A scenario owns guest memory,
// registers a test game, starts it, and lets the test thread act as the boot
// code. Guest functions are host lambdas entered in the function map, so a
// guest thread's entry address runs a lambda. Guest threads are process-wide
// state: use one scenario per test process (every test runs as its own).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/vrt.h"

namespace vorn::testing {

using GuestBody = std::function<void(uint8_t* rdram, vrt_context* ctx)>;

class GuestThreadScenario {
public:
    // Registers and starts the game "test-game", marks the calling thread as
    // the init thread and starts the thread cleaner.
    GuestThreadScenario();
    // Ends the runtime and waits for every guest host thread (see finish).
    ~GuestThreadScenario();
    GuestThreadScenario(const GuestThreadScenario&) = delete;
    GuestThreadScenario& operator=(const GuestThreadScenario&) = delete;

    uint8_t* rdram() const { return memory_.base(); }

    // Zeroed guest memory for records, 8-byte aligned, never reused.
    uint32_t allocate(uint32_t size);
    // A guest function address whose function runs the body.
    uint32_t function(GuestBody body);
    // A new thread record with its own stack, created (parked) with the body.
    uint32_t create_thread(int32_t id, int32_t priority, GuestBody body, uint32_t arg = 0);
    // A thread at priority 0 that logs "idle" once, then runs the idle loop.
    // Once it has logged, no other thread is ready.
    uint32_t create_idle_thread();
    // A message queue record with its own message array.
    uint32_t create_queue(int32_t capacity);

    // Makes the idle thread (when given) ready and starts the first thread
    // as the boot code does; expects the boot code to be abandoned.
    void boot(uint32_t first, uint32_t idle = 0);

    // The event log, written from any thread.
    void log(const std::string& event);
    std::vector<std::string> events();
    // Waits until the event has been logged; false after the timeout.
    bool wait_for(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Quits the runtime and waits until every guest host thread has ended.
    void finish();

    // Host threads of this process (entries of /proc/self/task).
    static size_t host_thread_count();

private:
    vrt::GuestMemory memory_;
    uint32_t next_free_ = 0x80100000;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    bool finished_ = false;
};

}  // namespace vorn::testing
