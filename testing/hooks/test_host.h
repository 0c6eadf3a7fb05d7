// Control over the host hooks that runtime tests link (vorn_test_hooks).
// By default the hooks behave like a plain host: a real monotonic clock, an
// open pause gate, an idle audio interface, no supplied ROM. A test can switch
// to a manual clock, close the pause gate, and read what the runtime handed
// to the swap and capture hooks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::testing::host {

// The real steady clock in nanoseconds (what the hook returns by default).
int64_t real_clock_now();

// From now on vorn_guest_clock returns the given value until it is set or
// advanced again. The runtime relies on a clock that never goes backwards:
// a test sets it back only while no runtime thread reads it.
void set_manual_clock(int64_t nanoseconds);
// Moves the manual clock forward (switching to it at its current value first).
void advance_clock(int64_t nanoseconds);
// Back to the real clock.
void use_real_clock();

// While closed, vorn_pause_gate blocks (until opened or the runtime exits).
void close_pause_gate();
void open_pause_gate();
// Number of threads currently blocked in the closed gate.
int threads_in_pause_gate();
// True while a thread of that name ("VI Thread") is blocked in the closed gate.
bool thread_in_pause_gate(const std::string& name);
// Number of calls of vorn_pause_gate since the last reset.
uint64_t pause_gate_calls();

struct ViSwap {
    uint8_t* rdram;
    uint32_t framebuffer;
};
struct CaptureSubmit {
    uint8_t* rdram;
    std::array<uint32_t, 16> task;  // the task's words at the time of the call
};
std::vector<ViSwap> vi_swaps();
std::vector<CaptureSubmit> capture_submits();

// The audio status word returned by vorn_ai_status (0 by default).
void set_ai_status(uint32_t status);
// What vorn_rom_supplied answers (false by default).
void set_rom_supplied(bool supplied);

// Restores every default: real clock, open gate, empty recorders.
void reset();

}  // namespace vorn::testing::host
