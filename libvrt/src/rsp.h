// The runtime's RSP microcode runner: an emulated RSP data memory, the lookup
// tables recompiled microcode uses for its reciprocal and inverse-square-root
// instructions, and the step that hands a task to the host's microcode.
#pragma once

#include <cstdint>

#include "guestos/rsp_task.h"

namespace vrt {

enum class RspExitReason : int {
    Invalid = 0,
    Broke = 1,  // the only accepted end of a task
    ImemOverflow = 2,
    UnhandledJumpTarget = 3,
    Unsupported = 4,
};

// A recompiled microcode, called with (rdram, ucode).
using RspMicrocodeFunction = RspExitReason (*)(uint8_t* rdram, uint32_t ucode);

struct RspMicrocodeCallbacks {
    // The microcode for a task, or null when none is known.
    RspMicrocodeFunction (*get_rsp_microcode)(const guestos::OSTask* task) = nullptr;
};

inline constexpr uint32_t rsp_dmem_size = 0x1000;
inline constexpr uint32_t rsp_dmem_task_offset = 0xFC0;
inline constexpr uint32_t rsp_dmem_data_size = 0xF80;

// In the same native-word order as guest memory: byte i lives at i ^ 3.
extern uint8_t rsp_dmem[rsp_dmem_size];

// Both tables, adjacent in this order.
struct RspLookupTables {
    uint16_t inverse_sqrt[512];
    uint16_t reciprocal[512];
};
extern RspLookupTables rsp_lookup_tables;
inline constexpr uint16_t (&rsp_inverse_sqrt_table)[512] = rsp_lookup_tables.inverse_sqrt;
inline constexpr uint16_t (&rsp_reciprocal_table)[512] = rsp_lookup_tables.reciprocal;

void set_rsp_microcode_callbacks(const RspMicrocodeCallbacks& callbacks);
void init_rsp_tables();
// Loads the task and its data into data memory and runs its microcode. False
// when no microcode is known or it ended other than by a break.
bool run_rsp_task(uint8_t* rdram, const guestos::OSTask* task);

}  // namespace vrt
