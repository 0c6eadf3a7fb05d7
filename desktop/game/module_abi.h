/* The binary interface between vorn-app and the game module vorn-game.so:
 * the host table the application hands to vorn_module_init and the
 * descriptor the module returns. Both sides are compiled separately (the
 * module on the user's machine, possibly by another compiler), so this header
 * is plain C and every offset and size is fixed and checked below. The setup
 * resources carry this same header as module/vorn_module.h, the one the
 * module's own source is compiled with. */
#ifndef VORN_DESKTOP_GAME_MODULE_ABI_H
#define VORN_DESKTOP_GAME_MODULE_ABI_H

#include <stddef.h>
#include <stdint.h>

#include "libvrt/vrt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interface number both sides must agree on. */
#define VORN_MODULE_ABI 1
#define VORN_HOST_API_SLOTS 73
#define VORN_HOST_API_SIZE 592
#define VORN_MODULE_DESCRIPTOR_SIZE 64
#define VORN_MODULE_INIT_NAME "vorn_module_init"

/* Slot shapes. Most slots take the guest form: guest memory and the calling
 * thread's registers, arguments in r4 to r7 and on the guest stack, results
 * in r2 (and r3). */
typedef void vorn_guest_fn(uint8_t* rdram, vrt_context* ctx);
typedef void vorn_guest_int_fn(uint8_t* rdram, vrt_context* ctx, int32_t value);
typedef void vorn_guest_u32_fn(uint8_t* rdram, vrt_context* ctx, uint32_t value);
typedef void vorn_rdram_fn(uint8_t* rdram);
typedef void vorn_break_fn(uint32_t vram);
typedef vrt_func_t* vorn_get_function_fn(int32_t vram);
typedef void vorn_switch_error_fn(const char* function_name, uint32_t vram, uint32_t table_vram);

typedef struct vorn_host_api {
    uint32_t abi;  /* VORN_MODULE_ABI */
    uint32_t size; /* VORN_HOST_API_SIZE */
    vorn_guest_fn* noop_service_0;
    vorn_guest_fn* pi_handle_read_word;
    vorn_guest_fn* pi_handle_raw_dma;
    vorn_guest_fn* pi_handle_write_word;
    vorn_guest_fn* motor_access;
    vorn_guest_fn* pi_raw_dma;
    vorn_guest_fn* noop_service_6;
    vorn_guest_fn* zero_service_7;
    vorn_guest_fn* zero_service_8;
    vorn_guest_fn* ai_get_status;
    vorn_guest_fn* ai_set_sample_rate;
    vorn_guest_fn* ai_queue_buffer;
    vorn_guest_fn* pi_cart_handle;
    vorn_guest_fn* cont_read_status;
    vorn_guest_fn* cont_read_pads;
    vorn_guest_fn* cont_init;
    vorn_guest_fn* cont_request_status;
    vorn_guest_fn* cont_request_pads;
    vorn_guest_fn* mesgqueue_create;
    vorn_guest_fn* noop_service_19;
    vorn_guest_fn* thread_create;
    vorn_guest_fn* vi_ensure_mode;
    vorn_guest_fn* thread_destroy;
    vorn_guest_fn* pi_handle_read_word_2;
    vorn_guest_fn* pi_handle_dma;
    vorn_guest_fn* pi_handle_write_word_2;
    vorn_guest_fn* count_get;
    vorn_guest_fn* memory_size_get;
    vorn_guest_fn* thread_get_priority;
    vorn_guest_fn* time_get;
    vorn_guest_fn* noop_service_30;
    vorn_guest_fn* noop_service_31;
    vorn_guest_fn* noop_service_32;
    vorn_guest_fn* mesg_jam;
    vorn_guest_fn* motor_init;
    vorn_guest_fn* pi_start_dma;
    vorn_guest_fn* mesg_receive;
    vorn_guest_fn* mesg_send;
    vorn_guest_fn* event_set_message;
    vorn_guest_fn* noop_service_39;
    vorn_guest_fn* thread_set_priority;
    vorn_guest_fn* timer_set;
    vorn_guest_fn* noop_service_42;
    vorn_guest_fn* sp_task_start;
    vorn_guest_fn* thread_start;
    vorn_guest_fn* thread_stop;
    vorn_guest_fn* vi_set_black;
    vorn_guest_fn* vi_get_current_framebuffer;
    vorn_guest_fn* vi_current_line;
    vorn_guest_fn* vi_get_next_framebuffer;
    vorn_guest_fn* virtual_to_physical;
    vorn_guest_fn* vi_set_retrace_event;
    vorn_guest_fn* vi_set_mode;
    vorn_guest_fn* vi_set_features;
    vorn_guest_fn* vi_set_y_scale;
    vorn_guest_fn* vi_swap_framebuffer;
    vorn_guest_fn* noop_service_56;
    vorn_guest_fn* noop_service_57;
    vorn_break_fn* do_break;
    vorn_get_function_fn* get_function;
    vorn_rdram_fn* run_idle_loop;
    vorn_switch_error_fn* switch_error;
    vorn_rdram_fn* guest_wait;
    vorn_rdram_fn* guest_poll;
    vorn_guest_fn* place_menu_items;
    vorn_guest_int_fn* set_ui_flag;
    vorn_guest_u32_fn* record_menu_item;
    vorn_guest_fn* begin_text_boxes;
    vorn_guest_fn* hash_text_boxes;
    vorn_guest_int_fn* record_text_box;
    vorn_guest_fn* record_message_box;
    vorn_guest_u32_fn* record_carousel_item;
    vorn_guest_u32_fn* frame_hook;
} vorn_host_api;

typedef struct vorn_module_descriptor {
    uint32_t abi;             /* VORN_MODULE_ABI the module was built for */
    uint32_t descriptor_size; /* sizeof(vorn_module_descriptor) */
    uint32_t section_size;    /* sizeof(SectionTableEntry) */
    uint32_t function_size;   /* sizeof(FuncEntry) */
    uint32_t context_size;    /* sizeof(vrt_context) */
    int32_t entrypoint_vram;
    vrt_func_t* entrypoint;
    SectionTableEntry* sections;
    uint64_t section_count;
    vrt_func_t* pointer_function; /* called with a position in a0 and a1 */
    const char* rom_sha1;         /* 40 lowercase hexadecimal digits */
} vorn_module_descriptor;

/* The module's one export. Returns null for a host table it does not accept. */
typedef const vorn_module_descriptor* vorn_module_init_fn(const vorn_host_api* host);

#ifdef __cplusplus
}
#define VORN_ABI_STATIC_ASSERT static_assert
#else
#define VORN_ABI_STATIC_ASSERT _Static_assert
#endif

VORN_ABI_STATIC_ASSERT(sizeof(void (*)(void)) == 8, "64-bit function pointers");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, abi) == 0, "abi");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, size) == 4, "size");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, noop_service_0) == 8, "slot 0");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, pi_cart_handle) == 104, "slot 12");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, thread_create) == 168, "slot 20");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, mesg_jam) == 272, "slot 33");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, vi_current_line) == 392, "slot 48");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, do_break) == 472, "slot 58");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, get_function) == 480, "slot 59");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, run_idle_loop) == 488, "slot 60");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, switch_error) == 496, "slot 61");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, guest_wait) == 504, "slot 62");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, guest_poll) == 512, "slot 63");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, place_menu_items) == 520, "slot 64");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_host_api, frame_hook) == 584, "slot 72");
VORN_ABI_STATIC_ASSERT(sizeof(vorn_host_api) == VORN_HOST_API_SIZE, "host table size");
VORN_ABI_STATIC_ASSERT(8 + 8 * VORN_HOST_API_SLOTS == VORN_HOST_API_SIZE, "slot count");

VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, abi) == 0, "abi");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, descriptor_size) == 4, "descriptor_size");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, section_size) == 8, "section_size");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, function_size) == 12, "function_size");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, context_size) == 16, "context_size");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, entrypoint_vram) == 20, "entrypoint_vram");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, entrypoint) == 24, "entrypoint");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, sections) == 32, "sections");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, section_count) == 40, "section_count");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, pointer_function) == 48, "pointer_function");
VORN_ABI_STATIC_ASSERT(offsetof(vorn_module_descriptor, rom_sha1) == 56, "rom_sha1");
VORN_ABI_STATIC_ASSERT(sizeof(vorn_module_descriptor) == VORN_MODULE_DESCRIPTOR_SIZE, "descriptor size");

#undef VORN_ABI_STATIC_ASSERT

#endif
