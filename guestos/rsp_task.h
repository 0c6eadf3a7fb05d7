// The 64-byte RSP task record the game submits, as it lies in guest memory:
// sixteen native 32-bit words.
#pragma once

#include <cstdint>

namespace guestos {

struct OSTask {
    uint32_t type;  // 1 = graphics
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;  // guest address of the microcode text
    uint32_t ucode_size;
    uint32_t ucode_data;  // guest address of the microcode's data
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;  // for a graphics task: the display list
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

inline constexpr uint32_t graphics_task_type = 1;

}  // namespace guestos
