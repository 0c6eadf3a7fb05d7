/*
 * Holds two small C sources as text and hands out one of them, chosen by a flag. Both export a
 * function named vorn_probe with default visibility that returns a pointer to a static table, so
 * the symbol to look for is the same whichever was chosen. The plain source needs standard C
 * headers alone. The other compiles only where "vrt.h" and "libvrt/sections.h" are on the include
 * path, and it defines get_function, switch_error and vorn_guest_poll itself, so that its own
 * calls to them need no other object.
 */
#include "setup/compiler_probe.h"

namespace vorn::setup {

namespace {

// Exercises the C library, designated initializers, function pointers,
// assertions and an exported symbol.
constexpr const char* plain_probe = R"(#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <math.h>
#include <assert.h>

typedef struct Entry {
    void (*f)(uint8_t*, void*);
    uint32_t n;
} Entry;

static void leaf(uint8_t* r, void* c) {
    (void)c;
    r[0] = (uint8_t)fabs(-1.0);
}

static const Entry table[1] = {{.f = leaf, .n = 1}};

__attribute__((visibility("default"))) const Entry* vorn_probe(void) {
    assert(table[0].n == 1);
    return table;
}
)";

// Written like the generated game code, against the module's own runtime
// headers and their macros. Null pointers are spelled so that C17 accepts them.
constexpr const char* runtime_header_probe = R"(#include "vrt.h"
#include "libvrt/sections.h"

vrt_func_t* get_function(int32_t vram) {
    (void)vram;
    return (vrt_func_t*)0;
}

void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    (void)func;
    (void)vram;
    (void)jtbl;
}

void vorn_guest_poll(uint8_t* rdram) {
    (void)rdram;
}

VRT_FUNC void vorn_probe_function(uint8_t* rdram, vrt_context* ctx) {
    uint64_t hi = 0, lo = 0, result = 0;
    int c1cs = 0;
    (void)hi;
    (void)lo;
    (void)result;
    (void)c1cs;
    gpr jr_addend_80005244 = ctx->r3;
    ctx->r29 = S32(0X803F << 16);
    ctx->r8 = ADD32(ctx->r8, 0X5A40);
    if (ctx->r8 == ctx->r9) {
        ctx->r6 = ADD32(ctx->r4, 0X1);
        goto L_80000430;
    }
L_80000420:
    {
        extern void vorn_guest_poll(uint8_t* rdram);
        vorn_guest_poll(rdram);
    }
    ctx->r2 = MEM_W(ctx->r3, 0X0);
    MEM_W(0X10, ctx->r29) = ctx->r31;
    ctx->f0.fl = CVT_S_W(ctx->f0.u32l);
    if (ctx->r2 != 0) {
        goto L_80000420;
    }
L_80000430:
    switch (jr_addend_80005244 >> 2) {
    case 0:
        goto L_80000420;
    case 1:
        goto L_80000430;
    default:
        switch_error(__func__, 0x80005244, 0x80000518);
    }
    LOOKUP_FUNC(ctx->r8)(rdram, ctx);
    return;
}

static FuncEntry probe_funcs[] = {
    {.func = vorn_probe_function, .offset = 0x00000000, .rom_size = 0x0000003C},
};

static SectionTableEntry probe_sections[] = {
    {.rom_addr = 0x00001000,
     .ram_addr = 0x80000400,
     .size = 0x000D5640,
     .funcs = probe_funcs,
     .num_funcs = ARRLEN(probe_funcs),
     .relocs = 0,
     .num_relocs = 0,
     .index = 0},
};

__attribute__((visibility("default"))) const SectionTableEntry* vorn_probe(void) {
    return probe_sections;
}
)";

}  // namespace

// The result is a copy of a constant, so the caller may change it freely. The tables behind
// vorn_probe differ in type (Entry or SectionTableEntry), so code that loads the symbol must know
// which source it compiled before reading one.
std::string probe_source(bool runtime_headers) {
    return runtime_headers ? runtime_header_probe : plain_probe;
}

}  // namespace vorn::setup
