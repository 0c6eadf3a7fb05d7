// The mod API functions that mod code imports by name from the runtime: the
// calling mod's option values, freeing strings handed to the guest, the
// mod's version, switching the save file, dependency state and paths.
// Arguments come from r4 to r6, results go to r2 (sign-extended) or f0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libvrt/src/mods/config/option_types.h"
#include "libvrt/vrt.h"

namespace vrt::mods {

// Longest guest string an export reads, terminator excluded.
inline constexpr size_t guest_string_limit = 4096;

// The zero-terminated guest string at the address, read byte by byte in
// guest byte order. "" when it runs past guest memory or past the limit.
std::string read_guest_string(uint8_t* rdram, uint32_t address);
// Copies the text into a new guest-heap block and puts its guest address in
// r2; r2 = 0 when the heap has no block to give.
void return_guest_string(uint8_t* rdram, vrt_context* ctx, std::string_view text);

// What the integer and floating-point getters answer for a value: an Enum
// choice's 32 bits, a Number truncated toward zero (clamped to int32, NaN 0),
// a Bool as 0 or 1, anything else 0.
int32_t option_as_s32(const config::OptionValue& value);
double option_as_double(const config::OptionValue& value);

void vrt_get_config_u32(uint8_t* rdram, vrt_context* ctx, size_t mod_index);
void vrt_get_config_double(uint8_t* rdram, vrt_context* ctx, size_t mod_index);
void vrt_get_config_string(uint8_t* rdram, vrt_context* ctx, size_t mod_index);
void vrt_free_config_string(uint8_t* rdram, vrt_context* ctx);
void vrt_get_mod_version(uint8_t* rdram, vrt_context* ctx, size_t mod_index);
void vrt_change_save_file(uint8_t* rdram, vrt_context* ctx, size_t mod_index);
void vrt_get_save_file_path(uint8_t* rdram, vrt_context* ctx);
void vrt_get_mod_folder_path(uint8_t* rdram, vrt_context* ctx);
void vrt_get_mod_file_path(uint8_t* rdram, vrt_context* ctx, size_t mod_index);
void vrt_is_dependency_met(uint8_t* rdram, vrt_context* ctx, size_t mod_index);

// Registers the ten functions above by name (the first registration wins).
void register_config_api_exports();

}  // namespace vrt::mods
