// The calling convention of the guest services: arguments in r4 to r7 (the
// low 32 bits) and then as words on the guest stack at r29 + 16, + 20, ...;
// a 64-bit argument takes two words, high first; a float argument in f12.
// Results go to r2 (32-bit values sign-extended) or, split in two, to r2 and r3.
#pragma once

#include <cstdint>
#include <cstdio>

#include "guestcore/guest_memory.h"
#include "libvrt/vrt.h"

namespace vrt {

// Argument word n (0 to 3 from r4 to r7, 4 and up from the guest stack).
inline uint32_t service_arg(const uint8_t* rdram, const vrt_context* ctx, int n) {
    if (n < 4) {
        return static_cast<uint32_t>((&ctx->r4)[n]);
    }
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16 + 4 * static_cast<uint32_t>(n - 4));
}

inline int32_t service_arg_s32(const uint8_t* rdram, const vrt_context* ctx, int n) {
    return static_cast<int32_t>(service_arg(rdram, ctx, n));
}

// A 64-bit argument in argument words n (high) and n + 1 (low).
inline uint64_t service_arg64(const uint8_t* rdram, const vrt_context* ctx, int n) {
    return (static_cast<uint64_t>(service_arg(rdram, ctx, n)) << 32) | service_arg(rdram, ctx, n + 1);
}

// The single-precision argument in f12.
inline float service_arg_float(const vrt_context* ctx) { return ctx->f12.fl; }

inline uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

inline void set_result_s32(vrt_context* ctx, int32_t value) { ctx->r2 = sign_extend(static_cast<uint32_t>(value)); }
// A 32-bit result is sign-extended whatever its type: the guest's 64-bit
// registers always hold 32-bit values that way, and recompiled code that
// tests the sign (bltz, slt) reads the full register.
inline void set_result_u32(vrt_context* ctx, uint32_t value) { ctx->r2 = sign_extend(value); }
// High word in r2, low word in r3, each sign-extended.
inline void set_result_u64(vrt_context* ctx, uint64_t value) {
    ctx->r2 = sign_extend(static_cast<uint32_t>(value >> 32));
    ctx->r3 = sign_extend(static_cast<uint32_t>(value));
}

// True when [address, address + size) lies in guest memory. Records that go
// to host callbacks are checked first; a bad one is named on standard error
// and left alone instead of being read or written out of bounds.
inline bool check_guest_range(const char* what, uint32_t address, uint64_t size) {
    if (guest_range_writable(address, size)) {
        return true;
    }
    std::fprintf(stderr, "%s outside guest memory: 0x%08X (%llu bytes)\n", what, address,
                 static_cast<unsigned long long>(size));
    return false;
}

}  // namespace vrt
