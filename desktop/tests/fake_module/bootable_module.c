/* A stand-in game module that the runtime can boot: its entry point lies in
 * guest RAM, its one function records when it first ran (the first guest
 * instruction) and returns, and it reports the ROM SHA-1 the application
 * expects (BOOTABLE_ROM_SHA1, given by the build). Session tests start the
 * runtime with it; the session benchmark reads the time. */
#include <stdint.h>
#include <time.h>

#include "desktop/game/module_abi.h"

__attribute__((visibility("default"))) int64_t bootable_module_entry_ns = 0;
__attribute__((visibility("default"))) int bootable_module_entries = 0;

static void entry(uint8_t* rdram, vrt_context* ctx) {
    struct timespec now;
    (void)rdram;
    (void)ctx;
    clock_gettime(CLOCK_MONOTONIC, &now);
    __atomic_store_n(&bootable_module_entry_ns, (int64_t)now.tv_sec * 1000000000 + now.tv_nsec, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&bootable_module_entries, 1, __ATOMIC_SEQ_CST);
}

static void pointer_function(uint8_t* rdram, vrt_context* ctx) {
    (void)rdram;
    (void)ctx;
}

static FuncEntry functions[] = {
    {entry, 0, 8},
    {pointer_function, 0x20, 8},
};

static SectionTableEntry sections[] = {
    {0x1000, 0x80000400, 0x40, functions, 2, NULL, 0, 0},
};

static const vorn_module_descriptor descriptor = {
    VORN_MODULE_ABI,
    sizeof(vorn_module_descriptor),
    sizeof(SectionTableEntry),
    sizeof(FuncEntry),
    sizeof(vrt_context),
    (int32_t)0x80000400,
    entry,
    sections,
    1,
    pointer_function,
    BOOTABLE_ROM_SHA1,
};

__attribute__((visibility("default"))) const vorn_module_descriptor* vorn_module_init(const vorn_host_api* host) {
    (void)host;
    return &descriptor;
}
