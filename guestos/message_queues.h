// Console-style message queues: fixed-capacity rings of 32-bit messages in
// guest memory, each with a list of threads waiting to receive and one of
// threads waiting to send. Only the running guest thread touches them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace guestos {

// The 24-byte queue record as the game allocated it (native words).
struct GuestMessageQueue {
    uint32_t receive_waiters;  // head word of the threads blocked in receive
    uint32_t send_waiters;     // head word of the threads blocked in send or jam
    int32_t valid_count;
    int32_t first;             // ring index of the oldest message
    int32_t capacity;
    uint32_t messages;         // guest address of `capacity` words
};
static_assert(sizeof(GuestMessageQueue) == 24);
static_assert(offsetof(GuestMessageQueue, send_waiters) == 4);
static_assert(offsetof(GuestMessageQueue, messages) == 20);

GuestMessageQueue& message_queue_record(uint8_t* rdram, uint32_t queue);

// Services for guest threads. A call waits only when block is exactly 1.
void create_message_queue(uint8_t* rdram, uint32_t queue, uint32_t messages, int32_t capacity);
// 0 when stored, -1 when full and not waiting. Off a game thread the message
// goes through the external queue and the call returns 0 at once.
int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t block);
int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t block);
// 0 when received (stored at message_out unless it is 0), -1 when empty and
// not waiting. Game threads only.
int32_t receive_message(uint8_t* rdram, uint32_t queue, uint32_t message_out, int32_t block);

// Core operations: no delivery of external messages, no reschedule.
bool enqueue_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
bool dequeue_message(uint8_t* rdram, uint32_t queue, uint32_t message_out, bool block);
// Stores without waiting; false (nothing changed) when the queue is full.
bool try_deliver_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam);

int32_t message_count(const GuestMessageQueue* queue);
bool queue_is_empty(const GuestMessageQueue* queue);
bool queue_is_full(const GuestMessageQueue* queue);

}  // namespace guestos
