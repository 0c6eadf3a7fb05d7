/*
 * Paces the video interface and builds its register images. Game calls edit the next of two VI
 * states; on each tick the VI thread sends out the image computed one tick earlier, computes a new
 * one from the next state, makes that state current and copies it back so that later edits build
 * on it. Once the game has started, the tick also posts the retrace and AI messages. The states
 * share the events mutex, while the tick counter has its own mutex and condition variable for
 * threads waiting on a tick.
 */
#include "guestos/vi.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stdexcept>

#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestcore/runtime_flags.h"
#include "guestos/clock.h"
#include "guestos/events.h"
#include "guestos/external_messages.h"
#include "guestos/renderer.h"
#include "guestos/task_threads.h"
#include "guestos/threads.h"

namespace guestos {

const GuestViMode default_vi_mode = {
    0x02000000, 0x0000311E, 0x00000140, 0x03E52239, 0x0000020D, 0x00000C15, 0x0C150C15, 0x006C02EC, 0x00000200, 0,
    {{0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 0x00000002},
     {0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 0x00000002}},
};

namespace {

// The same bits as the control word of default_vi_mode.
inline constexpr uint32_t default_control = 0x311E;
inline constexpr uint32_t placeholder_framebuffers[2] = {0x80700000, 0x80725800};

// Guarded by the events mutex.
ViState vi_states[2];
// Index of the state latched last; the other one takes the game's edits.
int current_index = 0;
uint32_t field_number = 0;
int64_t retrace_countdown = 1;
bool placeholder_toggle = false;
// Only the VI thread touches the image it computed at the previous tick.
ViRegisters computed_image{};

std::atomic<int64_t> tick_counter{0};
std::mutex tick_mutex;
std::condition_variable tick_changed;

ViState& next_state() { return vi_states[current_index ^ 1]; }
ViState& current_state() { return vi_states[current_index]; }

void check_scale(float scale) {
    if (!std::isfinite(scale) || scale < 0.0f) {
        throw std::invalid_argument("invalid VI scale factor");
    }
}

void set_tick_counter(int64_t ticks) {
    {
        // The store happens under the mutex so that a waiter cannot test the old count, miss the
        // notify and then sleep through this tick.
        std::lock_guard lock(tick_mutex);
        tick_counter.store(ticks);
    }
    tick_changed.notify_all();
}

}  // namespace

void set_vi_retrace_event(uint32_t queue, uint32_t message, uint32_t retrace_count) {
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    next.retrace_queue = queue;
    next.retrace_message = message;
    next.retrace_count = retrace_count;
}

void set_vi_mode(uint8_t* rdram, uint32_t mode) {
    const auto* record = reinterpret_cast<const GuestViMode*>(vrt::guest_pointer(rdram, mode));
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    // The state keeps a pointer into guest memory, so the record is read again at each latch; only
    // the control word is copied here.
    next.mode = record;
    next.control = record->control;
    // Assigned, not OR-ed: a new mode drops earlier scale, black and zero-scale settings, so the
    // game has to make those calls after this one.
    next.update_flags = vi_mode_set;
}

void ensure_vi_mode() {
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    if (next.mode != nullptr) {
        return;
    }
    next.update_flags |= vi_black;
    next.mode = &default_vi_mode;
    next.control = default_control;
    next.framebuffer = 0x80000000;
}

void swap_framebuffer(uint8_t* rdram, uint32_t framebuffer) {
    vorn_vi_swap(rdram, framebuffer);
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    next.update_flags |= vi_framebuffer_swapped;
    next.framebuffer = framebuffer;
}

// Bits come in on/off pairs, and the off bit is tested later, so it wins when both are given.
// Starting from control 0x311E in the default mode, 0x40 gives 0x1301E, and 0x80 then brings back
// 0x311E by taking the 0x300 bits from the mode.
void set_vi_features(uint32_t features) {
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    uint32_t control = next.control;
    if (features & 0x01) control |= 0x8;
    if (features & 0x02) control &= ~0x8u;
    if (features & 0x04) control |= 0x4;
    if (features & 0x08) control &= ~0x4u;
    if (features & 0x10) control |= 0x10;
    if (features & 0x20) control &= ~0x10u;
    if (features & 0x40) control = (control & ~0x300u) | 0x10000;
    if (features & 0x80) {
        // Without a mode there is no anti-alias setting to restore.
        control &= ~0x10000u;
        if (next.mode != nullptr) {
            control |= next.mode->control & 0x300;
        }
    }
    next.control = control;
}

void set_vi_black(bool black) {
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    next.update_flags = black ? (next.update_flags | vi_black) : (next.update_flags & ~vi_black);
}

void set_vi_y_scale_zero(bool zero) {
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    next.update_flags = zero ? (next.update_flags | vi_y_scale_zero) : (next.update_flags & ~vi_y_scale_zero);
}

void set_vi_x_scale(float scale) {
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    if (next.mode == nullptr) {
        throw std::logic_error("VI mode must exist before X scale");
    }
    check_scale(scale);
    // A mode scale of 0x200 and a factor of 0.5 give 0x100. The range check comes before the cast,
    // which is undefined for values beyond 32 bits, and before the first write to the state.
    const double product = static_cast<double>(next.mode->x_scale & 0xFFF) * scale;
    if (product >= 4294967296.0) {
        throw std::out_of_range("VI scale conversion exceeds u32");
    }
    next.update_flags |= vi_x_scale_set;
    next.x_scale = scale;
    next.x_scale_register = static_cast<uint32_t>(product) & 0xFFF;
}

// Needs no mode, unlike the X scale: the factor is only stored here, and compute_vi_image
// multiplies it at each tick, since each field block has its own y scale.
void set_vi_y_scale(float scale) {
    check_scale(scale);
    std::lock_guard lock(events_mutex());
    ViState& next = next_state();
    next.update_flags |= vi_y_scale_set;
    next.y_scale = scale;
}

uint32_t get_next_framebuffer() {
    std::lock_guard lock(events_mutex());
    return next_state().framebuffer;
}

uint32_t get_current_framebuffer() {
    std::lock_guard lock(events_mutex());
    return current_state().framebuffer;
}

ViState next_vi_state() {
    std::lock_guard lock(events_mutex());
    return next_state();
}

ViState current_vi_state() {
    std::lock_guard lock(events_mutex());
    return current_state();
}

// Needs a state whose mode is not null. The update flags are read but not cleared, so a scale or
// black setting stays in force on later ticks until it is changed or a new mode is set.
ViRegisters compute_vi_image(ViState& state, uint32_t field) {
    const GuestViMode& mode = *state.mode;
    const GuestViField& block = mode.fields[field & 1];

    uint32_t x_register = mode.x_scale;
    if (state.update_flags & vi_x_scale_set) {
        x_register = (x_register & 0xFFFFF000) | state.x_scale_register;
    }
    // Holds the whole word, upper bits included. The latch copies it into the next state, where
    // OR-ing it with the same mode's upper bits changes nothing.
    state.x_scale_register = x_register;

    uint32_t y_register = block.y_scale;
    if (state.update_flags & vi_y_scale_set) {
        // Starts from the mode's value each time, so the factor does not build up over ticks:
        // 0x400 with 0.5 gives 0x200 on every one.
        const double product = static_cast<double>(y_register & 0xFFF) * state.y_scale;
        // A product beyond 32 bits cannot be a register value: keep the mode's.
        if (product < 4294967296.0) {
            y_register = (y_register & 0xFFFFF000) | static_cast<uint32_t>(product);
        }
    }
    state.y_scale_register = y_register;

    ViRegisters image{};
    image.control = state.control;
    image.origin = virtual_to_physical(state.framebuffer) + block.origin;
    image.width = mode.width;
    image.v_intr = block.v_intr;
    image.v_current = 0;
    image.burst = mode.burst;
    image.v_sync = mode.v_sync;
    image.h_sync = mode.h_sync;
    image.leap = mode.leap;
    // Blanking alters the image alone; the mode keeps its h_start, so the picture returns at the
    // first latch after the flag is cleared.
    image.h_start = (state.update_flags & vi_black) ? 0 : mode.h_start;
    image.v_start = block.v_start;
    image.v_burst = block.v_burst;
    image.x_scale = x_register;
    image.y_scale = (state.update_flags & vi_y_scale_zero) ? 0 : y_register;
    return image;
}

void run_vi_tick() {
    const bool started = vrt::is_game_started();
    if (!started) {
        // Placeholder frames until the game starts; under the lock, because a
        // guest thread may start editing the next state at the same moment.
        uint32_t framebuffer;
        {
            std::lock_guard lock(events_mutex());
            ViState& next = next_state();
            framebuffer = placeholder_framebuffers[placeholder_toggle ? 1 : 0];
            placeholder_toggle = !placeholder_toggle;
            next.mode = &default_vi_mode;
            next.control = default_control;
            next.framebuffer = framebuffer;
        }
        push_graphics_action(DummyWorkloadAction{framebuffer});
    }

    // Sent before the new image is computed, so the renderer runs one tick behind the latch.
    // Without a mode the old image is sent again.
    push_graphics_action(ScreenUpdateAction{computed_image});

    {
        std::lock_guard lock(events_mutex());
        ViState& next = next_state();
        if (next.mode != nullptr) {
            computed_image = compute_vi_image(next, field_number);
            // The flip makes the edited state current. The copy then brings the other slot up to
            // date; without it the game would go on editing a state from an earlier latch.
            current_index ^= 1;
            next_state() = current_state();
        }
        field_number ^= 1;
    }

    if (started) {
        {
            std::lock_guard lock(events_mutex());
            // With a retrace_count of 2 the countdown goes 2, 1, 0 and a message leaves every
            // second tick. The new count is read from the latched state, so a changed count takes
            // effect only when the running countdown ends.
            if (--retrace_countdown == 0) {
                const ViState& current = current_state();
                if (current.retrace_queue != 0) {
                    enqueue_external_message(current.retrace_queue, current.retrace_message, false,
                                             ExternalMessageKind::vi);
                }
                retrace_countdown = current.retrace_count;
            }
        }
        post_ai_event();
    }

    if (const auto on_tick = event_callbacks().on_vi_tick) {
        on_tick();
    }
}

void vi_thread() {
    set_native_thread_name("VI Thread");
    set_native_thread_priority(4);
    {
        std::lock_guard lock(events_mutex());
        // Makes the first tick after the game starts post its retrace message.
        retrace_countdown = 1;
    }
    run_guarded([] {
        const int64_t ticks_per_second = 60 * static_cast<int64_t>(get_speed_multiplier());
        auto exited = [] { return vrt::runtime_exited.load(); };
        while (true) {
            if (exited()) return;
            vorn_pause_gate();
            if (exited()) return;

            // Absolute deadlines on multiples of 1/60 s from the time origin,
            // rounded up to whole nanoseconds: a deadline rounded down would
            // count as the previous tick and come twice.
            int64_t target = get_start_time() + (tick_counter.load() * 1000000000 + ticks_per_second - 1) / ticks_per_second;
            const int64_t now = vorn_guest_clock();
            // A target two whole seconds or more ahead of the clock is given up and the tick runs
            // at once; 1.9 s divides down to 1 and is waited for.
            if ((target - now) / 1000000000 >= 2) {
                target = now;
            }
            // The clock is read again after each sleep and pause, so the tick does not run before
            // its target even if the sleep ends early.
            while (vorn_guest_clock() < target) {
                sleep_until(target);
                vorn_pause_gate();
                if (exited()) return;
            }
            vorn_pause_gate();
            if (exited()) return;

            // Missed ticks are skipped, not replayed.
            set_tick_counter(time_since_start() * ticks_per_second / 1000000000 + 1);
            // The counter has already moved, so waiters are released before this tick's work is
            // done. At 60 ticks per second, 50 ms after the origin gives 3 + 1 = 4, and the next
            // target is 4/60 s.
            run_vi_tick();
        }
    });
}

int64_t vi_tick_count() { return tick_counter.load(); }

void wait_next_vi_tick() {
    // Read before the pause gate, so a tick that passes while the caller is held there already
    // ends the wait.
    const int64_t seen = tick_counter.load();
    vorn_pause_gate();
    std::unique_lock lock(tick_mutex);
    // Woken by the next tick or by the exit (wake_vi_tick_waiters).
    tick_changed.wait(lock, [&] { return tick_counter.load() != seen || vrt::runtime_exited.load(); });
    // An unchanged count means the exit ended the wait. If a tick came as well, the caller returns
    // normally.
    if (tick_counter.load() == seen) {
        throw thread_terminated();
    }
}

void wake_vi_tick_waiters() {
    // Taking the mutex keeps the notify from falling between a waiter's test of the exit flag and
    // its sleep; the flag must be set before this call.
    std::lock_guard lock(tick_mutex);
    tick_changed.notify_all();
}

namespace {
// The constant exists so that the registration runs during static initialization.
const bool tick_waiters_woken_on_exit = vrt::register_exit_waker(&wake_vi_tick_waiters);
}  // namespace

}  // namespace guestos
