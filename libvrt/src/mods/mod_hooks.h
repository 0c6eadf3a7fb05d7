// Hook slots: one per hooked place (a game function's entry or its return).
// The hooked code calls trigger_hook_slot with the slot number; the slot's
// callbacks run on the hooked function's own register file, which each
// callback starts from and which the function gets back unchanged. A
// per-thread stack keeps the register file of every trigger in progress, so
// that the return-value exports can hand a return hook what the function
// returned.
//
// Like the event table, the slot table is written only while a load runs and
// is never destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "libvrt/src/mods/mod_events.h"
#include "libvrt/vrt.h"

namespace vrt::mods {

struct HookKey {
    uint32_t section_vrom;
    uint32_t vram;
    bool at_return;
    bool operator==(const HookKey&) const = default;
};

struct HookKeyHash {
    size_t operator()(const HookKey& key) const {
        const uint64_t packed = (uint64_t{key.section_vrom} << 32 | key.vram) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(packed ^ (packed >> 29)) ^ static_cast<size_t>(key.at_return);
    }
};

struct HookSlot {
    std::vector<EventCallback> callbacks;
    bool is_return = false;
};

// A slot at or above the table size prints a line on standard output and
// ends the process. A callback that throws still pops its frame.
void trigger_hook_slot(uint8_t* rdram, vrt_context* ctx, size_t slot);
void resize_hook_table(size_t count);
void set_hook_slot_flag(size_t slot, bool is_return);
void add_hook_callback(size_t slot, size_t mod_index, ModFunction function);
// Entry slots run the first-loaded mod first, return slots the last-loaded.
void sort_hook_callbacks(ModContext& context);
void clear_hook_table();
size_t hook_table_size();

// The register file of the innermost trigger in progress on this thread, or
// an all-zero one when there is none.
const vrt_context& current_hook_frame();

// Registers the eleven "vrthook_get_return_*" exports.
void register_hook_exports();

}  // namespace vrt::mods
