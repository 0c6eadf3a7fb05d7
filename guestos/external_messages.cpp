#include "guestos/external_messages.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "blockingconcurrentqueue.h"
#include "guestcore/runtime_flags.h"
#include "guestos/message_queues.h"
#include "guestos/spin_budget.h"
#include "guestos/threads.h"

namespace guestos {

namespace {

// Attempts to take a message before a wait blocks in the kernel; messages
// come a few times per frame, so most waits end in the kernel anyway.
thread_local SpinBudget take_budget{10000, 64};

// The queue's semaphore does not spin by itself: take_message spins once per
// wait, then blocks until a message (or the exit notice) arrives.
struct ExternalQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static const int MAX_SEMA_SPINS = 0;
};
// Never destroyed: quit wakes the waiters through it, and quit may run from
// a static destructor during process exit, after this file's statics are gone.
auto& external_queue = *new moodycamel::BlockingConcurrentQueue<QueuedMessage, ExternalQueueTraits>();
std::atomic<uint32_t> retry_mask{0};

// Messages taken from the host queue whose guest queue was full and whose
// kind is retried, oldest first. They are offered again at every delivery
// point, ahead of newer messages for the same queue, so that one producer's
// messages keep their order. Only the running guest thread delivers, so like
// the guest queues themselves this list needs no lock.
std::deque<QueuedMessage> held_messages;

bool has_held_for(uint32_t queue) {
    return std::any_of(held_messages.begin(), held_messages.end(),
                       [queue](const QueuedMessage& held) { return held.queue == queue; });
}

// Offers one message from the host queue: delivered, held for a later
// delivery point, or dropped when its kind is not retried.
void offer(uint8_t* rdram, const QueuedMessage& message) {
    if (!has_held_for(message.queue) &&
        try_deliver_message(rdram, message.queue, message.message, message.jam)) {
        return;
    }
    if (message.retry_when_full) {
        held_messages.push_back(message);
    }
}

// Offers the held messages again, oldest first; a queue that refuses one
// keeps the rest of its messages held. True when any was delivered.
bool deliver_held(uint8_t* rdram) {
    if (held_messages.empty()) {
        return false;
    }
    bool delivered = false;
    std::vector<uint32_t> full_queues;
    for (auto it = held_messages.begin(); it != held_messages.end();) {
        if (std::find(full_queues.begin(), full_queues.end(), it->queue) != full_queues.end()) {
            ++it;
        } else if (try_deliver_message(rdram, it->queue, it->message, it->jam)) {
            it = held_messages.erase(it);
            delivered = true;
        } else {
            full_queues.push_back(it->queue);
            ++it;
        }
    }
    return delivered;
}

void throw_if_exited() {
    if (vrt::runtime_exited.load()) {
        throw thread_terminated();
    }
}

// The exit notice is put back for any other waiting thread while the
// runtime has exited, and counts as nothing taken (the taker then finds the
// exit flag set); one left over from an earlier run of the runtime is dropped.
bool is_exit_notice(const QueuedMessage& message) {
    if (!message.exit_notice) {
        return false;
    }
    if (vrt::runtime_exited.load()) {
        external_queue.enqueue(message);
    }
    return true;
}

bool try_take(QueuedMessage& message) {
    while (external_queue.try_dequeue(message)) {
        if (!is_exit_notice(message)) {
            return true;
        }
        if (vrt::runtime_exited.load()) {
            return false;
        }
    }
    return false;
}

// Takes one message, spinning first, then blocking at most timeout_us
// (negative: until a message or the exit notice arrives).
bool take_message(QueuedMessage& message, int64_t timeout_us) {
    for (int attempt = 0; attempt < take_budget.spins(); ++attempt) {
        if (try_take(message)) {
            take_budget.record(true);
            return true;
        }
        if (vrt::runtime_exited.load()) {
            return false;
        }
    }
    take_budget.record(false);
    while (external_queue.wait_dequeue_timed(message, timeout_us)) {
        if (!is_exit_notice(message)) {
            return true;
        }
        if (vrt::runtime_exited.load()) {
            return false;
        }
    }
    return false;
}

}  // namespace

void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, ExternalMessageKind kind) {
    const auto bit = static_cast<uint32_t>(kind);
    const bool retry = bit < 32 && ((retry_mask.load(std::memory_order_relaxed) >> bit) & 1u) != 0;
    enqueue_external_message(queue, message, jam, retry);
}

void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, bool retry_when_full) {
    external_queue.enqueue(QueuedMessage{queue, message, jam, retry_when_full});
}

void wake_message_waiters_for_exit() {
    QueuedMessage notice{};
    notice.exit_notice = true;
    external_queue.enqueue(notice);
}

namespace {
const bool message_waiters_woken_on_exit = vrt::register_exit_waker(&wake_message_waiters_for_exit);
}  // namespace

void set_external_message_retry(const bool flags[external_message_kind_count]) {
    uint32_t mask = 0;
    for (int kind = 0; kind < external_message_kind_count; ++kind) {
        if (flags[kind]) {
            mask |= 1u << kind;
        }
    }
    retry_mask.store(mask);
}

void deliver_external_messages(uint8_t* rdram) {
    deliver_held(rdram);
    QueuedMessage message;
    while (try_take(message)) {
        offer(rdram, message);
    }
}

void wait_for_external_message(uint8_t* rdram, uint32_t timeout_ms) {
    throw_if_exited();
    if (deliver_held(rdram)) {
        return;
    }
    QueuedMessage message;
    const bool taken =
        timeout_ms == 0 ? try_take(message) : take_message(message, static_cast<int64_t>(timeout_ms) * 1000);
    if (taken) {
        offer(rdram, message);
    }
}

void wait_for_external_message_timed(uint8_t* rdram) {
    throw_if_exited();
    // A held message still refused by its full queue waits for the next
    // message instead of being retried in a busy loop: nothing can empty the
    // guest queue while this thread runs.
    if (deliver_held(rdram)) {
        return;
    }
    // The exit notice ends the wait, so it needs no timeout.
    QueuedMessage message;
    const bool taken = take_message(message, -1);
    throw_if_exited();
    if (taken) {
        offer(rdram, message);
    }
}

void run_idle_loop(uint8_t* rdram) {
    for (;;) {
        wait_and_reschedule(rdram);
    }
}

void wait_and_reschedule(uint8_t* rdram) {
    wait_for_external_message_timed(rdram);
    reschedule(rdram);
}

void poll_and_reschedule(uint8_t* rdram) {
    wait_for_external_message(rdram, 1);
    reschedule(rdram);
}

}  // namespace guestos
