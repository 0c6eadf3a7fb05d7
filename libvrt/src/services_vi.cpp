/*
 * Forwards display and RSP task calls from the guest to the guestos layer, one call per service,
 * and keeps no state of its own. Only the two framebuffer queries and the zero service store a
 * result; the others leave it untouched.
 */
#include "libvrt/src/services_vi.h"

#include "guestos/task_threads.h"
#include "guestos/vi.h"
#include "libvrt/src/services_args.h"

namespace vrt {

void vi_ensure_mode(uint8_t*, vrt_context*) { guestos::ensure_vi_mode(); }

void sp_task_start(uint8_t* rdram, vrt_context* ctx) { guestos::submit_rsp_task(rdram, service_arg(rdram, ctx, 0)); }

// Only the low byte of the argument decides: 0x01 is true, 0x100 is false. vi_set_flag_40 uses the
// same rule.
void vi_set_black(uint8_t* rdram, vrt_context* ctx) { guestos::set_vi_black((service_arg(rdram, ctx, 0) & 0xFF) != 0); }

void vi_get_current_framebuffer(uint8_t*, vrt_context* ctx) {
    set_result_s32(ctx, static_cast<int32_t>(guestos::get_current_framebuffer()));
}

void vi_get_next_framebuffer(uint8_t*, vrt_context* ctx) {
    set_result_s32(ctx, static_cast<int32_t>(guestos::get_next_framebuffer()));
}

void vi_set_retrace_event(uint8_t* rdram, vrt_context* ctx) {
    guestos::set_vi_retrace_event(service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1), service_arg(rdram, ctx, 2));
}

void vi_set_mode(uint8_t* rdram, vrt_context* ctx) { guestos::set_vi_mode(rdram, service_arg(rdram, ctx, 0)); }

void vi_set_features(uint8_t* rdram, vrt_context* ctx) { guestos::set_vi_features(service_arg(rdram, ctx, 0)); }

// The scale is a float argument, taken from the context alone without an index or guest memory.
void vi_set_y_scale(uint8_t*, vrt_context* ctx) { guestos::set_vi_y_scale(service_arg_float(ctx)); }

void vi_swap_framebuffer(uint8_t* rdram, vrt_context* ctx) {
    guestos::swap_framebuffer(rdram, service_arg(rdram, ctx, 0));
}

void vi_set_x_scale(uint8_t*, vrt_context* ctx) { guestos::set_vi_x_scale(service_arg_float(ctx)); }

// The flag ends up in set_vi_y_scale_zero, apart from the scale that vi_set_y_scale passes on.
void vi_set_flag_40(uint8_t* rdram, vrt_context* ctx) {
    guestos::set_vi_y_scale_zero((service_arg(rdram, ctx, 0) & 0xFF) != 0);
}

void vi_wait_next_tick(uint8_t*, vrt_context*) { guestos::wait_next_vi_tick(); }

void sp_noop_service(uint8_t*, vrt_context*) {}

void sp_zero_service(uint8_t*, vrt_context* ctx) { set_result_s32(ctx, 0); }

}  // namespace vrt
