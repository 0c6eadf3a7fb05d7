// The video interface: a double-buffered VI state that the game edits and the
// VI thread latches once per tick, the register image the renderer reads, and
// the VI thread that paces the game at 60 ticks per second of guest clock.
#pragma once

#include <cstdint>

#include "guestos/vi_registers.h"

namespace guestos {

// The game's VI mode record (guest memory, 20 native words). Words 0 (mode
// type) and 9 are not read.
struct GuestViField {
    uint32_t origin;   // added to the framebuffer address
    uint32_t y_scale;  // low 12 bits: the scale
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t v_intr;
};
struct GuestViMode {
    uint32_t type;
    uint32_t control;
    uint32_t width;
    uint32_t burst;
    uint32_t v_sync;
    uint32_t h_sync;
    uint32_t leap;
    uint32_t h_start;
    uint32_t x_scale;  // low 12 bits: the scale
    uint32_t unused_word_9;
    GuestViField fields[2];
};
static_assert(sizeof(GuestViMode) == 80);

// The mode used before the game sets one.
extern const GuestViMode default_vi_mode;

// update_flags bits.
inline constexpr uint32_t vi_mode_set = 0x01;
inline constexpr uint32_t vi_x_scale_set = 0x02;
inline constexpr uint32_t vi_y_scale_set = 0x04;
inline constexpr uint32_t vi_framebuffer_swapped = 0x10;
inline constexpr uint32_t vi_black = 0x20;
inline constexpr uint32_t vi_y_scale_zero = 0x40;

struct ViState {
    const GuestViMode* mode = nullptr;  // null until set
    uint32_t framebuffer = 0;
    uint32_t retrace_queue = 0;  // 0 = none
    uint32_t retrace_message = 0;
    uint32_t update_flags = 0;
    uint32_t control = 0;
    uint32_t retrace_count = 1;  // send the retrace message every this many ticks
    float x_scale = 0.0f;
    uint32_t x_scale_register = 0;
    float y_scale = 0.0f;
    uint32_t y_scale_register = 0;
};

// Services for the game; each edits the next state under the events mutex.
void set_vi_retrace_event(uint32_t queue, uint32_t message, uint32_t retrace_count);
void set_vi_mode(uint8_t* rdram, uint32_t mode);
void ensure_vi_mode();
// Calls vorn_vi_swap first, outside the lock.
void swap_framebuffer(uint8_t* rdram, uint32_t framebuffer);
void set_vi_features(uint32_t features);
void set_vi_black(bool black);
void set_vi_y_scale_zero(bool zero);
// Throw std::logic_error, std::invalid_argument or std::out_of_range for an
// unusable scale, leaving the state unchanged.
void set_vi_x_scale(float scale);
void set_vi_y_scale(float scale);
uint32_t get_next_framebuffer();
uint32_t get_current_framebuffer();

// Copies of the two states (for queries and tests), under the events mutex.
ViState next_vi_state();
ViState current_vi_state();

// The register image of state S with the field block of the given field
// number; stores the x and y scale registers back into S.
ViRegisters compute_vi_image(ViState& state, uint32_t field);

// One tick's work after its deadline (placeholder frame before the game
// starts, screen update with the previous tick's image, latch, retrace and
// AI messages, the host's tick callback). The VI thread calls it.
void run_vi_tick();

// The VI thread body; ends once the runtime has exited.
void vi_thread();

// Ticks since the time origin, as the VI thread last counted them.
int64_t vi_tick_count();
// Blocks until the VI thread's tick counter changes. Passes the pause gate
// while waiting and throws thread_terminated once the runtime has exited.
void wait_next_vi_tick();
// Wakes the threads in wait_next_vi_tick so that they see the exit flag.
void wake_vi_tick_waiters();

}  // namespace guestos
