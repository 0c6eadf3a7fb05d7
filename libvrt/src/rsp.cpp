/*
 * Prepares the data memory and lookup tables that recompiled microcode works with, then runs one
 * task at a time through the host's callback. The callback must be set before run_rsp_task, and
 * init_rsp_tables must run before microcode reads the tables. Data memory is a single shared
 * buffer, so tasks must not overlap.
 */
#include "libvrt/src/rsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"

namespace vrt {

uint8_t rsp_dmem[rsp_dmem_size];
RspLookupTables rsp_lookup_tables;

namespace {
RspMicrocodeCallbacks rsp_callbacks;

uint16_t reciprocal_entry(uint64_t i) {
    // Entry 0 would come to 0x20000, which truncates to 0 in 16 bits, so it is set to the maximum.
    if (i == 0) {
        return 0xFFFF;
    }
    // The cast drops a leading 1 that the other entries share: i = 1 gives 0x1FF00, stored as
    // 0xFF00.
    return static_cast<uint16_t>(((1ull << 34) / (512 + i) + 1) >> 8);
}

uint16_t inverse_sqrt_entry(uint64_t i) {
    const uint64_t a = (512 + i) >> (i & 1);
    const uint64_t limit = 1ull << 44;
    // The result is the smallest r, not below 0x20000, that satisfies this. Integer arithmetic
    // decides, so floating-point rounding cannot change an entry. For i = 0, a is 512 and r is
    // 185363, stored as 0x6A09 after the shift and truncation.
    auto reaches = [&](uint64_t r) { return (r + 1) * (r + 1) * a >= limit; };
    // The floating-point root lands within a step or two of the answer.
    uint64_t r = std::max<uint64_t>(0x20000, static_cast<uint64_t>(std::sqrt(double(limit) / double(a))));
    while (r > 0x20000 && reaches(r - 1)) {
        --r;
    }
    while (!reaches(r)) {
        ++r;
    }
    return static_cast<uint16_t>(r >> 1);
}
}  // namespace

void set_rsp_microcode_callbacks(const RspMicrocodeCallbacks& callbacks) { rsp_callbacks = callbacks; }

void init_rsp_tables() {
    for (uint64_t i = 0; i < 512; ++i) {
        rsp_lookup_tables.reciprocal[i] = reciprocal_entry(i);
        rsp_lookup_tables.inverse_sqrt[i] = inverse_sqrt_entry(i);
    }
}

bool run_rsp_task(uint8_t* rdram, const guestos::OSTask* task) {
    VORN_CHECK(rsp_callbacks.get_rsp_microcode != nullptr);
    const RspMicrocodeFunction microcode = rsp_callbacks.get_rsp_microcode(task);
    if (microcode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }
    // A plain copy keeps the native word order. The data copied below ends at 0xF80, short of the
    // task at 0xFC0.
    std::memcpy(rsp_dmem + rsp_dmem_task_offset, task, sizeof(guestos::OSTask));
    // The data is taken from KSEG0 at its 8-byte-aligned, 24-bit address, so the
    // copy stays inside the console's RAM window of guest memory.
    const uint32_t data_address = guest_kseg0 | (task->ucode_data & 0xFFFFF8u);
    std::memcpy(rsp_dmem, guest_pointer(rdram, data_address), rsp_dmem_data_size);

    const RspExitReason exit_reason = microcode(rdram, task->ucode);
    if (exit_reason != RspExitReason::Broke) {
        std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type,
                     static_cast<int>(exit_reason));
        return false;
    }
    return true;
}

}  // namespace vrt
