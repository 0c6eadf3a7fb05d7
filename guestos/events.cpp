/*
 * Delivers runtime events to guest message queues and guards thread bodies against escaping
 * exceptions. set_event_message fills a slot, and the matching post function later sends that
 * slot's message through enqueue_external_message, both under one mutex. Display list
 * registrations live in their own list under a second mutex and leave it when they fire.
 */
#include "guestos/events.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/external_messages.h"
#include "guestos/threads.h"

namespace guestos {

namespace {

// Queue 0 means nobody is registered, so registering queue 0 silences the event.
struct EventSlot {
    uint32_t queue = 0;
    uint32_t message = 0;
};

struct Slots {
    EventSlot sp, si, ai, pi, dp;
};

std::mutex mutex_of_events;
Slots slots;  // guarded by mutex_of_events
EventCallbacks callbacks;

// Takes no lock: the caller must hold mutex_of_events while it uses the returned pointer. An
// unknown event gives null, which set_event_message ignores.
EventSlot* slot_for(uint32_t event) {
    switch (event) {
        case event_sp:
            return &slots.sp;
        case event_si:
            return &slots.si;
        case event_ai:
            return &slots.ai;
        case event_pi:
            return &slots.pi;
        case event_dp:
            return &slots.dp;
        default:
            return nullptr;
    }
}

// The slot comes by reference so that queue and message are read only under the lock, as a
// matching pair. Enqueueing under it too means that once set_event_message returns, no post is
// still sending the old registration.
void post(const EventSlot& slot, ExternalMessageKind kind) {
    std::lock_guard lock(mutex_of_events);
    if (slot.queue != 0) {
        enqueue_external_message(slot.queue, slot.message, false, kind);
    }
}

struct DisplayListEvent {
    uint32_t queue;
    uint32_t message;
    uint32_t display_list;
    uint32_t event_type;
};
std::mutex displaylist_mutex;
std::vector<DisplayListEvent> displaylist_events;

}  // namespace

// The mutex is not recursive, so a holder must not call set_event_message or a post function.
std::mutex& events_mutex() { return mutex_of_events; }

void set_event_message(uint32_t event, uint32_t queue, uint32_t message) {
    std::lock_guard lock(mutex_of_events);
    if (EventSlot* slot = slot_for(event)) {
        *slot = {queue, message};
    }
}

void post_sp_event() { post(slots.sp, ExternalMessageKind::sp); }
void post_si_event() { post(slots.si, ExternalMessageKind::si); }
void post_ai_event() { post(slots.ai, ExternalMessageKind::ai); }
void post_pi_event() { post(slots.pi, ExternalMessageKind::pi); }
void post_dp_event() { post(slots.dp, ExternalMessageKind::dp); }

void register_displaylist_event(uint32_t queue, uint32_t message, uint32_t display_list, uint32_t event_type) {
    VORN_CHECK(event_type <= OS_EX_DISPLAYLIST_EVENT_COMPLETED);
    std::lock_guard lock(displaylist_mutex);
    displaylist_events.push_back({queue, message, display_list, event_type});
}

void fire_displaylist_events(uint32_t display_list, uint32_t event_type) {
    std::lock_guard lock(displaylist_mutex);
    // In registration order; each registration fires once.
    std::vector<DisplayListEvent> kept;
    // With registrations for lists 1, 2, 1 of the same type, firing list 1 sends the first and
    // third and keeps the second. The lock spans the whole pass, so no registration can slip in
    // and be lost when kept replaces the list.
    for (const DisplayListEvent& event : displaylist_events) {
        if (event.display_list == display_list && event.event_type == event_type) {
            enqueue_external_message(event.queue, event.message, false, ExternalMessageKind::sp);
        } else {
            kept.push_back(event);
        }
    }
    displaylist_events = std::move(kept);
}

void set_event_callbacks(const EventCallbacks& table) { callbacks = table; }
const EventCallbacks& event_callbacks() { return callbacks; }

// Exceptions must stop here, since one that leaves a thread's top function calls std::terminate.
void run_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const thread_terminated&) {
        // The runtime is ending; nothing to report.
    } catch (const std::exception& error) {
        report_runtime_error(error.what());
        vrt::quit();
    } catch (...) {
        report_runtime_error("Unknown exception on a runtime thread");
        vrt::quit();
    }
}

}  // namespace guestos
