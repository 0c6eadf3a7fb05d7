// Hooks the runtime calls in the program that embeds it. The embedding
// program must define all six.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
// The runtime's only time source, in nanoseconds: never goes backwards and
// stands still while the host is paused.
int64_t vorn_guest_clock();
// Returns at once unless the host is paused; then blocks until resumed or stopped.
void vorn_pause_gate();
// A framebuffer swap to the given guest address.
void vorn_vi_swap(uint8_t* rdram, uint32_t framebuffer);
// The audio interface status word (bit 31 full, bit 30 busy).
uint32_t vorn_ai_status(uint8_t* rdram);
// True when the host already handed this game's ROM to the runtime.
bool vorn_rom_supplied(const std::string& game_id);
// Every graphics task, before it is queued for the graphics thread.
void vorn_capture_submit(uint8_t* rdram, const uint8_t* task);
}
