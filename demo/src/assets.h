/* The asset segment: compact source data the game expands into textures
 * and sound after loading it by PI DMA. */
#ifndef VORN_DEMO_ASSETS_H
#define VORN_DEMO_ASSETS_H

#include "os.h"

typedef struct DemoAssets {
    u8 font[10][8];      /* digits 0-9, one byte per row, bit 7 leftmost */
    u16 sprite_rows[16]; /* 16 x 16 sprite mask, bit 15 leftmost */
    u16 palette[16];     /* RGBA16 entries of the colour-index tiles */
    s16 sine[64];        /* one period of a sine wave */
} DemoAssets;

extern const DemoAssets demo_assets;

#endif
