// The guest's sense of time: the console's count register (46.875 MHz) and a
// settable 64-bit time, both counted from one host clock reading taken when
// the program starts. The host clock (vorn_guest_clock) stands still while the
// game is paused, so guest time does too.
#pragma once

#include <cstdint>

namespace guestos {

inline constexpr uint64_t counts_per_millisecond = 46875;

// The clock value (ns) taken once during static initialisation.
int64_t get_start_time();
// Clock minus start time, in nanoseconds.
int64_t time_since_start();

// Counts since the start time.
uint64_t now_counts();
uint64_t duration_to_counts(int64_t nanoseconds);
uint64_t counts_to_microseconds(uint64_t counts);
// The clock value (ns) at which the given count is reached.
int64_t counts_to_time_point(uint64_t counts);

// The count register: now_counts truncated to 32 bits (wraps every ~91.6 s).
uint32_t get_count();
// now_counts minus the offset set by set_time.
uint64_t get_time();
// Makes get_time continue from the given value.
void set_time(uint64_t counts);
// Writing the count register is not supported: ends the process.
[[noreturn]] void set_count(uint32_t value);

// The guest runs at this multiple of real speed; always 1.
uint32_t get_speed_multiplier();

void sleep_milliseconds(uint32_t milliseconds);
// Sleeps until the clock value is reached, on an absolute monotonic deadline
// taken from one reading of the clock; returns at once when it already lies
// behind. The clock stands still while paused, so after a pause during the
// sleep the caller finds the value not yet reached and sleeps again.
void sleep_until(int64_t clock_nanoseconds);

}  // namespace guestos
