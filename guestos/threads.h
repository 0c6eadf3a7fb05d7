// Guest threads on host threads. Every guest thread has its own host thread,
// but only one of them runs guest code at a time: the running thread hands
// control on explicitly (wake the next one, then park itself). Thread records
// and thread queues live in guest memory and are changed only by the running
// thread, so they need no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace guestos {

// Thrown inside a guest thread (or the game-start thread) to unwind the
// game's code without running it further.
class thread_terminated : public std::exception {};

// A thread record as the game allocated it in guest memory. The runtime
// touches only the named fields; the rest belongs to the game. Guest
// halfwords sit at offset ^ 2, so `state` (guest offset 16) is host byte 18.
struct GuestThread {
    uint32_t next;          // next thread in the same queue, 0 ends it
    int32_t priority;       // larger runs first
    uint32_t queue;         // queue id the thread is linked into, 0 when none
    uint32_t game_word_12;
    uint16_t game_half_16;
    uint16_t state;         // 1 once the thread has been put into the run queue
    int32_t id;
    uint32_t game_words_24[2];
    uint32_t context_words[2];  // native 64-bit host pointer to its GuestThreadContext
    uint32_t stack_pointer;     // stack top given at creation minus 16
};
static_assert(offsetof(GuestThread, priority) == 4);
static_assert(offsetof(GuestThread, queue) == 8);
static_assert(offsetof(GuestThread, state) == 18);
static_assert(offsetof(GuestThread, id) == 20);
static_assert(offsetof(GuestThread, context_words) == 32);
static_assert(offsetof(GuestThread, stack_pointer) == 40);

struct GuestThreadContext;

// Queue id of the run queue; any other id is the guest address of a head word.
inline constexpr uint32_t run_queue = 0xFFFFFFFF;

// The record of a guest thread address (host view).
GuestThread& thread_record(uint8_t* rdram, uint32_t thread);
GuestThreadContext* thread_context(const GuestThread& record);

// Services for the game. A thread argument of 0 means the calling guest thread.
void create_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg, uint32_t stack_top,
                   int32_t priority);
void start_thread(uint8_t* rdram, uint32_t thread);
void stop_thread(uint8_t* rdram, uint32_t thread);
void destroy_thread(uint8_t* rdram, uint32_t thread);
void set_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority);
int32_t get_thread_priority(uint8_t* rdram, uint32_t thread);
int32_t get_thread_id(uint8_t* rdram, uint32_t thread);

// Scheduling primitives.
// Switches to the head of the run queue when it has a strictly higher priority.
void reschedule(uint8_t* rdram);
// Makes a thread ready without switching.
void schedule_thread(uint8_t* rdram, uint32_t thread);
// Hands control to the head of the run queue and parks the caller.
void run_next_and_wait(uint8_t* rdram);
void switch_to_thread(uint8_t* rdram, uint32_t target);
void yield_to_thread(uint8_t* rdram, uint32_t target);
void resume_thread(uint8_t* rdram, uint32_t target);
void run_next_thread(uint8_t* rdram);
void wait_for_resume(uint8_t* rdram, GuestThreadContext* context);

// Thread queues, ordered by priority (highest first; among equals the most
// recently inserted first).
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);
bool thread_queue_empty(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);

// Per host thread.
uint32_t current_thread();
bool is_game_thread();
bool is_init_thread();
void mark_init_thread();

// Host thread support.
struct ThreadCallbacks {
    std::string (*game_thread_name)(const GuestThread& thread) = nullptr;
};
void set_thread_callbacks(const ThreadCallbacks& callbacks);
void set_native_thread_name(const std::string& name);
// Levels 0-4 are accepted and have no effect on this platform.
void set_native_thread_priority(uint32_t level);
std::string game_thread_name(const GuestThread& thread);

// Wakes every parked guest thread once so that it sees the exit flag (set
// before this call) and ends. Called by the runtime's quit.
void wake_threads_for_exit();

void start_thread_cleaner();
// Waits until every guest thread has ended and been cleaned up, then stops
// the cleaner.
void join_thread_cleaner();

}  // namespace guestos
