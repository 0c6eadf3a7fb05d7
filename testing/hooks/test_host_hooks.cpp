// Host hooks for runtime tests: a real monotonic clock, no pause, an idle
// audio interface, no supplied ROM and no graphics capture.
#include <chrono>

#include "libvrt/host_hooks.h"

extern "C" {

int64_t vorn_guest_clock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void vorn_pause_gate() {}

void vorn_vi_swap(uint8_t*, uint32_t) {}

uint32_t vorn_ai_status(uint8_t*) { return 0; }

bool vorn_rom_supplied(const std::string&) { return false; }

void vorn_capture_submit(uint8_t*, const uint8_t*) {}
}
