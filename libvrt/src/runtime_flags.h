// Process-wide flags through which the runtime's threads learn that the game
// has started and that the runtime is ending.
#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore>

namespace vrt {

// Set once by quit and never cleared.
extern std::atomic<bool> runtime_exited;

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

}  // namespace vrt
