// Messages from host threads to guest message queues. Host threads never
// touch guest memory: they push onto one lock-free host queue, and guest
// threads deliver those messages at defined points (every queue service, the
// host hooks and the idle loop).
#pragma once

#include <cstdint>

namespace guestos {

enum class ExternalMessageKind : uint32_t {
    timer = 0,
    sp = 1,
    si = 2,
    ai = 3,
    vi = 4,
    pi = 5,
    dp = 6,
};
inline constexpr int external_message_kind_count = 7;

struct QueuedMessage {
    uint32_t queue;  // guest address of the target queue
    uint32_t message;
    bool jam;              // put at the front
    bool retry_when_full;  // kept for a later delivery when the target is full
    bool exit_notice = false;  // not for a guest queue: wakes a waiting guest thread at the exit
};

// Callable from any thread; never blocks and never touches guest memory.
void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, ExternalMessageKind kind);
void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, bool retry_when_full);
// Bit k of the retry mask = flags[k]. Set once before any guest thread runs.
void set_external_message_retry(const bool flags[external_message_kind_count]);

// Wakes a guest thread waiting for a message so that it sees the exit flag
// (set before this call). Called by the runtime's quit.
void wake_message_waiters_for_exit();

// Delivery, on game threads only.
// Delivers everything already queued, without waiting.
void deliver_external_messages(uint8_t* rdram);
// Delivers at most one new message, waiting at most timeout_ms for it.
void wait_for_external_message(uint8_t* rdram, uint32_t timeout_ms);
// Waits until one message can be delivered and delivers it.
void wait_for_external_message_timed(uint8_t* rdram);

// The idle loop of a guest thread with nothing else to do: it only wakes for
// messages from host threads and hands over to higher-priority threads.
[[noreturn]] void run_idle_loop(uint8_t* rdram);
void wait_and_reschedule(uint8_t* rdram);
void poll_and_reschedule(uint8_t* rdram);

}  // namespace guestos
