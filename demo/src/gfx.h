/* Textures and the display list of one frame, in the command set the host's
 * display-list interpreter accepts. */
#ifndef VORN_DEMO_GFX_H
#define VORN_DEMO_GFX_H

#include "assets.h"
#include "os.h"

typedef struct FrameInput {
    u32 framebuffer;
    u32 frame;
    s32 sprite_x;
    s32 sprite_y;
    u32 counter;
} FrameInput;

/* Expands the asset data into the textures the frames draw. */
void gfx_make_textures(const DemoAssets* assets);

/* Writes the display list of one frame into `list` (at least
 * GFX_LIST_WORDS words) and returns its size in bytes. */
#define GFX_LIST_WORDS 1024
u32 gfx_build_frame(u32* list, const FrameInput* input);

#endif
