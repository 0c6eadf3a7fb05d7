/* Where the demo cartridge keeps things: ROM offsets of its segments, the
 * guest addresses they run at, and the state record the game keeps for
 * tests to read. Shared by the guest code (C and assembler), the ROM packer
 * and the tests, so it holds only preprocessor constants. */
#ifndef VORN_DEMO_ROM_LAYOUT_H
#define VORN_DEMO_ROM_LAYOUT_H

#define DEMO_ROM_SIZE 0x2000000 /* 32 MiB */
#define DEMO_ROM_MAGIC 0x80371240
#define DEMO_ROM_NAME "VORN DEMO CARTRIDGE "  /* 20 bytes at ROM 0x20 */

/* Boot segment: ROM 0x40 up to the main code, never run by the host. */
#define DEMO_BOOT_ROM 0x40
#define DEMO_BOOT_SIZE 0xFC0

/* Main code and data: copied to the entry point when the game boots. Its
 * size must stay below what the boot copy and the boot section load cover. */
#define DEMO_MAIN_ROM 0x1000
#define DEMO_MAIN_VRAM 0x80000400
#define DEMO_MAIN_MAX_SIZE 0xD5000

/* The overlay: loaded by the game through PI DMA and called there. */
#define DEMO_OVERLAY_ROM 0x110000
#define DEMO_OVERLAY_VRAM 0x80200000
#define DEMO_OVERLAY_MAX_SIZE 0x10000

/* Asset data (font, sprite, palette and sine tables), loaded by PI DMA. */
#define DEMO_ASSETS_ROM 0x120000
#define DEMO_ASSETS_VRAM 0x80210000
#define DEMO_ASSETS_MAX_SIZE 0x10000

/* The graphics microcode text every graphics task names (4 KiB). */
#define DEMO_UCODE_ROM 0x130000
#define DEMO_UCODE_VRAM 0x80220000
#define DEMO_UCODE_SIZE 0x1000

/* Uninitialized data of the main segment ends below this address. */
#define DEMO_BSS_LIMIT 0x80200000

/* Two 320 x 240 RGBA16 framebuffers. */
#define DEMO_SCREEN_WIDTH 320
#define DEMO_SCREEN_HEIGHT 240
#define DEMO_FRAMEBUFFER_0 0x80300000
#define DEMO_FRAMEBUFFER_1 0x80340000

/* The game's state record, in native 32-bit words at a fixed address so a
 * host can read it: */
#define DEMO_STATE_ADDR 0x80380000
#define DEMO_STATE_MAGIC 0x56444D4F /* "VDMO" */
#define DEMO_STATE_WORD_MAGIC 0
#define DEMO_STATE_WORD_FRAMES 1       /* frames the main thread finished */
#define DEMO_STATE_WORD_SPRITE_X 2     /* sprite position in pixels (signed) */
#define DEMO_STATE_WORD_SPRITE_Y 3
#define DEMO_STATE_WORD_SAVE_COUNT 4   /* saves counted in FlashRAM: each boot and each press of START */
#define DEMO_STATE_WORD_RETRACES 5     /* VI retrace messages received */
#define DEMO_STATE_WORD_TIMER_TICKS 6  /* messages of the periodic timer */
#define DEMO_STATE_WORD_OVERLAY 7      /* value the overlay function returned */
#define DEMO_STATE_WORD_AUDIO 8        /* audio buffers queued */
#define DEMO_STATE_WORD_TASKS 9        /* graphics tasks completed */
#define DEMO_STATE_WORD_BUTTONS 10     /* controller buttons of the last frame */
#define DEMO_STATE_WORD_THREADS 11     /* bit 0 idle, bit 1 main, bit 2 graphics thread ran */
#define DEMO_STATE_WORDS 12

/* What the overlay function returns for the argument the game passes. */
#define DEMO_OVERLAY_ARGUMENT 0x1234
#define DEMO_OVERLAY_RESULT(x) (((x) * 3) ^ 0x5A5A)

/* FlashRAM: the counter record lives in page 0. */
#define DEMO_SAVE_MAGIC 0x53415645 /* "SAVE" */

#endif
