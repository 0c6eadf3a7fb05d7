/*
 * Runs guest timers on one host thread. Guest calls write the record and queue an action; the
 * thread applies queued actions to its ActiveTimers, picks the earliest deadline and sleeps on
 * that same queue, so a new action cuts the sleep short. A due timer posts its message and is then
 * dropped or re-armed. The active set has no lock because the timer thread alone uses it.
 */
#include "guestos/timers.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "blockingconcurrentqueue.h"
#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestos/clock.h"
#include "guestos/events.h"
#include "guestos/external_messages.h"
#include "guestos/threads.h"

namespace guestos {

// The old entry goes first because order_ is keyed by deadline: re-arming from 1000 to 1500 would
// otherwise leave (1000, timer) in the set, and emplace would keep the old values in by_address_.
void ActiveTimers::arm(uint32_t timer, const ArmedTimer& armed) {
    disarm(timer);
    by_address_.emplace(timer, armed);
    order_.emplace(armed.deadline, timer);
}

void ActiveTimers::disarm(uint32_t timer) {
    const auto found = by_address_.find(timer);
    if (found == by_address_.end()) {
        return;
    }
    order_.erase({found->second.deadline, timer});
    by_address_.erase(found);
}

void ActiveTimers::clear() {
    order_.clear();
    by_address_.clear();
}

std::pair<uint32_t, ArmedTimer> ActiveTimers::earliest() const {
    const uint32_t timer = order_.begin()->second;
    return {timer, by_address_.at(timer)};
}

namespace {

moodycamel::BlockingConcurrentQueue<TimerAction> timer_queue;
std::thread timer_thread_handle;
std::atomic<bool> timer_stop_requested{false};

// The deadline field of a guest record is written by the guest thread that
// arms the timer and, on re-arming, by the timer thread: one atomic store
// when the field is aligned.
void store_deadline(uint8_t* field, uint64_t deadline) {
    if (reinterpret_cast<uintptr_t>(field) % alignof(uint64_t) == 0) {
        std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(field)).store(deadline, std::memory_order_relaxed);
    } else {
        std::memcpy(field, &deadline, sizeof(deadline));
    }
}

class TimerThread {
public:
    explicit TimerThread(uint8_t* rdram) : rdram_(rdram) {}

    void run() {
        while (true) {
            if (timer_stop_requested.load()) {
                break;
            }
            vorn_pause_gate();
            if (!take_queued_actions() || !wait_while_empty() || timer_stop_requested.load()) {
                break;
            }
            const auto [timer, armed] = active_.earliest();
            const int64_t remaining = counts_to_time_point(armed.deadline) - vorn_guest_clock();
            if (remaining >= 0) {
                TimerAction action;
                // Whole milliseconds, given in microseconds: 2,700,000 ns left gives 2000. Under a
                // millisecond the wait is 0, so the loop polls until the deadline passes.
                const int64_t wait_us = remaining > 999 ? remaining / 1000000 * 1000 : 0;
                if (timer_queue.wait_dequeue_timed(action, wait_us)) {
                    if (!handle(action)) {
                        break;
                    }
                    // The action may have removed this timer or armed an earlier one, so the
                    // choice starts over.
                    continue;
                }
            }
            vorn_pause_gate();
            if (timer_stop_requested.load()) {
                break;
            }
            fire_if_due(timer, armed);
        }
        active_.clear();
    }

private:
    // False when the thread is to end.
    bool handle(const TimerAction& action) {
        if (const auto* add = std::get_if<AddTimerAction>(&action)) {
            active_.arm(add->timer, add->armed);
        } else if (const auto* remove = std::get_if<RemoveTimerAction>(&action)) {
            active_.disarm(remove->timer);
        } else {
            return false;
        }
        return true;
    }

    bool take_queued_actions() {
        TimerAction action;
        while (timer_queue.try_dequeue(action)) {
            if (!handle(action)) {
                return false;
            }
        }
        return true;
    }

    // Blocks without a timeout, so only an action ends the wait; the stop flag alone would not
    // wake the thread.
    bool wait_while_empty() {
        while (active_.empty()) {
            TimerAction action;
            timer_queue.wait_dequeue(action);
            if (!handle(action)) {
                return false;
            }
        }
        return true;
    }

    // Checks the clock again, since the wait is rounded down and can end early. With deadline 1000
    // and interval 500, a firing at 1020 sets the next deadline to 1520.
    void fire_if_due(uint32_t timer, ArmedTimer armed) {
        if (now_counts() < armed.deadline) {
            return;
        }
        enqueue_external_message(armed.queue, armed.message, false, ExternalMessageKind::timer);
        if (armed.interval == 0) {
            active_.disarm(timer);
            return;
        }
        // Re-armed from the moment of firing: a late firing pushes later ones back.
        armed.deadline = now_counts() + armed.interval;
        active_.arm(timer, armed);
        store_deadline(vrt::guest_pointer(rdram_, timer + timer_deadline_offset), armed.deadline);
    }

    uint8_t* rdram_;
    ActiveTimers active_;
};

void timer_thread(uint8_t* rdram) {
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(3);
    run_guarded([rdram] { TimerThread(rdram).run(); });
}

}  // namespace

void init_timers(uint8_t* rdram) {
    if (timer_thread_handle.joinable()) {
        throw std::logic_error("Timer thread already running");
    }
    // Cleared before the thread starts, as a flag left set by stop_timers would end it at once.
    timer_stop_requested.store(false);
    timer_thread_handle = std::thread(timer_thread, rdram);
}

void stop_timers() {
    if (!timer_thread_handle.joinable()) {
        return;
    }
    timer_stop_requested.store(true);
    // The flag ends a thread that is busy firing; the action wakes one blocked on the queue.
    timer_queue.enqueue(StopTimerAction{});
    timer_thread_handle.join();
    // Whatever is left (the stop action itself when the flag ended the thread
    // first) belongs to the stopped thread.
    TimerAction leftover;
    // A stop action left here would end the next thread that init_timers starts.
    while (timer_queue.try_dequeue(leftover)) {
    }
}

int set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
              uint32_t message) {
    const uint64_t now = now_counts();
    // With now at 10000, countdown 0 and interval 500, the deadline is 10500. If both are 0 the
    // timer is due at once and fires once.
    ArmedTimer armed{interval, now + (countdown == 0 ? interval : countdown), queue, message};
    uint8_t* record = vrt::guest_pointer(rdram, timer);
    std::memcpy(record + timer_interval_offset, &armed.interval, 8);
    store_deadline(record + timer_deadline_offset, armed.deadline);
    std::memcpy(record + timer_queue_offset, &armed.queue, 4);
    std::memcpy(record + timer_message_offset, &armed.message, 4);
    // Queued last: from here on the timer thread may write a re-arm deadline into the record,
    // which the stores above would overwrite.
    timer_queue.enqueue(AddTimerAction{timer, armed});
    return 0;
}

int stop_timer(uint32_t timer) {
    timer_queue.enqueue(RemoveTimerAction{timer});
    return 0;
}

}  // namespace guestos
