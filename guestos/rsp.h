// How the guest operating-system layer runs non-graphics RSP tasks: through a
// pair of callbacks that the runtime fills with its microcode runner.
#pragma once

#include <cstdint>

#include "guestos/rsp_task.h"

namespace guestos {

struct RspCallbacks {
    void (*init)() = nullptr;
    // False when the task could not be run.
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};

void set_rsp_callbacks(const RspCallbacks& callbacks);
// Calls init when set (the graphics thread, once the renderer is ready).
void rsp_init();
// Runs one task; a missing run_task ends the process.
bool rsp_run_task(uint8_t* rdram, const OSTask* task);

}  // namespace guestos
