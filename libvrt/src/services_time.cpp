#include "libvrt/src/services_time.h"

#include "guestos/clock.h"
#include "guestos/timers.h"
#include "libvrt/src/services_args.h"

namespace vrt {

void count_get(uint8_t*, vrt_context* ctx) { set_result_u32(ctx, guestos::get_count()); }

void time_get(uint8_t*, vrt_context* ctx) { set_result_u64(ctx, guestos::get_time()); }

// r4 the timer, r6:r7 the countdown, stack words 0:1 the interval, 2 the
// queue and 3 the message; r5 is padding for the 64-bit pair.
void timer_set(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::set_timer(rdram, service_arg(rdram, ctx, 0), service_arg64(rdram, ctx, 2),
                                           service_arg64(rdram, ctx, 4), service_arg(rdram, ctx, 6),
                                           service_arg(rdram, ctx, 7)));
}

void time_set(uint8_t* rdram, vrt_context* ctx) { guestos::set_time(service_arg64(rdram, ctx, 0)); }

void timer_stop(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::stop_timer(service_arg(rdram, ctx, 0)));
}

void count_set(uint8_t* rdram, vrt_context* ctx) { guestos::set_count(service_arg(rdram, ctx, 0)); }

}  // namespace vrt
