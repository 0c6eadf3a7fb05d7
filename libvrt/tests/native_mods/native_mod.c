/* A native mod library in several variants, one per -D switch:
 *   OFFLINE      the whole interface of an offline mod's library
 *   API_VERSION  the value of vrt_api_version (none when undefined)
 *   PADDED_NAME  function 1 exported as "mod_func_01" instead of "mod_func_1"
 *   HELPERS      the two functions a "native_libraries" entry may list */
#include <stdint.h>

#include "libvrt/vrt.h"

#define EXPORT __attribute__((visibility("default")))

#ifdef API_VERSION
EXPORT int32_t vrt_api_version = API_VERSION;
#endif

#ifdef OFFLINE
EXPORT vrt_func_t* imported_funcs[1];
EXPORT vrt_func_t* reference_symbol_funcs[1];
EXPORT uint32_t base_event_index;
EXPORT void (*vrt_trigger_event)(uint8_t*, vrt_context*, uint32_t);
EXPORT vrt_func_t* (*get_function)(int32_t);
EXPORT void (*cop0_status_write)(vrt_context*, uint32_t);
EXPORT uint32_t (*cop0_status_read)(vrt_context*);
EXPORT void (*switch_error)(const char*, uint32_t, uint32_t);
EXPORT void (*do_break)(uint32_t);
EXPORT int32_t* reference_section_addresses;
EXPORT int32_t section_addresses[1];

/* Function 0, named: r2 = 7 plus the mod's first event number. */
EXPORT void add_seven(uint8_t* rdram, vrt_context* ctx) {
    (void)rdram;
    ctx->r2 = 7 + base_event_index;
}

/* Function 1, unnamed: raises the mod's event 1, calls its import 0 and
 * reports where its section 0 was placed and the runtime tables it was given. */
#ifdef PADDED_NAME
EXPORT void mod_func_01(uint8_t* rdram, vrt_context* ctx)
#else
EXPORT void mod_func_1(uint8_t* rdram, vrt_context* ctx)
#endif
{
    vrt_trigger_event(rdram, ctx, base_event_index + 1);
    imported_funcs[0](rdram, ctx);
    ctx->r3 = (uint64_t)(int64_t)section_addresses[0];
    ctx->r5 = (uint64_t)(uintptr_t)reference_section_addresses;
    ctx->r6 = (uint64_t)(uintptr_t)get_function;
}
#endif

#ifdef HELPERS
EXPORT void helper_a(uint8_t* rdram, vrt_context* ctx) {
    (void)rdram;
    ctx->r2 = 0xA;
}
EXPORT void helper_b(uint8_t* rdram, vrt_context* ctx) {
    (void)rdram;
    ctx->r2 = 0xB;
}
#endif
