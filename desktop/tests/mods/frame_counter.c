/* A code mod for the demo cartridge: run at the entry of every
 * gfx_build_frame call, it adds its "step" option to the first word past the
 * demo's state record, which the demo itself never writes, and it changes
 * what the frame shows: the builder draws every frame as frame
 * SHOWN_FRAME, so the background's shade, the tiles' scroll and the frame
 * number on screen stand still. The option's name is reached through a
 * pointer in the mod's data and read by a function of its own, so the mod
 * needs each kind of relocation the loader applies. */
#include "demo/rom_layout.h"
#include "demo/src/gfx.h"

#define SHOWN_FRAME 5u

unsigned int vrt_get_config_u32(const char* option);

#define CALL_COUNT (*(volatile unsigned int*)(DEMO_STATE_ADDR + 4 * DEMO_STATE_WORDS))

static const char* volatile step_option = "step";

static __attribute__((noinline)) unsigned int step(void) { return vrt_get_config_u32(step_option); }

/* An entry hook runs on the hooked function's registers: it gets the
 * builder's arguments. */
void count_frame(u32* list, FrameInput* input) {
    (void)list;
    CALL_COUNT += step();
    input->frame = SHOWN_FRAME;
}
