/* What C text printed by the recompiler's C generator needs: the register
 * context from libvrt/vrt.h, guest memory access, integer and floating-point
 * helpers, and the runtime entry points it calls. Guest address A lives at
 * rdram + sext(A) + 0x80000000 in native 32-bit words (bytes at A ^ 3,
 * halfwords at A ^ 2, doublewords high word first). */
#ifndef VORN_VRT_RECOMP_H
#define VORN_VRT_RECOMP_H

#include <math.h>
#include <stdint.h>

#include "libvrt/vrt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t gpr;

#ifndef VRT_FUNC
#define VRT_FUNC
#endif

#define S32(x) ((int32_t)(x))
#define U32(x) ((uint32_t)(x))
#define S64(x) ((int64_t)(x))
#define U64(x) ((uint64_t)(x))
#define SIGNED(x) ((int64_t)(x))

#define ADD32(a, b) ((gpr)(int64_t)(int32_t)((uint32_t)(a) + (uint32_t)(b)))
#define SUB32(a, b) ((gpr)(int64_t)(int32_t)((uint32_t)(a) - (uint32_t)(b)))
#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

/* Host offset of guest address a + b. sext32(a + b) + 0x80000000 equals the
 * 32-bit sum with its top bit flipped, zero-extended; written as one 32-bit
 * addition, a constant offset and the 0x80000000 fold into one immediate and
 * the access addresses rdram + offset directly. Loads pass (base, offset),
 * stores (offset, base). */
#define VRT_OFFSET(a, b) ((uint32_t)((uint32_t)(a) + (uint32_t)(b) + 0x80000000u))
#define MEM_W(a, b) (*(int32_t*)(rdram + VRT_OFFSET(a, b)))
#define MEM_WU(a, b) (*(uint32_t*)(rdram + VRT_OFFSET(a, b)))
#define MEM_H(a, b) (*(int16_t*)(rdram + (VRT_OFFSET(a, b) ^ 2)))
#define MEM_HU(a, b) (*(uint16_t*)(rdram + (VRT_OFFSET(a, b) ^ 2)))
#define MEM_B(a, b) (*(int8_t*)(rdram + (VRT_OFFSET(a, b) ^ 3)))
#define MEM_BU(a, b) (*(uint8_t*)(rdram + (VRT_OFFSET(a, b) ^ 3)))
#define LD(a, b) (((uint64_t)(uint32_t)MEM_W(a, b) << 32) | (uint32_t)MEM_W((a) + 4, b))
#define SD(value, offset, base)                                   \
    do {                                                          \
        uint64_t vrt_sd_value = (value);                          \
        MEM_W(offset, base) = (int32_t)(vrt_sd_value >> 32);      \
        MEM_W((offset) + 4, base) = (int32_t)vrt_sd_value;        \
    } while (0)

/* The native word holding guest address (a multiple of 4). */
static inline uint32_t* vrt_word(uint8_t* rdram, uint32_t address) {
    return (uint32_t*)(rdram + VRT_OFFSET(address, 0));
}

/* Unaligned loads and stores a word at a time: a native word holds the
 * guest word's value, so the bytes of the guest word from address A on are
 * the word shifted left by 8 * (A & 3), those up to A the word shifted right
 * by 24 - 8 * (A & 3). A doubleword is its two words, high word first. The
 * 32-bit loads sign-extend the merged word. */
static inline gpr do_lwl(uint8_t* rdram, gpr old, gpr base, int64_t offset) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint32_t shift = 8 * (address & 3);
    uint32_t word = *vrt_word(rdram, address & ~3u);
    return (gpr)(int64_t)(int32_t)((word << shift) | ((uint32_t)old & ((1u << shift) - 1)));
}
static inline gpr do_lwr(uint8_t* rdram, gpr old, gpr base, int64_t offset) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint32_t shift = 24 - 8 * (address & 3);
    uint32_t word = *vrt_word(rdram, address & ~3u);
    return (gpr)(int64_t)(int32_t)((word >> shift) | ((uint32_t)old & ~(0xFFFFFFFFu >> shift)));
}
static inline uint64_t vrt_read_doubleword(uint8_t* rdram, uint32_t address) {
    return ((uint64_t)*vrt_word(rdram, address) << 32) | *vrt_word(rdram, address + 4);
}
/* Replaces the bits of the doubleword at address that keep leaves clear;
 * a word none of whose bytes change is not written. */
static inline void vrt_merge_doubleword(uint8_t* rdram, uint32_t address, uint64_t keep, uint64_t bits) {
    uint32_t* high = vrt_word(rdram, address);
    uint32_t* low = vrt_word(rdram, address + 4);
    if ((uint32_t)(keep >> 32) != 0xFFFFFFFFu) *high = (*high & (uint32_t)(keep >> 32)) | (uint32_t)(bits >> 32);
    if ((uint32_t)keep != 0xFFFFFFFFu) *low = (*low & (uint32_t)keep) | (uint32_t)bits;
}
static inline gpr do_ldl(uint8_t* rdram, gpr old, gpr base, int64_t offset) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint32_t shift = 8 * (address & 7);
    uint64_t doubleword = vrt_read_doubleword(rdram, address & ~7u);
    return (doubleword << shift) | (old & ((1ull << shift) - 1));
}
static inline gpr do_ldr(uint8_t* rdram, gpr old, gpr base, int64_t offset) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint32_t shift = 56 - 8 * (address & 7);
    uint64_t doubleword = vrt_read_doubleword(rdram, address & ~7u);
    return (doubleword >> shift) | (old & ~(~0ull >> shift));
}
/* The word stores write only the bytes they change, without reading the
 * word, so that a later read of the word is not stalled behind a merge. */
static inline void do_swl(uint8_t* rdram, int64_t offset, gpr base, gpr value) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint8_t* word = (uint8_t*)vrt_word(rdram, address & ~3u);
    uint32_t bytes = (uint32_t)value >> (8 * (address & 3));
    switch (address & 3) {
        case 0: *(uint32_t*)word = bytes; break;
        case 1:
            *(uint16_t*)word = (uint16_t)bytes;
            word[2] = (uint8_t)(bytes >> 16);
            break;
        case 2: *(uint16_t*)word = (uint16_t)bytes; break;
        default: word[0] = (uint8_t)bytes; break;
    }
}
static inline void do_swr(uint8_t* rdram, int64_t offset, gpr base, gpr value) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint8_t* word = (uint8_t*)vrt_word(rdram, address & ~3u);
    uint32_t bytes = (uint32_t)value << (24 - 8 * (address & 3));
    switch (address & 3) {
        case 3: *(uint32_t*)word = bytes; break;
        case 2:
            word[1] = (uint8_t)(bytes >> 8);
            *(uint16_t*)(word + 2) = (uint16_t)(bytes >> 16);
            break;
        case 1: *(uint16_t*)(word + 2) = (uint16_t)(bytes >> 16); break;
        default: word[3] = (uint8_t)(bytes >> 24); break;
    }
}
static inline void do_sdl(uint8_t* rdram, int64_t offset, gpr base, gpr value) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint32_t shift = 8 * (address & 7);
    vrt_merge_doubleword(rdram, address & ~7u, ~(~0ull >> shift), value >> shift);
}
static inline void do_sdr(uint8_t* rdram, int64_t offset, gpr base, gpr value) {
    uint32_t address = (uint32_t)(base + (uint64_t)offset);
    uint32_t shift = 56 - 8 * (address & 7);
    vrt_merge_doubleword(rdram, address & ~7u, ~(~0ull << shift), value << shift);
}

/* Multiplication and division into lo and hi. A zero divisor gives the
 * results the live code gives (no trap); so does INT64_MIN / -1. */
static inline void DMULT(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    __int128 r = (__int128)a * b;
    *lo = (uint64_t)r;
    *hi = (uint64_t)(r >> 64);
}
static inline void DMULTU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    unsigned __int128 r = (unsigned __int128)a * b;
    *lo = (uint64_t)r;
    *hi = (uint64_t)(r >> 64);
}
static inline void DIV32(int32_t a, int32_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = a < 0 ? 1 : (uint64_t)-1;
        *hi = (uint64_t)(int64_t)a;
        return;
    }
    int64_t q = (int64_t)a / b, r = (int64_t)a % b;
    *lo = (uint64_t)(int64_t)(int32_t)q;
    *hi = (uint64_t)(int64_t)(int32_t)r;
}
static inline void DIVU32(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = (uint64_t)-1;
        *hi = (uint64_t)(int64_t)(int32_t)a;
        return;
    }
    *lo = (uint64_t)(int64_t)(int32_t)(a / b);
    *hi = (uint64_t)(int64_t)(int32_t)(a % b);
}
static inline void DDIV(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = a < 0 ? 1 : (uint64_t)-1;
        *hi = (uint64_t)a;
        return;
    }
    if (a == INT64_MIN && b == -1) b = 1;
    *lo = (uint64_t)(a / b);
    *hi = (uint64_t)(a % b);
}
static inline void DDIVU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = (uint64_t)-1;
        *hi = a;
        return;
    }
    *lo = a / b;
    *hi = a % b;
}

/* Conversions; the Cvt forms to integers use the current rounding mode. A
 * value an integer conversion cannot hold (NaN, an infinity, out of range of
 * either sign) gives the largest integer, the console's default result of an
 * invalid conversion; a plain C cast of it would be undefined. */
static inline int32_t vrt_to_s32(double rounded) {
    return rounded >= -2147483648.0 && rounded < 2147483648.0 ? (int32_t)rounded : INT32_MAX;
}
static inline int64_t vrt_to_s64(double rounded) {
    return rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0 ? (int64_t)rounded : INT64_MAX;
}
#define CVT_S_W(x) ((float)(int32_t)(x))
#define CVT_W_S(x) vrt_to_s32(rintf(x))
#define CVT_D_W(x) ((double)(int32_t)(x))
#define CVT_W_D(x) vrt_to_s32(rint(x))
#define CVT_D_S(x) ((double)(x))
#define CVT_S_D(x) ((float)(x))
#define CVT_D_L(x) ((double)(int64_t)(x))
#define CVT_L_D(x) vrt_to_s64(rint(x))
#define CVT_S_L(x) ((float)(int64_t)(x))
#define CVT_L_S(x) vrt_to_s64(rintf(x))
#define TRUNC_W_S(x) vrt_to_s32(truncf(x))
#define TRUNC_W_D(x) vrt_to_s32(trunc(x))
#define TRUNC_L_S(x) vrt_to_s64(truncf(x))
#define TRUNC_L_D(x) vrt_to_s64(trunc(x))
#define ROUND_W_S(x) vrt_to_s32(roundf(x))
#define ROUND_W_D(x) vrt_to_s32(round(x))
#define ROUND_L_S(x) vrt_to_s64(roundf(x))
#define ROUND_L_D(x) vrt_to_s64(round(x))
#define CEIL_W_S(x) vrt_to_s32(ceilf(x))
#define CEIL_W_D(x) vrt_to_s32(ceil(x))
#define CEIL_L_S(x) vrt_to_s64(ceilf(x))
#define CEIL_L_D(x) vrt_to_s64(ceil(x))
#define FLOOR_W_S(x) vrt_to_s32(floorf(x))
#define FLOOR_W_D(x) vrt_to_s32(floor(x))
#define FLOOR_L_S(x) vrt_to_s64(floorf(x))
#define FLOOR_L_D(x) vrt_to_s64(floor(x))

#define CHECK_FR(ctx, n) ((void)0)
#define NAN_CHECK(x) ((void)0)
#ifndef TRACE_ENTRY
#define TRACE_ENTRY()
#endif
#ifndef TRACE_RETURN
#define TRACE_RETURN()
#endif

/* Relocated immediates against the loaded address of a section. */
extern uint32_t* section_addresses;
#define RELOC_HI16(section, offset) ((((section_addresses[section] + (offset)) + 0x8000u) >> 16) & 0xFFFFu)
#define RELOC_LO16(section, offset) ((section_addresses[section] + (offset)) & 0xFFFFu)
extern uint32_t* reference_section_addresses;
#define REF_RELOC_HI16(section, offset) \
    ((((reference_section_addresses[section] + (offset)) + 0x8000u) >> 16) & 0xFFFFu)
#define REF_RELOC_LO16(section, offset) ((reference_section_addresses[section] + (offset)) & 0xFFFFu)

/* Runtime entry points. */
vrt_func_t* get_function(int32_t vram);
#define LOOKUP_FUNC(address) get_function((int32_t)(address))
void switch_error(const char* function_name, uint32_t vram, uint32_t table_vram);
void do_break(uint32_t vram);
void cop0_status_write(vrt_context* ctx, uint32_t value);
uint32_t cop0_status_read(vrt_context* ctx);
uint32_t get_cop1_cs(void);
void set_cop1_cs(uint32_t value);
void vrt_syscall_handler(uint8_t* rdram, vrt_context* ctx, uint32_t vram);
void pause_self(uint8_t* rdram);
void vrt_trigger_event(uint8_t* rdram, vrt_context* ctx, uint32_t event_index);

#ifdef __cplusplus
}
#endif

#endif
