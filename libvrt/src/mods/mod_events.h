// Events: the process-wide table of callbacks per global event number, and
// the trigger that mod code and regenerated game code call. Numbers below
// vrt::base_event_count() are the game's; each code mod of a load owns the
// block after them that the loader hands out.
//
// The table is written only while a load runs (mod mutex held, no guest code
// running) and only read afterwards, so it has no lock. It is never
// destroyed: guest threads may still trigger while the process exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "libvrt/vrt.h"

namespace vrt::mods {

class ModContext;

// The native entry of a mod function.
using ModFunction = std::variant<vrt_func_t*>;

struct EventCallback {
    size_t mod_index;  // the owning opened mod: the sort key
    ModFunction function;
};

// Runs every callback of the event, each on the register file as it was at
// the trigger; the caller gets its registers back. An event number at or
// above the table size prints a line on standard output and ends the
// process.
void trigger_mod_event(uint8_t* rdram, vrt_context* ctx, uint32_t event_index);
// Grows with empty lists or drops the lists from count on.
void resize_event_table(size_t count);
// The event index must be below the table size.
void add_event_callback(size_t event_index, size_t mod_index, ModFunction function);
// Orders every list by the load-order positions of the owning mods.
void sort_event_callbacks(ModContext& context);
void clear_event_table();
size_t event_table_size();

// Prints the line on standard output and ends the process at once, without
// running exit handlers that other threads could still depend on.
[[noreturn]] void end_process_with_line(const char* line);

}  // namespace vrt::mods
