/*
 * Holds the fixed-answer services and the entries for processor-level events in guest code. Most
 * of it keeps no state; the status-register write is the exception, as it also switches how odd
 * floating-point registers are addressed through the context. Conditions that cannot be continued
 * print their details, flush the output and end in VORN_FATAL.
 */
#include "libvrt/src/services_misc.h"

#include <cstdio>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "guestos/renderer.h"
#include "libvrt/src/services_args.h"

namespace vrt {

// These leave the guest's result untouched, unlike the zero services below, which store 0.
void noop_service_0(uint8_t*, vrt_context*) {}
void noop_service_6(uint8_t*, vrt_context*) {}
void noop_service_30(uint8_t*, vrt_context*) {}
void noop_service_31(uint8_t*, vrt_context*) {}
void noop_service_32(uint8_t*, vrt_context*) {}
void noop_service_39(uint8_t*, vrt_context*) {}
void noop_service_42(uint8_t*, vrt_context*) {}
void noop_service_56(uint8_t*, vrt_context*) {}
void noop_service_57(uint8_t*, vrt_context*) {}
void noop_service_init(uint8_t*, vrt_context*) {}
void zero_service_7(uint8_t*, vrt_context* ctx) { set_result_s32(ctx, 0); }
void zero_service_8(uint8_t*, vrt_context* ctx) { set_result_s32(ctx, 0); }

void memory_size_get(uint8_t*, vrt_context* ctx) { set_result_s32(ctx, static_cast<int32_t>(guest_ram_size)); }

void virtual_to_physical(uint8_t* rdram, vrt_context* ctx) {
    set_result_u32(ctx, guestos::virtual_to_physical(service_arg(rdram, ctx, 0)));
}

void unsupported_service(uint8_t*, vrt_context*) { VORN_FATAL("Unsupported guest service"); }

}  // namespace vrt

namespace {

// Byte offsets of the high word of f0 and of f1 in the register file: where
// odd floating-point registers live in 32-bit and in 64-bit register mode.
constexpr size_t f0_high_word_offset = 260;
constexpr size_t f1_offset = 264;

}  // namespace

extern "C" {

// Handles a change of the FR bit and stops on a change of any other bit. Going from 0 to 0x4000000
// points f_odd at offset 264 and sets fr_mode to 1; writing the same value again changes nothing.
void cop0_status_write(vrt_context* ctx, uint32_t value) {
    uint32_t changed = value ^ ctx->cop0_status;
    if ((changed & vrt::status_fr_bit) != 0) {
        const bool fr = (value & vrt::status_fr_bit) != 0;
        ctx->f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) +
                                                 (fr ? f1_offset : f0_high_word_offset));
        ctx->fr_mode = fr ? 1 : 0;
        // Removes the handled bit, so whatever remains is an unsupported change.
        changed &= ~vrt::status_fr_bit;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        // Flushed first, because buffered text could be lost when the process ends.
        std::fflush(stdout);
        VORN_FATAL("Unhandled status register bits");
    }
    ctx->cop0_status = value;
}

uint32_t cop0_status_read(vrt_context* ctx) { return ctx->cop0_status; }

void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    std::fflush(stdout);
    VORN_FATAL("Guest break instruction");
}

void switch_error(const char* function, uint32_t vram, uint32_t jump_table) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", function, vram, jump_table);
    std::fflush(stdout);
    VORN_FATAL("Switch-case out of bounds");
}

}  // extern "C"
