// Guest timers: records in guest memory that post a message to a guest queue
// when they expire, once or periodically. One host thread, "Timer Thread",
// owns the active timers and sleeps until the earliest is due; guest threads
// reach it through a lock-free queue of actions.
//
// The thread orders its timers by host copies of each record's deadline, taken
// when the timer is armed: the game may rewrite or reuse a record while the
// timer is queued without disturbing the order. The deadline the thread
// computes on re-arming is written back to the record for the game to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

namespace guestos {

// The guest record; the runtime uses bytes 8 to 31. The 64-bit fields are
// native 64-bit values (guest code reading them sees their halves swapped).
struct GuestTimer {
    uint32_t game_words[2];
    uint64_t interval;  // counts; 0 = one-shot
    uint64_t deadline;  // counts since the start time
    uint32_t queue;     // guest message queue
    uint32_t message;
};
static_assert(sizeof(GuestTimer) == 32);
inline constexpr uint32_t timer_interval_offset = 8;
inline constexpr uint32_t timer_deadline_offset = 16;
inline constexpr uint32_t timer_queue_offset = 24;
inline constexpr uint32_t timer_message_offset = 28;

// What the timer thread knows of an armed timer (host memory).
struct ArmedTimer {
    uint64_t interval = 0;
    uint64_t deadline = 0;
    uint32_t queue = 0;
    uint32_t message = 0;
};

struct AddTimerAction {
    uint32_t timer;
    ArmedTimer armed;
};
struct RemoveTimerAction {
    uint32_t timer;
};
struct StopTimerAction {};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction, StopTimerAction>;

// Orders by deadline, then by address: equal deadlines fire in address order.
struct TimerCompare {
    bool operator()(const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) const {
        return a < b;
    }
};

// The timer thread's set of active timers, keyed on host values only. An
// address is in it at most once; arming an active address replaces it.
class ActiveTimers {
public:
    void arm(uint32_t timer, const ArmedTimer& armed);
    void disarm(uint32_t timer);
    void clear();
    bool empty() const { return by_address_.empty(); }
    size_t size() const { return by_address_.size(); }
    // The earliest timer (address and what it holds). Not empty.
    std::pair<uint32_t, ArmedTimer> earliest() const;

private:
    std::set<std::pair<uint64_t, uint32_t>, TimerCompare> order_;
    std::unordered_map<uint32_t, ArmedTimer> by_address_;
};

// Starts the timer thread; throws std::logic_error "Timer thread already running"
// when one runs.
void init_timers(uint8_t* rdram);
// Stops and joins the timer thread when it runs.
void stop_timers();

// Arms a timer: due countdown counts from now (interval counts when the
// countdown is 0), then every interval counts when interval is not 0. Returns 0.
int set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
              uint32_t message);
// Disarms a timer (nothing when it is not active). Returns 0.
int stop_timer(uint32_t timer);

}  // namespace guestos
