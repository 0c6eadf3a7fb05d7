// Names under which mod code may import runtime functions, and the game's
// own event names. The first registration of a name wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libvrt/vrt.h"

namespace vrt {

// A runtime function that also receives the calling mod's index.
using ext_base_export_t = void(uint8_t* rdram, vrt_context* ctx, size_t mod_index);

void register_base_export(const std::string& name, vrt_func_t* func);
void register_ext_base_export(const std::string& name, ext_base_export_t* func);
vrt_func_t* find_base_export(const std::string& name);
ext_base_export_t* find_ext_base_export(const std::string& name);

// Takes a null-terminated array of names; each gets its position as index,
// a repeated name keeps its first index.
void register_base_events(const char* const* names);
// The event's index, or -1 for an unknown name.
int64_t find_base_event_index(const std::string& name);
size_t base_event_count();

}  // namespace vrt
