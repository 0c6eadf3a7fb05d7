/* The demo game: boots like a console game (idle, main and graphics
 * threads), paces itself on VI retrace messages, loads an overlay and its
 * assets by PI DMA, reads the controller every frame to move a sprite,
 * plays a sine tone, counts its boots and each press of START in FlashRAM
 * and submits one graphics task per frame. */
#include "assets.h"
#include "gfx.h"
#include "os.h"
#include "rom_layout.h"

#define IDLE_PRIORITY 0
#define MAIN_PRIORITY 10
#define GFX_PRIORITY 20

#define MSG_RETRACE 1
#define MSG_SI 2
#define MSG_DP 3
#define MSG_TIMER 4
#define MSG_FRAME 5

#define AUDIO_RATE 48000
#define AUDIO_FRAMES (AUDIO_RATE / 60)
#define TONE_STEP 38447 /* 440 Hz through a 64-entry table, 16.16 fixed point */
#define COUNTS_PER_SECOND 46875000ull

#define STACK_WORDS 2048

typedef u64 Stack[STACK_WORDS];

static OSThread idle_thread, main_thread, gfx_thread;
static Stack idle_stack, main_stack, gfx_stack;
/* The stack of the entry point and the boot code (entry.S). */
Stack demo_boot_stack;

static OSMesgQueue pi_queue, retrace_queue, si_queue, dp_queue, timer_queue, frame_queue;
static OSMesg pi_messages[4], retrace_messages[8], si_messages[2], dp_messages[2], timer_messages[8],
    frame_messages[2];
static OSIoMesg dma_request;
static OSTimer second_timer;
static OSPiHandle flash_handle;
static OSTask gfx_task;
static OSContStatus cont_status[4];
static OSContPad cont_pads[4];
static u32 save_page[32] __attribute__((aligned(16)));
static s16 audio_buffers[2][AUDIO_FRAMES * 2] __attribute__((aligned(8)));
static u32 display_lists[2][GFX_LIST_WORDS] __attribute__((aligned(8)));
/* Two frames wait in the queue while the graphics thread draws a third and
 * the main thread fills a fourth: four inputs, so none is overwritten
 * before its frame is drawn. */
#define FRAME_INPUTS 4
static FrameInput frame_inputs[FRAME_INPUTS];
static u32 tone_phase;
static u32 held_buttons; /* of the frame before */

static OSViMode vi_mode = {{
    0x02000000, 0x0000311E, 0x00000140, 0x03E52239, 0x0000020D, 0x00000C15, 0x0C150C15, 0x006C02EC,
    0x00000200, 0, 0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 0x00000002, 0x00000280,
    0x00000400, 0x002501FF, 0x000E0204, 0x00000002,
}};

#define STATE ((volatile u32*)DEMO_STATE_ADDR)

extern char __overlay_rom_size[], __assets_rom_size[];

static void load_from_rom(u32 rom, void* dram, u32 size) {
    osPiStartDma(&dma_request, 0, OS_READ, rom, dram, size, &pi_queue);
    osRecvMesg(&pi_queue, 0, OS_MESG_BLOCK);
}

static void flash_command(u32 command) {
    osEPiWriteIo(&flash_handle, 0x10000, command);
}

static void flash_transfer(s32 direction) {
    dma_request.reply = &pi_queue;
    dma_request.dram = save_page;
    dma_request.device = 0;
    dma_request.size = sizeof(save_page);
    osEPiStartDma(&flash_handle, &dma_request, direction);
    osRecvMesg(&pi_queue, 0, OS_MESG_BLOCK);
}

/* Reads the save counter from FlashRAM page 0, counts this save and writes
 * it back (erase the sector, load the page, program it). */
static u32 count_save(void) {
    flash_handle.base = 0xA8000000;
    flash_command(0xF0000000);
    flash_transfer(OS_READ);
    const u32 count = (save_page[0] == DEMO_SAVE_MAGIC ? save_page[1] : 0) + 1;
    for (u32 i = 0; i < 32; ++i) save_page[i] = 0;
    save_page[0] = DEMO_SAVE_MAGIC;
    save_page[1] = count;
    flash_command(0x4B000000);
    flash_command(0x78000000);
    flash_command(0xB4000000);
    flash_transfer(OS_WRITE);
    flash_command(0xA5000000);
    flash_command(0xF0000000);
    return count;
}

/* Like a game on the console, a frame adds no tone while the AI's two-buffer
 * FIFO is full: a third buffer would be lost. The host hands the status back
 * zero-extended; passed through memory, it is tested as the 32-bit word the
 * compiler expects (which may test bit 31 as the register's sign). */
static void queue_tone(void) {
    volatile u32 status = osAiGetStatus();
    if (status & AI_STATUS_FIFO_FULL) return;
    s16* samples = audio_buffers[STATE[DEMO_STATE_WORD_AUDIO] & 1];
    const DemoAssets* assets = &demo_assets;
    for (u32 i = 0; i < AUDIO_FRAMES; ++i) {
        const s16 value = (s16)(assets->sine[(tone_phase >> 16) & 63] / 4);
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
        tone_phase += TONE_STEP;
    }
    osAiSetNextBuffer(samples, sizeof(audio_buffers[0]));
    STATE[DEMO_STATE_WORD_AUDIO] += 1;
}

static s32 clamp(s32 value, s32 low, s32 high) {
    return value < low ? low : value > high ? high : value;
}

static void move_sprite(void) {
    osContStartReadData(&si_queue);
    osRecvMesg(&si_queue, 0, OS_MESG_BLOCK);
    osContGetReadData(cont_pads);
    const OSContPad* pad = &cont_pads[0];
    if (pad->error != 0) return;
    s32 dx = pad->stick_x / 16, dy = -(pad->stick_y / 16);
    if (pad->buttons & CONT_LEFT) dx -= 2;
    if (pad->buttons & CONT_RIGHT) dx += 2;
    if (pad->buttons & CONT_UP) dy -= 2;
    if (pad->buttons & CONT_DOWN) dy += 2;
    STATE[DEMO_STATE_WORD_BUTTONS] = pad->buttons;
    STATE[DEMO_STATE_WORD_SPRITE_X] = (u32)clamp((s32)STATE[DEMO_STATE_WORD_SPRITE_X] + dx, 0, DEMO_SCREEN_WIDTH - 16);
    STATE[DEMO_STATE_WORD_SPRITE_Y] = (u32)clamp((s32)STATE[DEMO_STATE_WORD_SPRITE_Y] + dy, 0, DEMO_SCREEN_HEIGHT - 16);
}

/* The graphics thread: builds and submits the display list of each frame
 * request, waits for the task to finish and shows the frame. */
static void gfx_main(void* arg) {
    (void)arg;
    STATE[DEMO_STATE_WORD_THREADS] |= 4;
    for (;;) {
        OSMesg message;
        osRecvMesg(&frame_queue, &message, OS_MESG_BLOCK);
        const FrameInput* input = &frame_inputs[message % FRAME_INPUTS];
        u32* list = display_lists[message & 1];
        const u32 size = gfx_build_frame(list, input);
        gfx_task.type = OS_TASK_GRAPHICS;
        gfx_task.flags = 0;
        gfx_task.ucode = (void*)DEMO_UCODE_VRAM;
        gfx_task.ucode_size = DEMO_UCODE_SIZE;
        gfx_task.ucode_data = (void*)(DEMO_UCODE_VRAM + DEMO_UCODE_SIZE - 0x800);
        gfx_task.ucode_data_size = 0x800;
        gfx_task.data = list;
        gfx_task.data_size = size;
        osSpTaskStart(&gfx_task);
        osRecvMesg(&dp_queue, 0, OS_MESG_BLOCK);
        osViSwapBuffer((void*)input->framebuffer);
        STATE[DEMO_STATE_WORD_TASKS] += 1;
    }
}

static void game_main(void* arg) {
    (void)arg;
    STATE[DEMO_STATE_WORD_THREADS] |= 2;
    osCreateMesgQueue(&pi_queue, pi_messages, 4);
    osCreateMesgQueue(&retrace_queue, retrace_messages, 8);
    osCreateMesgQueue(&si_queue, si_messages, 2);
    osCreateMesgQueue(&dp_queue, dp_messages, 2);
    osCreateMesgQueue(&timer_queue, timer_messages, 8);
    osCreateMesgQueue(&frame_queue, frame_messages, 2);
    osSetEventMesg(OS_EVENT_SI, &si_queue, MSG_SI);
    osSetEventMesg(OS_EVENT_DP, &dp_queue, MSG_DP);

    load_from_rom(DEMO_ASSETS_ROM, (void*)DEMO_ASSETS_VRAM, (u32)__assets_rom_size);
    load_from_rom(DEMO_UCODE_ROM, (void*)DEMO_UCODE_VRAM, DEMO_UCODE_SIZE);
    load_from_rom(DEMO_OVERLAY_ROM, (void*)DEMO_OVERLAY_VRAM, (u32)__overlay_rom_size);
    unsigned int (*volatile overlay)(unsigned int) = (unsigned int (*)(unsigned int))DEMO_OVERLAY_VRAM;
    STATE[DEMO_STATE_WORD_OVERLAY] = overlay(DEMO_OVERLAY_ARGUMENT);

    gfx_make_textures(&demo_assets);
    STATE[DEMO_STATE_WORD_SAVE_COUNT] = count_save();

    u8 present = 0;
    osContInit(&si_queue, &present, cont_status);
    osAiSetFrequency(AUDIO_RATE);
    osSetTimer(&second_timer, COUNTS_PER_SECOND, COUNTS_PER_SECOND, &timer_queue, MSG_TIMER);

    osViSetMode(&vi_mode);
    osViSetEvent(&retrace_queue, MSG_RETRACE, 1);
    osViBlack(0);
    osCreateThread(&gfx_thread, 4, gfx_main, 0, &gfx_stack[STACK_WORDS], GFX_PRIORITY);
    osStartThread(&gfx_thread);

    STATE[DEMO_STATE_WORD_SPRITE_X] = (DEMO_SCREEN_WIDTH - 16) / 2;
    STATE[DEMO_STATE_WORD_SPRITE_Y] = (DEMO_SCREEN_HEIGHT - 16) / 2;
    u32 frame = 0;
    for (;;) {
        osRecvMesg(&retrace_queue, 0, OS_MESG_BLOCK);
        STATE[DEMO_STATE_WORD_RETRACES] += 1;
        while (osRecvMesg(&timer_queue, 0, OS_MESG_NOBLOCK) == 0) STATE[DEMO_STATE_WORD_TIMER_TICKS] += 1;
        move_sprite();
        /* Pressing START saves during play, as a game's menu would. */
        const u32 buttons = STATE[DEMO_STATE_WORD_BUTTONS];
        if ((buttons & CONT_START) && !(held_buttons & CONT_START)) STATE[DEMO_STATE_WORD_SAVE_COUNT] = count_save();
        held_buttons = buttons;
        queue_tone();
        FrameInput* input = &frame_inputs[frame % FRAME_INPUTS];
        input->framebuffer = (frame & 1) ? DEMO_FRAMEBUFFER_1 : DEMO_FRAMEBUFFER_0;
        input->frame = frame;
        input->sprite_x = (s32)STATE[DEMO_STATE_WORD_SPRITE_X];
        input->sprite_y = (s32)STATE[DEMO_STATE_WORD_SPRITE_Y];
        input->counter = STATE[DEMO_STATE_WORD_SAVE_COUNT];
        /* The graphics thread has a higher priority: it takes the request
         * at once and this thread goes on when that frame is shown. */
        osSendMesg(&frame_queue, frame, OS_MESG_BLOCK);
        ++frame;
        STATE[DEMO_STATE_WORD_FRAMES] = frame;
    }
}

/* The game function the host calls with a screen position in a0 and a1
 * (the module's pointer function): the sprite moves there. */
void vorn_pointer_function(s32 x, s32 y) {
    STATE[DEMO_STATE_WORD_SPRITE_X] = (u32)clamp(x, 0, DEMO_SCREEN_WIDTH - 16);
    STATE[DEMO_STATE_WORD_SPRITE_Y] = (u32)clamp(y, 0, DEMO_SCREEN_HEIGHT - 16);
}

static void idle_main(void* arg) {
    (void)arg;
    STATE[DEMO_STATE_WORD_THREADS] |= 1;
    osCreateThread(&main_thread, 3, game_main, 0, &main_stack[STACK_WORDS], MAIN_PRIORITY);
    osStartThread(&main_thread);
    osSetThreadPri(0, IDLE_PRIORITY);
    osIdleLoop();
}

void demo_boot(void) {
    for (u32 i = 0; i < DEMO_STATE_WORDS; ++i) STATE[i] = 0;
    STATE[DEMO_STATE_WORD_MAGIC] = DEMO_STATE_MAGIC;
    osCreateThread(&idle_thread, 1, idle_main, 0, &idle_stack[STACK_WORDS], 100);
    osStartThread(&idle_thread);
}
