/*
 * Expands the loaded asset data into static textures once, then writes each frame's display list
 * as pairs of 32-bit words. gfx_make_textures must run before the first list is drawn, because
 * lists carry only the addresses of those textures. A frame is painted back to front: background,
 * logo, scrolling tile strip, sprite, then two numbers. The helpers share a List cursor that put
 * advances, and each load_texture replaces the texture at TMEM 0, so a rectangle must follow the
 * load it draws from.
 */
#include "gfx.h"

#include "rom_layout.h"

#define G_IM_FMT_RGBA 0
#define G_IM_FMT_CI 2
#define G_IM_FMT_I 4
#define G_IM_SIZ_4b 0
#define G_IM_SIZ_16b 2

#define CYCLE_ONE 0
#define CYCLE_COPY (2u << 20)
#define TLUT_RGBA16 (2u << 14)

/* Counted in 64-bit TMEM words. The largest texture, the logo, fills words 0 to 255 (8 words x 32
   rows), so no texture load overwrites the palette. */
#define PALETTE_TMEM 256
#define LOAD_TILE 7
#define DRAW_TILE 0

/* Textures, 8-byte aligned as loads require. */
static u16 logo_texture[32 * 32] __attribute__((aligned(8)));
static u16 sprite_texture[16 * 16] __attribute__((aligned(8)));
static u8 tile_texture[32 * 32 / 2] __attribute__((aligned(8)));
static u16 tile_palette[16] __attribute__((aligned(8)));
static u8 font_texture[80 * 8 / 2] __attribute__((aligned(8)));

/* Keeps the top five bits of each colour and one alpha bit: (255, 200, 40, 1) packs 31, 25, 5 and
   1 into 0xFE4B. */
static u16 rgba16(u32 r, u32 g, u32 b, u32 a) {
    return (u16)(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a ? 1 : 0));
}

void gfx_make_textures(const DemoAssets* assets) {
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            logo_texture[y * 32 + x] = rgba16(x * 8, y * 8, 255 - x * 4, 1);
        }
    }
    for (u32 y = 0; y < 16; ++y) {
        const u16 row = assets->sprite_rows[y];
        for (u32 x = 0; x < 16; ++x) {
            const u32 on = (row >> (15 - x)) & 1;
            sprite_texture[y * 16 + x] = on ? rgba16(255, 200 - y * 8, 40, 1) : 0;
        }
    }
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; x += 2) {
            /* Blocks of 4 x 4 texels share a palette index that grows along both axes: x = 8, y =
               4 gives 2 + 1 = 3, stored as the byte 0x33. */
            const u32 left = ((x >> 2) + (y >> 2)) & 15;
            const u32 right = (((x + 1) >> 2) + (y >> 2)) & 15;
            tile_texture[(y * 32 + x) / 2] = (u8)((left << 4) | right);
        }
    }
    for (u32 i = 0; i < 16; ++i) tile_palette[i] = assets->palette[i];
    for (u32 digit = 0; digit < 10; ++digit) {
        for (u32 y = 0; y < 8; ++y) {
            const u8 row = assets->font[digit][y];
            for (u32 x = 0; x < 8; x += 2) {
                const u32 left = (row >> (7 - x)) & 1 ? 15 : 0;
                const u32 right = (row >> (6 - x)) & 1 ? 15 : 0;
                /* All digits lie side by side in one 80 x 8 sheet, two texels per byte, so digit d
                   starts at texel d * 8, the offset draw_number uses. */
                font_texture[(y * 80 + digit * 8 + x) / 2] = (u8)((left << 4) | right);
            }
        }
    }
}

typedef struct List {
    u32* next;
} List;

static void put(List* list, u32 w0, u32 w1) {
    list->next[0] = w0;
    list->next[1] = w1;
    list->next += 2;
}

static void set_other_modes(List* list, u32 high, u32 low) {
    put(list, 0xE7000000u, 0);
    put(list, 0xEF000000u | (high & 0xFFFFFF), low);
}

static void set_texture_image(List* list, u32 format, u32 size, u32 width, const void* image) {
    put(list, 0xFD000000u | (format << 21) | (size << 19) | (width - 1), (u32)image);
}

static void set_tile(List* list, u32 tile, u32 format, u32 size, u32 line, u32 tmem, u32 wrap_bits) {
    put(list, 0xF5000000u | (format << 21) | (size << 19) | (line << 9) | tmem,
        (tile << 24) | (wrap_bits << 4) | (wrap_bits << 14));
}

/* Loads a width x height texture into TMEM at 0 and describes it as the
 * drawing tile; `wrap_bits` (log2 of the size) repeats it, 0 clamps. */
static void load_texture(List* list, u32 format, u32 size, u32 width, u32 height, const void* image,
                         u32 wrap_bits) {
    /* Row length in 64-bit words, rounded up: 80 texels of 4 bits are 320 bits, so 5 words. */
    const u32 line = (width * (4u << size) + 63) / 64;
    set_texture_image(list, format, size, width, image);
    set_tile(list, LOAD_TILE, format, size, line, 0, 0);
    put(list, 0xE6000000u, 0);
    put(list, 0xF4000000u, (LOAD_TILE << 24) | (((width - 1) << 2) << 12) | ((height - 1) << 2));
    put(list, 0xE8000000u, 0);
    set_tile(list, DRAW_TILE, format, size, line, 0, wrap_bits);
    put(list, 0xF2000000u, (DRAW_TILE << 24) | (((width - 1) << 2) << 12) | ((height - 1) << 2));
}

/* A copy-mode rectangle of width x height pixels at (x, y) showing the
 * texture from texel (s, t). */
static void copy_rectangle(List* list, s32 x, s32 y, u32 width, u32 height, u32 s, u32 t) {
    /* Copy mode includes the lower right edge, hence the - 1: x = 16 and width 32 end at pixel 47.
       Positions must not be negative, which the clamping in game.c ensures for the sprite. */
    const u32 lrx = ((u32)(x + (s32)width - 1) << 2) | 3;
    const u32 lry = ((u32)(y + (s32)height - 1) << 2) | 3;
    put(list, 0xE4000000u | (lrx << 12) | lry, (DRAW_TILE << 24) | ((u32)x << 14) | ((u32)y << 2));
    put(list, 0xE1000000u, ((s << 5) << 16) | (t << 5));
    put(list, 0xF1000000u, (0x1000u << 16) | 0x400u);
}

static void fill_screen(List* list, u32 colour) {
    set_other_modes(list, CYCLE_ONE, 0);
    put(list, 0xFCFFFFFFu, 0xFFFDF6FBu);
    put(list, 0xFA000000u, colour);
    /* Unlike in copy mode, the lower right edge is exclusive here, so the full width and height
       are passed. */
    put(list, 0xE4000000u | ((DEMO_SCREEN_WIDTH << 2) << 12) | (DEMO_SCREEN_HEIGHT << 2), DRAW_TILE << 24);
    put(list, 0xE1000000u, 0);
    put(list, 0xF1000000u, (0x400u << 16) | 0x400u);
}

static void draw_number(List* list, u32 value, s32 x, s32 y) {
    u32 digits[10];
    u32 count = 0;
    /* Digits come out lowest first and are drawn from the end of the array. The loop runs at least
       once, so 0 still shows a digit, and ten entries hold the largest u32. */
    do {
        digits[count++] = value % 10;
        value /= 10;
    } while (value != 0 && count < 10);
    while (count > 0) {
        copy_rectangle(list, x, y, 8, 8, digits[--count] * 8, 0);
        x += 9;
    }
}

u32 gfx_build_frame(u32* words, const FrameInput* input) {
    List list = {words};
    put(&list, 0xFF000000u | (G_IM_FMT_RGBA << 21) | (G_IM_SIZ_16b << 19) | (DEMO_SCREEN_WIDTH - 1),
        input->framebuffer);
    put(&list, 0xED000000u, ((DEMO_SCREEN_WIDTH << 2) << 12) | (DEMO_SCREEN_HEIGHT << 2));

    /* Green runs from 0x20 to 0x5F and starts over every 64 frames, without spilling into the red
       byte. */
    const u32 shade = input->frame & 63;
    fill_screen(&list, (0x10u << 24) | ((0x20u + shade) << 16) | (0x60u << 8) | 0xFF);

    set_other_modes(&list, CYCLE_COPY, 0);
    put(&list, 0xFC121824u, 0xFF33FFFFu);
    load_texture(&list, G_IM_FMT_RGBA, G_IM_SIZ_16b, 32, 32, logo_texture, 0);
    copy_rectangle(&list, 16, 16, 32, 32, 0, 0);

    set_other_modes(&list, CYCLE_COPY | TLUT_RGBA16, 0);
    set_texture_image(&list, G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, tile_palette);
    set_tile(&list, LOAD_TILE, G_IM_FMT_RGBA, G_IM_SIZ_4b, 0, PALETTE_TMEM, 0);
    put(&list, 0xF0000000u, (LOAD_TILE << 24) | ((15u << 2) << 12));
    load_texture(&list, G_IM_FMT_CI, G_IM_SIZ_4b, 32, 32, tile_texture, 5);
    /* The strip is wider than its 32-texel texture and relies on the 5 wrap bits to repeat; the
       start texel moves by one each frame. */
    copy_rectangle(&list, 0, 200, DEMO_SCREEN_WIDTH, 32, input->frame & 31, 0);

    /* Sets the whole mode again to turn the palette lookup off, since the sprite holds direct
       colours. */
    set_other_modes(&list, CYCLE_COPY, 0);
    load_texture(&list, G_IM_FMT_RGBA, G_IM_SIZ_16b, 16, 16, sprite_texture, 0);
    copy_rectangle(&list, input->sprite_x, input->sprite_y, 16, 16, 0, 0);

    load_texture(&list, G_IM_FMT_I, G_IM_SIZ_4b, 80, 8, font_texture, 0);
    draw_number(&list, input->counter, 64, 24);
    draw_number(&list, input->frame, 64, 40);

    put(&list, 0xE9000000u, 0);
    put(&list, 0xDF000000u, 0);
    /* The size is in bytes, as gfx_main passes it on as the task's data_size. */
    return (u32)((list.next - words) * 4);
}
