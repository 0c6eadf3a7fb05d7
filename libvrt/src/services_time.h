// The count register, guest time and timer services.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

void count_get(uint8_t* rdram, vrt_context* ctx);  // slot 26
void time_get(uint8_t* rdram, vrt_context* ctx);   // slot 29
void timer_set(uint8_t* rdram, vrt_context* ctx);  // slot 41
void time_set(uint8_t* rdram, vrt_context* ctx);
void timer_stop(uint8_t* rdram, vrt_context* ctx);
[[noreturn]] void count_set(uint8_t* rdram, vrt_context* ctx);

}  // namespace vrt
