// The services without effect or with a fixed answer, address translation,
// and the C-linkage entries that generated code and native mod libraries
// call: the status register, break and out-of-range jump tables.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

// Separate functions, so that every host-table slot has a pointer of its own.
void noop_service_0(uint8_t* rdram, vrt_context* ctx);
void noop_service_6(uint8_t* rdram, vrt_context* ctx);
void noop_service_30(uint8_t* rdram, vrt_context* ctx);
void noop_service_31(uint8_t* rdram, vrt_context* ctx);
void noop_service_32(uint8_t* rdram, vrt_context* ctx);
void noop_service_39(uint8_t* rdram, vrt_context* ctx);
void noop_service_42(uint8_t* rdram, vrt_context* ctx);
void noop_service_56(uint8_t* rdram, vrt_context* ctx);
void noop_service_57(uint8_t* rdram, vrt_context* ctx);
void noop_service_init(uint8_t* rdram, vrt_context* ctx);
void zero_service_7(uint8_t* rdram, vrt_context* ctx);
void zero_service_8(uint8_t* rdram, vrt_context* ctx);

// Always 8 MiB, the console's memory, although more guest memory is writable.
void memory_size_get(uint8_t* rdram, vrt_context* ctx);      // slot 27
void virtual_to_physical(uint8_t* rdram, vrt_context* ctx);  // slot 50
[[noreturn]] void unsupported_service(uint8_t* rdram, vrt_context* ctx);

// Bit 26 of the status register: 64-bit floating-point register mode.
inline constexpr uint32_t status_fr_bit = 0x4000000;

}  // namespace vrt

extern "C" {
void cop0_status_write(vrt_context* ctx, uint32_t value);
uint32_t cop0_status_read(vrt_context* ctx);
[[noreturn]] void do_break(uint32_t vram);
[[noreturn]] void switch_error(const char* function, uint32_t vram, uint32_t jump_table);
}
