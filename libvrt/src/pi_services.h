// The PI services of the host table: word reads and writes through a PI
// handle, DMA with and without a handle, and the cartridge handle. Each takes
// guest memory and the caller's registers (r4 to r7, stack words at r29 + 16,
// + 20, + 24); all but the cartridge handle and the no-op set r2 = 0.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

// Where pi_cart_handle writes the cartridge handle.
inline constexpr uint32_t cart_handle_address = 0x80800000;

void pi_handle_read_word(uint8_t* rdram, vrt_context* ctx);    // slot 1
void pi_handle_raw_dma(uint8_t* rdram, vrt_context* ctx);      // slot 2
void pi_handle_write_word(uint8_t* rdram, vrt_context* ctx);   // slot 3
void pi_raw_dma(uint8_t* rdram, vrt_context* ctx);             // slot 5
void pi_cart_handle(uint8_t* rdram, vrt_context* ctx);         // slot 12
void noop_service_19(uint8_t* rdram, vrt_context* ctx);        // slot 19
void pi_handle_read_word_2(uint8_t* rdram, vrt_context* ctx);  // slot 23
void pi_handle_dma(uint8_t* rdram, vrt_context* ctx);          // slot 24
void pi_handle_write_word_2(uint8_t* rdram, vrt_context* ctx); // slot 25
void pi_start_dma(uint8_t* rdram, vrt_context* ctx);           // slot 35

}  // namespace vrt
