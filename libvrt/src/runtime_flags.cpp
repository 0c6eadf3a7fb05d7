/*
 * Defines the flags and the semaphore shared by the runtime's threads.
 */
#include "libvrt/src/runtime_flags.h"

namespace vrt {

std::atomic<bool> runtime_exited{false};
std::atomic<uint32_t> game_state{game_state_waiting};
std::counting_semaphore<> renderer_release{0};

// A quit before the start also returns true.
bool is_game_started() { return game_state.load() != game_state_waiting; }

}  // namespace vrt
