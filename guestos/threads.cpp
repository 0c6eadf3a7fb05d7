#include "guestos/threads.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "blockingconcurrentqueue.h"
#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestcore/runtime_flags.h"
#include "guestcore/thread_entry.h"
#include "guestos/errors.h"
#include "guestos/spin_budget.h"
#include "lightweightsemaphore.h"

namespace guestos {

struct GuestThreadContext {
    std::thread host_thread;
    // Signalled once for every hand-over of control to this thread, and once
    // more when the runtime exits. It does not spin by itself: wait_for_resume
    // spins once, right after handing over, then blocks until signalled.
    moodycamel::LightweightSemaphore running{0, 0};
    // Signalled once by the new host thread when it can be resumed.
    moodycamel::LightweightSemaphore initialized{0, 10000};
};

namespace {

// Attempts to take the running semaphore before blocking in the kernel: a
// switch between two busy guest threads normally completes within them.
constexpr int hand_over_spins = 10000;

// The cleaner only ever waits, so its queue never spins.
struct CleanerQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static const int MAX_SEMA_SPINS = 0;
};

thread_local uint32_t this_guest_thread = 0;
thread_local SpinBudget hand_over_budget{hand_over_spins, 64};
thread_local bool this_is_game_thread = false;
thread_local bool this_is_init_thread = false;

// What every hand-over touches, kept in one cache line so that it moves to
// the newly running thread's core once per hand-over rather than piecemeal.
struct alignas(64) HandOverState {
    // Guards the live set, the pending-cleanup counter and every step that
    // reads a record's context to signal it.
    std::mutex mutex;
    // Hand-overs that read a context under the mutex and signal it after
    // unlocking, so that the mutex is never held through a kernel wake-up
    // (the woken thread would soon block on it). The cleaner deletes a
    // context only while none is in flight.
    std::atomic<int> signals_in_flight{0};
    // Head word of the run queue; only the running guest thread changes it.
    uint32_t run_queue_head = 0;
};
HandOverState hand_over;
std::mutex& thread_mutex = hand_over.mutex;
std::condition_variable thread_cv;
std::unordered_set<GuestThreadContext*> live_contexts;
size_t pending_cleanup = 0;
moodycamel::BlockingConcurrentQueue<GuestThreadContext*, CleanerQueueTraits> cleaner_queue;
std::thread cleaner_thread;

std::atomic<std::string (*)(const GuestThread&)> thread_name_callback{nullptr};

bool runtime_exiting() { return vrt::runtime_exited.load(); }

uint32_t read_head(uint8_t* rdram, uint32_t queue) {
    return queue == run_queue ? hand_over.run_queue_head : vrt::read_u32(rdram, queue);
}

void write_head(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == run_queue) {
        hand_over.run_queue_head = thread;
    } else {
        vrt::write_u32(rdram, queue, thread);
    }
}

void set_thread_context(GuestThread& record, GuestThreadContext* context) {
    std::memcpy(record.context_words, &context, sizeof(context));
}

uint32_t self_or(uint32_t thread) {
    const uint32_t resolved = thread != 0 ? thread : this_guest_thread;
    if (resolved == 0) {
        throw std::logic_error("No calling guest thread to act on");
    }
    return resolved;
}

// A fault that escaped the guest code: the runtime cannot go on, so the user
// sees the reason and the runtime quits instead of the process aborting.
void report_and_quit(const char* text) {
    report_runtime_error(text);
    vrt::quit();
}

void run_guest_entry(void (*body)(uint8_t*, uint32_t, uint32_t, uint32_t), uint8_t* rdram, uint32_t a, uint32_t b,
                     uint32_t c) {
    try {
        body(rdram, a, b, c);
    } catch (const thread_terminated&) {
    } catch (const std::exception& error) {
        report_and_quit(error.what());
    } catch (...) {
        report_and_quit("Unknown exception on a guest thread");
    }
}

void retire(GuestThreadContext* context) {
    std::lock_guard lock(thread_mutex);
    ++pending_cleanup;
    cleaner_queue.enqueue(context);
    live_contexts.erase(context);
    thread_cv.notify_all();
}

void guest_thread_entry(uint8_t* rdram, uint32_t thread, uint32_t entry, uint32_t arg,
                        GuestThreadContext* context) {
    this_guest_thread = thread;
    this_is_game_thread = true;
    GuestThread& record = thread_record(rdram, thread);
    set_native_thread_name(game_thread_name(record));
    context->initialized.signal();

    try {
        wait_for_resume(rdram, context);
    } catch (const thread_terminated&) {
    }

    bool still_mine;
    {
        std::lock_guard lock(thread_mutex);
        still_mine = !runtime_exiting() && thread_context(record) == context;
    }
    if (still_mine) {
        run_guest_entry(
            [](uint8_t* memory, uint32_t entry_address, uint32_t stack_pointer, uint32_t argument) {
                vrt::call_thread_entry(memory, entry_address, stack_pointer, argument);
            },
            rdram, entry, record.stack_pointer, arg);
    }

    // A destroyed thread does not hand over: its destroyer keeps running.
    // Once the runtime is exiting the record is left alone: a guest thread
    // may still be reading guest memory, and every reader of another thread's
    // context checks for the exit first.
    bool hand_over = false;
    {
        std::lock_guard lock(thread_mutex);
        if (!runtime_exiting() && thread_context(record) == context) {
            set_thread_context(record, nullptr);
            hand_over = true;
        }
    }
    if (hand_over) {
        run_guest_entry([](uint8_t* memory, uint32_t, uint32_t, uint32_t) { run_next_thread(memory); }, rdram, 0,
                        0, 0);
    }
    retire(context);
}

void thread_cleaner() {
    for (;;) {
        GuestThreadContext* context = nullptr;
        cleaner_queue.wait_dequeue(context);
        if (context == nullptr) {
            return;
        }
        try {
            if (context->host_thread.joinable()) {
                context->host_thread.join();
            }
        } catch (const std::exception& error) {
            report_runtime_error(error.what());
        }
        // Its record no longer names it, so no new hand-over can pick it up;
        // one already past the mutex finishes its signal first.
        while (hand_over.signals_in_flight.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
        delete context;
        std::lock_guard lock(thread_mutex);
        --pending_cleanup;
        thread_cv.notify_all();
    }
}

}  // namespace

GuestThread& thread_record(uint8_t* rdram, uint32_t thread) {
    return *reinterpret_cast<GuestThread*>(vrt::guest_pointer(rdram, thread));
}

GuestThreadContext* thread_context(const GuestThread& record) {
    GuestThreadContext* context;
    std::memcpy(&context, record.context_words, sizeof(context));
    return context;
}

// ---- thread queues ----

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    GuestThread& inserted = thread_record(rdram, thread);
    uint32_t previous = 0;
    uint32_t current = read_head(rdram, queue);
    while (current != 0 && thread_record(rdram, current).priority > inserted.priority) {
        previous = current;
        current = thread_record(rdram, current).next;
    }
    inserted.next = current;
    inserted.queue = queue;
    if (previous == 0) {
        write_head(rdram, queue, thread);
    } else {
        thread_record(rdram, previous).next = thread;
    }
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    const uint32_t head = read_head(rdram, queue);
    GuestThread& popped = thread_record(rdram, head);
    write_head(rdram, queue, popped.next);
    popped.queue = 0;
    return head;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    uint32_t previous = 0;
    uint32_t current = read_head(rdram, queue);
    while (current != 0) {
        const uint32_t next = thread_record(rdram, current).next;
        if (current == thread) {
            if (previous == 0) {
                write_head(rdram, queue, next);
            } else {
                thread_record(rdram, previous).next = next;
            }
            return true;
        }
        previous = current;
        current = next;
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) { return read_head(rdram, queue) == 0; }

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) { return read_head(rdram, queue); }

// ---- hand-over of control ----

namespace {
// Signals a context taken under the thread mutex (see HandOverState).
void signal_after_unlock(GuestThreadContext* context) {
    context->running.signal();
    hand_over.signals_in_flight.fetch_sub(1, std::memory_order_release);
}
}  // namespace

void resume_thread(uint8_t* rdram, uint32_t target) {
    GuestThreadContext* context;
    {
        std::lock_guard lock(thread_mutex);
        if (runtime_exiting()) {
            throw thread_terminated();
        }
        context = thread_context(thread_record(rdram, target));
        if (context == nullptr) {
            throw std::runtime_error("Cannot resume a destroyed guest thread");
        }
        hand_over.signals_in_flight.fetch_add(1, std::memory_order_relaxed);
    }
    signal_after_unlock(context);
}

void run_next_thread(uint8_t* rdram) {
    GuestThreadContext* context;
    {
        std::lock_guard lock(thread_mutex);
        if (runtime_exiting()) {
            throw thread_terminated();
        }
        if (thread_queue_empty(rdram, run_queue)) {
            throw std::runtime_error("No threads left to run!\n");
        }
        context = thread_context(thread_record(rdram, thread_queue_pop(rdram, run_queue)));
        if (context == nullptr) {
            throw std::runtime_error("Queued guest thread has no live context");
        }
        hand_over.signals_in_flight.fetch_add(1, std::memory_order_relaxed);
    }
    signal_after_unlock(context);
}

void wait_for_resume(uint8_t* rdram, GuestThreadContext* context) {
    bool resumed = false;
    for (int spin = 0; spin < hand_over_budget.spins() && !resumed; ++spin) {
        resumed = context->running.tryWait();
    }
    hand_over_budget.record(resumed);
    // The exit signals every live context (wake_threads_for_exit), so a parked
    // thread needs no timeout to notice it.
    if (!resumed) {
        context->running.wait();
    }
    if (runtime_exiting()) {
        throw thread_terminated();
    }
    // Destroyed while parked: end this thread without running guest code.
    if (thread_context(thread_record(rdram, this_guest_thread)) != context) {
        throw thread_terminated();
    }
}

namespace {
GuestThreadContext* own_context(uint8_t* rdram) {
    if (this_guest_thread == 0) {
        throw std::logic_error("Only a guest thread can wait to be resumed");
    }
    return thread_context(thread_record(rdram, this_guest_thread));
}
}  // namespace

void switch_to_thread(uint8_t* rdram, uint32_t target) {
    GuestThreadContext* own = own_context(rdram);
    resume_thread(rdram, target);
    wait_for_resume(rdram, own);
}

void yield_to_thread(uint8_t* rdram, uint32_t target) {
    schedule_thread(rdram, self_or(0));
    switch_to_thread(rdram, target);
}

void run_next_and_wait(uint8_t* rdram) {
    GuestThreadContext* own = own_context(rdram);
    run_next_thread(rdram);
    wait_for_resume(rdram, own);
}

void schedule_thread(uint8_t* rdram, uint32_t thread) {
    thread_queue_insert(rdram, run_queue, thread);
    thread_record(rdram, thread).state = 1;
}

void reschedule(uint8_t* rdram) {
    vorn_pause_gate();
    const uint32_t self = this_guest_thread;
    // The boot code runs on the game-start thread, which has no record to queue.
    if (self == 0 || thread_queue_empty(rdram, run_queue)) {
        return;
    }
    const uint32_t head = thread_queue_peek(rdram, run_queue);
    if (thread_record(rdram, head).priority <= thread_record(rdram, self).priority) {
        return;
    }
    thread_queue_pop(rdram, run_queue);
    schedule_thread(rdram, self);
    switch_to_thread(rdram, head);
}

// ---- services for the game ----

void create_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg, uint32_t stack_top,
                   int32_t priority) {
    GuestThread& record = thread_record(rdram, thread);
    record.priority = priority;
    record.state = 0;
    record.id = id;
    record.next = 0;
    record.queue = 0;
    record.stack_pointer = stack_top - 16;

    auto* context = new GuestThreadContext();
    set_thread_context(record, context);
    {
        // The host thread object is assigned under the mutex, before the new
        // thread could retire and hand its context to the cleaner.
        std::lock_guard lock(thread_mutex);
        live_contexts.insert(context);
        // Created after the exit signalled the live set: it must not park.
        if (runtime_exiting()) {
            context->running.signal();
        }
        try {
            context->host_thread = std::thread(guest_thread_entry, rdram, thread, entry, arg, context);
        } catch (...) {
            live_contexts.erase(context);
            set_thread_context(record, nullptr);
            delete context;
            throw;
        }
    }
    context->initialized.wait();
}

namespace {
// Only a created or a stopped thread can be made ready. A ready or waiting
// thread is already linked into a queue and the running thread is the caller:
// linking either again would turn its queue into a cycle. An ended or
// destroyed thread has no host thread left to run.
bool can_start(uint8_t* rdram, uint32_t thread) {
    const GuestThread& record = thread_record(rdram, thread);
    if (thread_context(record) == nullptr) {
        return false;
    }
    return record.state == 0 || (record.queue == 0 && thread != this_guest_thread);
}
}  // namespace

void start_thread(uint8_t* rdram, uint32_t thread) {
    if (!can_start(rdram, thread)) {
        return;
    }
    if (this_guest_thread != 0) {
        schedule_thread(rdram, thread);
        reschedule(rdram);
        return;
    }
    // The boot code starts the first guest thread and is abandoned.
    thread_record(rdram, thread).state = 1;
    resume_thread(rdram, thread);
    throw thread_terminated();
}

void stop_thread(uint8_t* rdram, uint32_t thread) {
    if (thread != 0 && thread != this_guest_thread) {
        throw std::logic_error("A guest thread can only stop itself");
    }
    run_next_and_wait(rdram);
}

void destroy_thread(uint8_t* rdram, uint32_t thread) {
    if (thread == 0 || thread == this_guest_thread) {
        throw thread_terminated();
    }
    std::lock_guard lock(thread_mutex);
    if (runtime_exiting()) {
        throw thread_terminated();
    }
    GuestThread& record = thread_record(rdram, thread);
    if (record.state == 1 && record.queue != 0) {
        thread_queue_remove(rdram, record.queue, thread);
    }
    if (GuestThreadContext* context = thread_context(record)) {
        set_thread_context(record, nullptr);
        context->running.signal();
    }
}

void set_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority) {
    const uint32_t target = self_or(thread);
    GuestThread& record = thread_record(rdram, target);
    if (record.priority == priority) {
        return;
    }
    record.priority = priority;
    if (target != this_guest_thread && record.state == 1 && record.queue != 0) {
        const uint32_t queue = record.queue;
        thread_queue_remove(rdram, queue, target);
        thread_queue_insert(rdram, queue, target);
    }
    reschedule(rdram);
}

int32_t get_thread_priority(uint8_t* rdram, uint32_t thread) { return thread_record(rdram, self_or(thread)).priority; }

int32_t get_thread_id(uint8_t* rdram, uint32_t thread) { return thread_record(rdram, self_or(thread)).id; }

// ---- per host thread ----

uint32_t current_thread() { return this_guest_thread; }
bool is_game_thread() { return this_is_game_thread; }
bool is_init_thread() { return this_is_init_thread; }

void mark_init_thread() {
    this_is_game_thread = true;
    this_is_init_thread = true;
}

// ---- host threads ----

void set_thread_callbacks(const ThreadCallbacks& callbacks) { thread_name_callback.store(callbacks.game_thread_name); }

void set_native_thread_name(const std::string& name) {
    // The platform refuses names longer than 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void set_native_thread_priority(uint32_t level) {
    if (level > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
}

std::string game_thread_name(const GuestThread& thread) {
    if (auto* callback = thread_name_callback.load()) {
        return callback(thread);
    }
    return "Game Thread " + std::to_string(thread.id);
}

void wake_threads_for_exit() {
    std::lock_guard lock(thread_mutex);
    for (GuestThreadContext* context : live_contexts) {
        context->running.signal();
    }
}

namespace {
const bool threads_woken_on_exit = vrt::register_exit_waker(&wake_threads_for_exit);
}  // namespace

void start_thread_cleaner() {
    VORN_CHECK(!cleaner_thread.joinable());
    cleaner_thread = std::thread(thread_cleaner);
}

void join_thread_cleaner() {
    {
        std::unique_lock lock(thread_mutex);
        thread_cv.wait(lock, [] { return live_contexts.empty() && pending_cleanup == 0; });
    }
    if (cleaner_thread.joinable()) {
        cleaner_queue.enqueue(nullptr);
        cleaner_thread.join();
    }
}

}  // namespace guestos
