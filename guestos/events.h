// Hardware events for the game: the game registers a queue and a message per
// event, and host threads post that message when the event happens (RSP or
// RDP done, controller transfer, audio interface, PI DMA done). Messages go
// through the external-message queue; nothing here touches guest memory.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace guestos {

// Event numbers the game registers with set_event_message.
inline constexpr uint32_t event_sp = 4;
inline constexpr uint32_t event_si = 5;
inline constexpr uint32_t event_ai = 6;
inline constexpr uint32_t event_pi = 8;
inline constexpr uint32_t event_dp = 9;

// Registers the queue (0 = none) and message of an event; other event
// numbers are ignored (the VI event is the retrace event of the VI state).
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);

// Post the registered message of an event; nothing when none is registered.
// Callable from any thread.
void post_sp_event();
void post_si_event();
void post_ai_event();
void post_pi_event();
void post_dp_event();

// Guards the event slots and both VI states.
std::mutex& events_mutex();

// Display-list events: each registration fires once, for its display list
// and event type.
enum DisplayListEventType : uint32_t {
    OS_EX_DISPLAYLIST_EVENT_SUBMITTED = 0,
    OS_EX_DISPLAYLIST_EVENT_PARSED = 1,
    OS_EX_DISPLAYLIST_EVENT_COMPLETED = 2,
};
void register_displaylist_event(uint32_t queue, uint32_t message, uint32_t display_list, uint32_t event_type);
void fire_displaylist_events(uint32_t display_list, uint32_t event_type);

// Host callbacks around the task threads; both may be null.
struct EventCallbacks {
    void (*on_vi_tick)() = nullptr;         // on the VI thread after every tick
    void (*on_renderer_ready)() = nullptr;  // on the graphics thread once the renderer is ready
};
void set_event_callbacks(const EventCallbacks& callbacks);
const EventCallbacks& event_callbacks();

// Runs the body of a runtime host thread. An exception that escapes it is
// reported and ends the runtime (vrt::quit) instead of the process.
void run_guarded(const std::function<void()>& body);

}  // namespace guestos
