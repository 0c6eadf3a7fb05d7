/* Runtime entry points for recompiled test kernels; the kernels never reach
 * them, so reaching one ends the test run loudly. */
#include <stdio.h>
#include <stdlib.h>

#include "Vrc/runtime/vrt_recomp.h"

/* Neither pointer is assigned here; static storage makes both start as null. */
uint32_t* section_addresses;
uint32_t* reference_section_addresses;

/* abort does not return, so the return statements that follow a call to this function only satisfy
   the compiler. */
static void fail(const char* what) {
    fprintf(stderr, "unexpected runtime call: %s\n", what);
    abort();
}
vrt_func_t* get_function(int32_t vram) { (void)vram; fail("get_function"); return 0; }
void switch_error(const char* f, uint32_t v, uint32_t t) { (void)f; (void)v; (void)t; fail("switch_error"); }
void do_break(uint32_t vram) { (void)vram; fail("do_break"); }
void cop0_status_write(vrt_context* ctx, uint32_t value) { (void)ctx; (void)value; fail("cop0_status_write"); }
uint32_t cop0_status_read(vrt_context* ctx) { (void)ctx; fail("cop0_status_read"); return 0; }
/* This function and the setter below do not abort. A read gives 0 and a write is dropped, so a
   value written is not seen by a later read. */
uint32_t get_cop1_cs(void) { return 0; }
void set_cop1_cs(uint32_t value) { (void)value; }
void vrt_syscall_handler(uint8_t* rdram, vrt_context* ctx, uint32_t vram) { (void)rdram; (void)ctx; (void)vram; fail("syscall"); }
void pause_self(uint8_t* rdram) { (void)rdram; fail("pause_self"); }
void vrt_trigger_event(uint8_t* rdram, vrt_context* ctx, uint32_t i) { (void)rdram; (void)ctx; (void)i; fail("event"); }
