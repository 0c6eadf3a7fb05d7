// The 14-word VI register image the renderer reads at every screen update.
#pragma once

#include <cstdint>

namespace guestos {

struct ViRegisters {
    uint32_t control;
    uint32_t origin;
    uint32_t width;
    uint32_t v_intr;
    uint32_t v_current;  // always 0
    uint32_t burst;
    uint32_t v_sync;
    uint32_t h_sync;
    uint32_t leap;
    uint32_t h_start;
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t x_scale;
    uint32_t y_scale;
};
static_assert(sizeof(ViRegisters) == 56);

// The published image (all zero before the first screen update). Written and
// read on the graphics thread.
const ViRegisters* get_vi_registers();

}  // namespace guestos
