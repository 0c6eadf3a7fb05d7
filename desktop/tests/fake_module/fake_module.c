/* A stand-in game module for the loader tests. One source, built in several
 * variants (-D FAKE_...), each breaking one rule of the module interface. The
 * good variant reports the ROM SHA-1 named by the environment variable
 * VORN_TEST_MODULE_SHA1 when it is set, so tests can match the application's
 * build constant. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "desktop/game/module_abi.h"

#define FAKE_SHA1 "0123456789abcdef0123456789abcdef01234567"
#define FAKE_SHA1_UPPERCASE "0123456789ABCDEF0123456789ABCDEF01234567"

/* What the tests read back through dlsym. */
__attribute__((visibility("default"))) const vorn_host_api* fake_module_host = NULL;
__attribute__((visibility("default"))) int64_t fake_module_last_x = 0;
__attribute__((visibility("default"))) int64_t fake_module_last_y = 0;
__attribute__((visibility("default"))) int fake_module_calls = 0;

static void entry(uint8_t* rdram, vrt_context* ctx) {
    (void)rdram;
    (void)ctx;
}

/* Records its position arguments, then overwrites every register so that a
 * caller that fails to restore the context shows it. */
static void pointer_function(uint8_t* rdram, vrt_context* ctx) {
    (void)rdram;
    fake_module_last_x = (int64_t)ctx->r4;
    fake_module_last_y = (int64_t)ctx->r5;
    fake_module_calls++;
    memset(ctx, 0xA5, sizeof *ctx);
}

static FuncEntry functions[] = {
    {entry, 0, 8},
    {pointer_function, 0x20, 8},
};

static SectionTableEntry sections[] = {
    {0x1000, 0x80000400, 0x40, functions, 2, NULL, 0, 0},
};

static vorn_module_descriptor descriptor __attribute__((unused)) = {
    VORN_MODULE_ABI,
    sizeof(vorn_module_descriptor),
    sizeof(SectionTableEntry),
    sizeof(FuncEntry),
    sizeof(vrt_context),
    0,
    entry,
    sections,
    1,
    pointer_function,
    FAKE_SHA1,
};

#ifndef FAKE_NO_EXPORT
__attribute__((visibility("default"))) const vorn_module_descriptor* vorn_module_init(const vorn_host_api* host) {
    fake_module_host = host;
#if defined(FAKE_INIT_NULL)
    return NULL;
#endif
#if defined(FAKE_ABI_2)
    descriptor.abi = 2;
    descriptor.descriptor_size = 72;
    descriptor.section_count = 0;
#elif defined(FAKE_DESCRIPTOR_72)
    descriptor.descriptor_size = 72;
#elif defined(FAKE_ZERO_SECTIONS)
    descriptor.section_count = 0;
#elif defined(FAKE_SHA1_UPPER)
    descriptor.rom_sha1 = FAKE_SHA1_UPPERCASE;
#elif defined(FAKE_SHA1_TRAILING_BLANK)
    descriptor.rom_sha1 = FAKE_SHA1 " ";
#elif defined(FAKE_SHA1_EMPTY)
    descriptor.rom_sha1 = "";
#else
    {
        static char wanted_copy[64];
        const char* wanted = getenv("VORN_TEST_MODULE_SHA1");
        if (wanted != NULL && wanted[0] != '\0') {
            strncpy(wanted_copy, wanted, sizeof wanted_copy - 1);
            descriptor.rom_sha1 = wanted_copy;
        }
    }
#endif
    return &descriptor;
}
#endif
