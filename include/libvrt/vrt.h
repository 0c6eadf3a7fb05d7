/* The binary interface shared by the runtime, the generated game code and the
 * live code generator: the guest register file, the recompiled-function type
 * and the code-section records. The game module is compiled separately against
 * this header, so every offset and size below is fixed and checked. */
#ifndef VORN_LIBVRT_VRT_H
#define VORN_LIBVRT_VRT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef union vrt_fpr {
    double d;
    uint64_t u64;
    float fl;
    uint32_t u32l;
} vrt_fpr;

typedef struct vrt_context {
    /* Integer registers; 32-bit results are kept sign-extended. */
    uint64_t r0, r1, r2, r3, r4, r5, r6, r7;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t r16, r17, r18, r19, r20, r21, r22, r23;
    uint64_t r24, r25, r26, r27, r28, r29, r30, r31;
    /* Floating-point registers. Odd register n is f_odd[(n - 1) * 2]. */
    vrt_fpr f0, f1, f2, f3, f4, f5, f6, f7;
    vrt_fpr f8, f9, f10, f11, f12, f13, f14, f15;
    vrt_fpr f16, f17, f18, f19, f20, f21, f22, f23;
    vrt_fpr f24, f25, f26, f27, f28, f29, f30, f31;
    uint8_t reserved[16]; /* never read or written by the runtime */
    uint32_t* f_odd;
    uint32_t cop0_status;
    uint8_t fr_mode;
    uint8_t padding[3];
} vrt_context;

typedef void vrt_func_t(uint8_t* rdram, vrt_context* ctx);

typedef struct FuncEntry {
    vrt_func_t* func;
    uint32_t offset;   /* from the start of the section */
    uint32_t rom_size; /* bytes of code in the ROM */
} FuncEntry;

typedef struct SectionTableEntry {
    uint32_t rom_addr; /* ROM offset of the section's code */
    uint32_t ram_addr; /* link address in guest memory */
    uint32_t size;
    FuncEntry* funcs;
    size_t num_funcs;
    void* relocs; /* 16-byte relocation records, read by the mod system */
    size_t num_relocs;
    size_t index; /* slot in the section address table */
} SectionTableEntry;

/* One relocation record of a section (16 bytes). */
typedef struct vrt_reloc {
    uint32_t offset;
    uint32_t target_offset;
    uint16_t target_section;
    uint16_t padding;
    uint32_t kind;
} vrt_reloc;

#ifdef __cplusplus
}
#define VRT_STATIC_ASSERT static_assert
#else
#define VRT_STATIC_ASSERT _Static_assert
#endif

VRT_STATIC_ASSERT(sizeof(vrt_fpr) == 8, "vrt_fpr size");
VRT_STATIC_ASSERT(offsetof(vrt_context, r0) == 0, "r0");
VRT_STATIC_ASSERT(offsetof(vrt_context, r4) == 32, "r4");
VRT_STATIC_ASSERT(offsetof(vrt_context, r29) == 232, "r29");
VRT_STATIC_ASSERT(offsetof(vrt_context, r31) == 248, "r31");
VRT_STATIC_ASSERT(offsetof(vrt_context, f0) == 256, "f0");
VRT_STATIC_ASSERT(offsetof(vrt_context, f1) == 264, "f1");
VRT_STATIC_ASSERT(offsetof(vrt_context, f12) == 352, "f12");
VRT_STATIC_ASSERT(offsetof(vrt_context, f31) == 504, "f31");
VRT_STATIC_ASSERT(offsetof(vrt_context, reserved) == 512, "reserved");
VRT_STATIC_ASSERT(offsetof(vrt_context, f_odd) == 528, "f_odd");
VRT_STATIC_ASSERT(offsetof(vrt_context, cop0_status) == 536, "cop0_status");
VRT_STATIC_ASSERT(offsetof(vrt_context, fr_mode) == 540, "fr_mode");
VRT_STATIC_ASSERT(sizeof(vrt_context) == 544, "vrt_context size");
VRT_STATIC_ASSERT(offsetof(FuncEntry, func) == 0, "FuncEntry.func");
VRT_STATIC_ASSERT(offsetof(FuncEntry, offset) == 8, "FuncEntry.offset");
VRT_STATIC_ASSERT(offsetof(FuncEntry, rom_size) == 12, "FuncEntry.rom_size");
VRT_STATIC_ASSERT(sizeof(FuncEntry) == 16, "FuncEntry size");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, rom_addr) == 0, "rom_addr");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, ram_addr) == 4, "ram_addr");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, size) == 8, "size");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, funcs) == 16, "funcs");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, num_funcs) == 24, "num_funcs");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, relocs) == 32, "relocs");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, num_relocs) == 40, "num_relocs");
VRT_STATIC_ASSERT(offsetof(SectionTableEntry, index) == 48, "index");
VRT_STATIC_ASSERT(sizeof(SectionTableEntry) == 56, "SectionTableEntry size");
VRT_STATIC_ASSERT(sizeof(vrt_reloc) == 16, "vrt_reloc size");

#undef VRT_STATIC_ASSERT

#endif
