// The video-interface and RSP task services of the host table.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

void vi_ensure_mode(uint8_t* rdram, vrt_context* ctx);              // slot 21
void sp_task_start(uint8_t* rdram, vrt_context* ctx);               // slot 43
void vi_set_black(uint8_t* rdram, vrt_context* ctx);                // slot 46
void vi_get_current_framebuffer(uint8_t* rdram, vrt_context* ctx);  // slot 47
void vi_get_next_framebuffer(uint8_t* rdram, vrt_context* ctx);     // slot 49
void vi_set_retrace_event(uint8_t* rdram, vrt_context* ctx);        // slot 51
void vi_set_mode(uint8_t* rdram, vrt_context* ctx);                 // slot 52
void vi_set_features(uint8_t* rdram, vrt_context* ctx);             // slot 53
void vi_set_y_scale(uint8_t* rdram, vrt_context* ctx);              // slot 54
void vi_swap_framebuffer(uint8_t* rdram, vrt_context* ctx);         // slot 55
void vi_set_x_scale(uint8_t* rdram, vrt_context* ctx);
void vi_set_flag_40(uint8_t* rdram, vrt_context* ctx);
void vi_wait_next_tick(uint8_t* rdram, vrt_context* ctx);
void sp_noop_service(uint8_t* rdram, vrt_context* ctx);
void sp_zero_service(uint8_t* rdram, vrt_context* ctx);

}  // namespace vrt
