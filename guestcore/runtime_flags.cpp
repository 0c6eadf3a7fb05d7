/*
 * Holds the process-wide start and exit state and wakes the threads blocked on it. quit sets
 * runtime_exited before it runs the registered wakers, so a woken thread that checks the flag
 * finds it set; only then does it touch game_state.
 */
#include "guestcore/runtime_flags.h"

#include <mutex>
#include <vector>

namespace vrt {

namespace {
struct ExitWakers {
    std::mutex mutex;
    std::vector<ExitWaker> wakers;
};
// Built on first use: registrations come from other units' static initialisation.
ExitWakers& exit_wakers() {
    static ExitWakers instance;
    return instance;
}
}  // namespace

std::atomic<bool> runtime_exited{false};
std::atomic<uint32_t> game_state{game_state_waiting};
std::counting_semaphore<> renderer_release{0};
std::mutex runtime_mutex;

bool is_game_started() { return game_state.load() != game_state_waiting; }

bool register_exit_waker(ExitWaker waker) {
    ExitWakers& all = exit_wakers();
    std::lock_guard lock(all.mutex);
    all.wakers.push_back(waker);
    return true;
}

void wake_exit_waiters() {
    runtime_exited.notify_all();
    ExitWakers& all = exit_wakers();
    std::lock_guard lock(all.mutex);
    // Wakers run with the list's mutex held, so one that called register_exit_waker would
    // deadlock.
    for (const ExitWaker waker : all.wakers) {
        waker();
    }
}

void quit() {
    runtime_exited.store(true);
    wake_exit_waiters();
    uint32_t waiting = game_state_waiting;
    // Succeeds only from the waiting state; a started game keeps its value.
    game_state.compare_exchange_strong(waiting, game_state_quit_before_start);
    game_state.notify_all();
    std::lock_guard lock(runtime_mutex);
}

}  // namespace vrt
