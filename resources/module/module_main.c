/* The game module's own source, compiled with the generated code: the
 * module's one export vorn_module_init, the runtime entry points the
 * generated code calls, and the import table through which every console
 * operating-system call of the game reaches its host-table slot. The module
 * needs no symbol of the host: everything goes through the host table. */
#include "vrt.h"
#include "vorn_module.h"
#include "vrt_overlays.inl"

#ifndef VORN_MODULE_ROM_SHA1
#error "VORN_MODULE_ROM_SHA1 is set by the module build"
#endif

#define VORN_EXPORT __attribute__((visibility("default")))

/* Names the symbol list gives two of the game's functions. */
#define VORN_ENTRY_FUNCTION vrt_entrypoint
#define VORN_POINTER_FUNCTION vorn_pointer_function

static const vorn_host_api* host;
static vorn_module_descriptor descriptor;

/* The link address of every section, by section index, for relocated
 * immediates; sections are not moved, so these stay the link addresses. */
static uint32_t section_link_addresses[ARRLEN(section_table)];
uint32_t* section_addresses = section_link_addresses;
uint32_t* reference_section_addresses = section_link_addresses;
uint32_t base_event_index = 0;

vrt_func_t* get_function(int32_t vram) {
    return host->get_function(vram);
}

void switch_error(const char* function_name, uint32_t vram, uint32_t table_vram) {
    host->switch_error(function_name, vram, table_vram);
}

void do_break(uint32_t vram) {
    host->do_break(vram);
}

void vorn_guest_poll(uint8_t* rdram) {
    host->guest_poll(rdram);
}

/* A thread that pauses itself waits for host messages until the runtime
 * ends it. */
void pause_self(uint8_t* rdram) {
    for (;;) host->guest_wait(rdram);
}

/* The game module has no mod events. */
void vrt_trigger_event(uint8_t* rdram, vrt_context* ctx, uint32_t event_index) {
    (void)rdram;
    (void)ctx;
    (void)event_index;
}

/* Status register: only the FR bit has an effect here; it selects where the
 * odd single-precision registers live. */
void cop0_status_write(vrt_context* ctx, uint32_t value) {
    const uint32_t fr = 0x4000000u;
    if ((value ^ ctx->cop0_status) & fr) {
        const int fr_mode = (value & fr) != 0;
        ctx->f_odd = fr_mode ? &ctx->f1.u32l : (uint32_t*)((uint8_t*)&ctx->f0 + 4);
        ctx->fr_mode = (uint8_t)fr_mode;
    }
    ctx->cop0_status = value;
}

uint32_t cop0_status_read(vrt_context* ctx) {
    return ctx->cop0_status;
}

/* The FPU control word of the calling guest thread; its rounding bits
 * (nearest, toward zero, up, down) set the host's rounding mode. Written
 * directly to the floating-point control register so that the module needs
 * no math library. */
static _Thread_local uint32_t cop1_control;

uint32_t get_cop1_cs(void) {
    return cop1_control;
}

void set_cop1_cs(uint32_t value) {
    cop1_control = value;
#if defined(__x86_64__)
    static const uint32_t modes[4] = {0u << 13, 3u << 13, 2u << 13, 1u << 13};
    uint32_t csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr = (csr & ~(3u << 13)) | modes[value & 3];
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#elif defined(__aarch64__)
    static const uint64_t modes[4] = {0ull << 22, 3ull << 22, 1ull << 22, 2ull << 22};
    uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr = (fpcr & ~(3ull << 22)) | modes[value & 3];
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

/* The game calls an import through a stub that puts the slot number in $at
 * and executes syscall. */
#define VORN_CALL_GUEST(member) host->member(rdram, ctx)
#define VORN_CALL_GUEST_INT(member) host->member(rdram, ctx, (int32_t)ctx->r4)
#define VORN_CALL_GUEST_U32(member) host->member(rdram, ctx, (uint32_t)ctx->r4)
#define VORN_CALL_RDRAM(member) host->member(rdram)
#define VORN_CALL_BREAK(member) host->member((uint32_t)ctx->r4)

void vrt_syscall_handler(uint8_t* rdram, vrt_context* ctx, uint32_t vram) {
    switch ((uint32_t)ctx->r1) {
#define VORN_IMPORT(slot, member, form) \
    case slot:                          \
        VORN_CALL_##form(member);       \
        return;
#include "vorn_imports.def"
#undef VORN_IMPORT
    default:
        host->do_break(vram); /* not an import: a real syscall the game cannot make here */
    }
}

static int host_table_complete(const vorn_host_api* table) {
    void (*const* slots)(void) = (void (*const*)(void))((const uint8_t*)table + 8);
    for (int k = 0; k < VORN_HOST_API_SLOTS; ++k) {
        if (slots[k] == 0) return 0;
    }
    return 1;
}

static int32_t entrypoint_vram(void) {
    for (size_t s = 0; s < ARRLEN(section_table); ++s) {
        for (size_t f = 0; f < section_table[s].num_funcs; ++f) {
            if (section_table[s].funcs[f].func == VORN_ENTRY_FUNCTION) {
                return (int32_t)(section_table[s].ram_addr + section_table[s].funcs[f].offset);
            }
        }
    }
    return 0;
}

VORN_EXPORT const vorn_module_descriptor* vorn_module_init(const vorn_host_api* table) {
    if (table == 0 || table->abi != VORN_MODULE_ABI || table->size != VORN_HOST_API_SIZE ||
        !host_table_complete(table)) {
        return 0;
    }
    host = table;
    for (size_t s = 0; s < ARRLEN(section_table); ++s) {
        if (section_table[s].index < ARRLEN(section_table)) {
            section_link_addresses[section_table[s].index] = section_table[s].ram_addr;
        }
    }
    descriptor.abi = VORN_MODULE_ABI;
    descriptor.descriptor_size = sizeof(vorn_module_descriptor);
    descriptor.section_size = sizeof(SectionTableEntry);
    descriptor.function_size = sizeof(FuncEntry);
    descriptor.context_size = sizeof(vrt_context);
    descriptor.entrypoint_vram = entrypoint_vram();
    descriptor.entrypoint = VORN_ENTRY_FUNCTION;
    descriptor.sections = section_table;
    descriptor.section_count = ARRLEN(section_table);
    descriptor.pointer_function = VORN_POINTER_FUNCTION;
    descriptor.rom_sha1 = VORN_MODULE_ROM_SHA1;
    return &descriptor;
}
