/* The game module's side of its binary interface with vorn-app: the host
 * table the application hands to vorn_module_init and the descriptor the
 * module returns. The application is built separately, so every offset and
 * size below is fixed and checked. */
#ifndef VORN_MODULE_H
#define VORN_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "libvrt/sections.h"

/* The interface number both sides must agree on. */
#define VORN_MODULE_ABI 1
/* The table is an 8-byte head of two 32-bit fields followed by 8-byte pointers, so the size is 8 +
   73 * 8 = 592. The module's null check walks exactly this many slots, and the size field must
   equal the second number, so a slot added or dropped changes both. */
#define VORN_HOST_API_SLOTS 73
#define VORN_HOST_API_SIZE 592

/* The plain form: the import dispatcher passes only memory and registers, so the slot finds its
   arguments in ctx, the first in r4. */
typedef void vorn_guest_fn(uint8_t* rdram, vrt_context* ctx);
/* The int and u32 forms also get r4 cut to its low 32 bits, read as signed here and as unsigned in
   the next type. */
typedef void vorn_guest_int_fn(uint8_t* rdram, vrt_context* ctx, int32_t value);
typedef void vorn_guest_u32_fn(uint8_t* rdram, vrt_context* ctx, uint32_t value);
typedef void vorn_rdram_fn(uint8_t* rdram);
/* As an import this gets the value of r4; the module also calls it with the address of a syscall
   whose number matches no import. */
typedef void vorn_break_fn(uint32_t vram);
typedef vrt_func_t* vorn_get_function_fn(int32_t vram);
typedef void vorn_switch_error_fn(const char* function_name, uint32_t vram, uint32_t table_vram);

/* The host table: the ABI number, its size and 73 slots in this order. */
typedef struct vorn_host_api {
    /* Both fields come first because vorn_module_init compares them before it reads a slot; a
       mismatch makes it return null with the slots untouched. */
    uint32_t abi;
    uint32_t size;
    /* Slot k lies at byte 8 + 8 * k. The module keeps the table's address and makes no copy, so
       the table must outlive every call into the module. */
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
    /* From here on the function types differ from slot to slot. The null check reads them all as
       one generic pointer type and only compares, while each call goes through the member's own
       type. */
    vorn_break_fn* do_break;
    vorn_get_function_fn* get_function;
    vorn_rdram_fn* run_idle_loop;
    vorn_switch_error_fn* switch_error;
    /* May return at any time: pause_self calls it again in an endless loop. */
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
    /* The last slot, number 72, at 8 + 72 * 8 = 584; it ends at byte 592, the table size. */
    vorn_guest_u32_fn* frame_hook;
} vorn_host_api;

/* What vorn_module_init returns. */
typedef struct vorn_module_descriptor {
    /* Six 4-byte fields fill bytes 0 to 23, so the first pointer falls on 24 with no padding. */
    uint32_t abi;
    uint32_t descriptor_size;
    /* The next three are sizeof values from the module's own build, which lets the application
       compare them with the layouts it was built with. */
    uint32_t section_size;
    uint32_t function_size;
    uint32_t context_size;
    /* The section's ram_addr plus the function's offset in it; 0 when no section lists the entry
       function. */
    int32_t entrypoint_vram;
    vrt_func_t* entrypoint;
    /* Points at the module's own table, as rom_sha1 points at its own string: both are valid only
       while the library stays loaded. */
    SectionTableEntry* sections;
    uint64_t section_count;
    vrt_func_t* pointer_function; /* called with a position in a0 and a1 */
    const char* rom_sha1;         /* 40 lowercase hexadecimal digits */
} vorn_module_descriptor;

#define VORN_MODULE_STATIC_ASSERT _Static_assert
/* Every offset below counts 8 bytes for a pointer, so this one has to hold first. */
VORN_MODULE_STATIC_ASSERT(sizeof(void (*)(void)) == 8, "64-bit function pointers");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_host_api, noop_service_0) == 8, "slot 0");
/* Sampled positions: a member inserted or removed ahead of one moves it by 8 and stops the build.
   Here 8 + 20 * 8 = 168. */
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_host_api, thread_create) == 168, "slot 20");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_host_api, vi_current_line) == 392, "slot 48");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_host_api, do_break) == 472, "slot 58");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_host_api, switch_error) == 496, "slot 61");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_host_api, frame_hook) == 584, "slot 72");
VORN_MODULE_STATIC_ASSERT(sizeof(vorn_host_api) == VORN_HOST_API_SIZE, "host table size");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_module_descriptor, entrypoint_vram) == 20, "entrypoint_vram");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_module_descriptor, entrypoint) == 24, "entrypoint");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_module_descriptor, sections) == 32, "sections");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_module_descriptor, section_count) == 40, "section_count");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_module_descriptor, pointer_function) == 48, "pointer_function");
VORN_MODULE_STATIC_ASSERT(offsetof(vorn_module_descriptor, rom_sha1) == 56, "rom_sha1");
/* 24 bytes of 32-bit fields and five 8-byte fields: 24 + 40 = 64. */
VORN_MODULE_STATIC_ASSERT(sizeof(vorn_module_descriptor) == 64, "descriptor size");
#undef VORN_MODULE_STATIC_ASSERT

#endif
