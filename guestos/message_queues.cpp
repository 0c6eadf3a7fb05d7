/*
 * Moves 32-bit messages in and out of guest rings and parks the calling guest thread when a ring
 * is full or empty. On a game thread, the send, jam and receive services first deliver waiting
 * host messages, then run the core operation, then reschedule. Stores go through store_message,
 * which wakes one receiver, while dequeue_message frees a slot and wakes one sender. Sends from
 * other threads leave the ring alone and go to the external queue.
 */
#include "guestos/message_queues.h"

#include <stdexcept>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "guestos/external_messages.h"
#include "guestos/threads.h"

namespace guestos {

namespace {

// Queue ids of the two waiter lists: the guest addresses of their head words.
uint32_t receive_waiters_id(uint32_t queue) { return queue + offsetof(GuestMessageQueue, receive_waiters); }
// The field lies at offset 4, so a queue at 0x80001000 has its send list at 0x80001004.
uint32_t send_waiters_id(uint32_t queue) { return queue + offsetof(GuestMessageQueue, send_waiters); }

// Ring index arithmetic as signed 32-bit remainders (computed wide so that a
// damaged record cannot overflow).
int32_t ring_index(int64_t value, int32_t capacity) {
    // A zero capacity would make the remainder undefined. With a non-negative value the result
    // stays within 0 to capacity - 1.
    VORN_CHECK(capacity > 0);
    return static_cast<int32_t>(value % capacity);
}

uint32_t slot_address(const GuestMessageQueue& record, int32_t slot) {
    return record.messages + 4u * static_cast<uint32_t>(slot);
}

// Takes at most one waiter, matching the single message or slot that just became available.
void wake_head(uint8_t* rdram, uint32_t waiters) {
    if (!thread_queue_empty(rdram, waiters)) {
        schedule_thread(rdram, thread_queue_pop(rdram, waiters));
    }
}

// Parks the calling guest thread in a waiter list until it is woken.
void wait_in(uint8_t* rdram, uint32_t waiters) {
    // Checked before linking, so that a refused wait leaves the list intact.
    const uint32_t self = current_thread();
    if (self == 0) {
        throw std::logic_error("A blocking message queue call needs a calling guest thread");
    }
    // Linked before another thread runs, because wake_head finds a sleeper only through this list.
    thread_queue_insert(rdram, waiters, self);
    run_next_and_wait(rdram);
}

// The caller must have checked for room: in a full ring the computed slot would be that of the
// oldest message.
void store_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam) {
    GuestMessageQueue& record = message_queue_record(rdram, queue);
    int32_t slot;
    if (jam) {
        // Adding the capacity first keeps the dividend from going negative: with capacity 4 and
        // first 0, (4 + 0 - 1) % 4 = 3, so the jammed message in slot 3 becomes the oldest.
        record.first = ring_index(static_cast<int64_t>(record.capacity) + record.first - 1, record.capacity);
        slot = record.first;
    } else {
        // The free slot follows the valid ones: capacity 4, first 3 and two messages give (3 + 2)
        // % 4 = 1.
        slot = ring_index(static_cast<int64_t>(record.first) + record.valid_count, record.capacity);
    }
    vrt::write_u32(rdram, slot_address(record, slot), message);
    record.valid_count += 1;
    wake_head(rdram, receive_waiters_id(queue));
}

}  // namespace

// The reference aliases guest memory, so after a wait the same record shows what other threads
// changed.
GuestMessageQueue& message_queue_record(uint8_t* rdram, uint32_t queue) {
    return *reinterpret_cast<GuestMessageQueue*>(vrt::guest_pointer(rdram, queue));
}

void create_message_queue(uint8_t* rdram, uint32_t queue, uint32_t messages, int32_t capacity) {
    GuestMessageQueue& record = message_queue_record(rdram, queue);
    record.receive_waiters = 0;
    record.send_waiters = 0;
    // Old words in the ring need no clearing, since a zero count puts them out of reach.
    record.valid_count = 0;
    record.first = 0;
    record.capacity = capacity;
    record.messages = messages;
}

bool enqueue_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    GuestMessageQueue& record = message_queue_record(rdram, queue);
    if (block) {
        // Checked again after each wake-up, since another thread may have taken the free slot
        // before this one runs.
        while (queue_is_full(&record)) {
            wait_in(rdram, send_waiters_id(queue));
        }
    } else if (queue_is_full(&record)) {
        return false;
    }
    store_message(rdram, queue, message, jam);
    return true;
}

bool dequeue_message(uint8_t* rdram, uint32_t queue, uint32_t message_out, bool block) {
    GuestMessageQueue& record = message_queue_record(rdram, queue);
    if (block) {
        while (record.valid_count == 0) {
            wait_in(rdram, receive_waiters_id(queue));
        }
    } else if (record.valid_count == 0) {
        return false;
    }
    // With a zero output address the message is still removed, only not stored.
    if (message_out != 0) {
        vrt::write_u32(rdram, message_out, vrt::read_u32(rdram, slot_address(record, record.first)));
    }
    record.valid_count -= 1;
    record.first = ring_index(static_cast<int64_t>(record.first) + 1, record.capacity);
    wake_head(rdram, send_waiters_id(queue));
    return true;
}

bool try_deliver_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam) {
    if (queue_is_full(&message_queue_record(rdram, queue))) {
        return false;
    }
    store_message(rdram, queue, message, jam);
    return true;
}

namespace {
int32_t post_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t block, bool jam) {
    if (!is_game_thread()) {
        // The false means no retry: if the target ring is full at delivery, this message is
        // dropped.
        enqueue_external_message(queue, message, jam, false);
        return 0;
    }
    // Host messages already queued get their slots before this one.
    deliver_external_messages(rdram);
    const bool stored = enqueue_message(rdram, queue, message, jam, block == 1);
    reschedule(rdram);
    return stored ? 0 : -1;
}
}  // namespace

int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t block) {
    return post_message(rdram, queue, message, block, false);
}

int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t block) {
    return post_message(rdram, queue, message, block, true);
}

int32_t receive_message(uint8_t* rdram, uint32_t queue, uint32_t message_out, int32_t block) {
    if (!is_game_thread()) {
        VORN_FATAL("RecvMesg not allowed outside of game threads.");
    }
    deliver_external_messages(rdram);
    const bool received = dequeue_message(rdram, queue, message_out, block == 1);
    reschedule(rdram);
    return received ? 0 : -1;
}

int32_t message_count(const GuestMessageQueue* queue) { return queue->valid_count; }
bool queue_is_empty(const GuestMessageQueue* queue) { return queue->valid_count == 0; }
// A zero capacity counts as full, so non-blocking stores are refused before ring_index could fail
// on it.
bool queue_is_full(const GuestMessageQueue* queue) { return queue->valid_count >= queue->capacity; }

}  // namespace guestos
