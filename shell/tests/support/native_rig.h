// A Native over the process's real session, with hooks that answer fixed
// values or record the exit codes, the haptic hook and the rumble clock replaced by recorders, for the
// native interface's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "shell/native.h"
#include "shell/settings.h"

namespace vorn::shell::testing {

struct NativeRig {
    NativeRig();

    Settings settings;
    std::unique_ptr<Native> native;

    // Every pulse handed to the platform hook, and the rumble clock.
    static std::vector<std::pair<int, int>> pulses;
    static int64_t now_ns;
    // Every code handed to the exit hook.
    static std::vector<int32_t> exit_codes;

    // Makes the native interface believe a 320 x 240 game screen is shown,
    // fresh at VI field `field`, with the session running at that field.
    void show_game_screen(uint64_t field);
};

}  // namespace vorn::shell::testing
