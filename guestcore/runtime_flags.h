// Process-wide flags through which the runtime's threads learn that the game
// has started and that the runtime is ending, and quit, which ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore>

namespace vrt {

// Set once by quit and never cleared.
extern std::atomic<bool> runtime_exited;

// A thread that waits for something besides the exit (a hand-over, a
// message, a tick, a save write) is woken by quit instead of looking at the
// flag periodically: each kind of waiter registers a function that wakes all
// of its waiters, and quit calls every one after setting the flag. Registered
// during static initialisation by the unit that owns the wait, so only the
// waits a program links are woken.
using ExitWaker = void (*)();
bool register_exit_waker(ExitWaker waker);
void wake_exit_waiters();

enum GameState : uint32_t {
    game_state_waiting = 0,
    game_state_started = 1,
    game_state_quit_before_start = 2,
};
// Changes are followed by notify_all; the game-start thread waits on it.
extern std::atomic<uint32_t> game_state;

// Posted once by the runtime after all guest threads are gone; the graphics
// thread waits for it before shutting the renderer down.
extern std::counting_semaphore<> renderer_release;

bool is_game_started();

// Held while the game starts, and by the registry around the current game and
// mode; taken before the mod context's mutex. quit takes it last, so that a
// start in progress has finished when quit returns.
extern std::mutex runtime_mutex;

// Ends the runtime: sets runtime_exited, wakes every exit waiter and, when no
// game has started yet, moves game_state to game_state_quit_before_start.
void quit();

}  // namespace vrt
