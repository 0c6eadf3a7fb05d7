#include "guestos/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "guestcore/host_hooks.h"
#include "guestos/errors.h"

namespace guestos {

namespace {
// Taken when the program starts, not when the runtime starts.
const int64_t start_time = vorn_guest_clock();
// Written and read on guest threads; atomic only so a host query is not a race.
std::atomic<uint64_t> time_offset{0};
}  // namespace

int64_t get_start_time() { return start_time; }

int64_t time_since_start() { return vorn_guest_clock() - start_time; }

uint64_t duration_to_counts(int64_t nanoseconds) {
    const auto microseconds = static_cast<uint64_t>(nanoseconds / 1000);
    return microseconds * counts_per_millisecond / 1000;
}

uint64_t now_counts() { return duration_to_counts(time_since_start()); }

uint64_t counts_to_microseconds(uint64_t counts) { return counts * 1000 / counts_per_millisecond; }

int64_t counts_to_time_point(uint64_t counts) {
    return static_cast<int64_t>(counts_to_microseconds(counts) * 1000) + start_time;
}

uint32_t get_count() { return static_cast<uint32_t>(now_counts()); }

uint64_t get_time() { return now_counts() - time_offset.load(std::memory_order_relaxed); }

void set_time(uint64_t counts) { time_offset.store(now_counts() - counts, std::memory_order_relaxed); }

void set_count(uint32_t) { VORN_FATAL("count_set is not supported"); }

uint32_t get_speed_multiplier() { return 1; }

void sleep_milliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void sleep_until(int64_t clock_nanoseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const int64_t remaining = clock_nanoseconds - vorn_guest_clock();
    if (remaining <= 0) {
        return;
    }
    // One absolute deadline on the monotonic clock: an interrupted or late
    // wake-up never moves it, and no rounding makes the sleep longer.
    const int64_t total = deadline.tv_nsec + remaining;
    deadline.tv_sec += static_cast<time_t>(total / 1000000000);
    deadline.tv_nsec = static_cast<long>(total % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace guestos
