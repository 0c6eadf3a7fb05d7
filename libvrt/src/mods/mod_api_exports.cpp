/*
 * Implements the calls through which mod code asks the runtime about its options, version,
 * dependencies and paths. An export reads its arguments from the guest registers, fetches strings
 * from guest memory with read_guest_string, asks the mod services and puts the answer in r2, f0 or
 * guest memory. Strings go back through return_guest_string, which allocates on the guest heap, so
 * the guest owns the block and has to free it. register_config_api_exports makes the functions
 * available by name.
 */
#include "libvrt/src/mods/mod_api_exports.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <variant>

#include "guestcore/guest_memory.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/guest_heap.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/save_file.h"

namespace vrt::mods {

namespace {

// A 64-bit MIPS register holds a 32-bit value sign-extended: 0x80001000 becomes
// 0xFFFFFFFF80001000.
uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Numbers beyond int32 clamp; NaN reads as 0.
int32_t number_to_s32(double value) {
    // Converting NaN or an out-of-range double to int32_t is undefined in C++, so these cases are
    // settled before the cast. 3000000000.0 gives 2147483647 and -2.7 gives -2.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

config::OptionValue option_of(uint8_t* rdram, const vrt_context* ctx, size_t mod_index) {
    return get_mod_config_value(mod_index, read_guest_string(rdram, static_cast<uint32_t>(ctx->r4)));
}

// Whether the text can be one file or folder name under the saves folder.
bool is_single_file_name(const std::string& name) {
    // Backslash and colon are refused as well because Windows treats them as path syntax. A zero
    // byte would end the name early in C file calls.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Makes the path absolute, so a relative one is resolved against the current directory, and
// returns it as UTF-8. A failure gives r2 = 0 instead of an exception.
void return_path(uint8_t* rdram, vrt_context* ctx, const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        ctx->r2 = 0;
        return;
    }
    const std::u8string text = absolute.u8string();
    return_guest_string(rdram, ctx, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace

std::string read_guest_string(uint8_t* rdram, uint32_t address) {
    std::string text;
    // The loop runs once more than the limit so that a string of exactly 4096 bytes still has its
    // terminator read.
    for (uint32_t i = 0; i <= guest_string_limit; ++i) {
        const uint32_t at = address + i;
        // The address is checked for each byte, before the read. The test for 0 catches an address
        // that wraps past 0xFFFFFFFF. A failure discards what was read, so callers cannot tell it
        // from an empty string.
        if (!guest_range_writable(at, 1) || (i > 0 && at == 0)) return {};
        const uint8_t byte = read_u8(rdram, at);
        if (byte == 0) return text;
        text.push_back(static_cast<char>(byte));
    }
    return {};
}

void return_guest_string(uint8_t* rdram, vrt_context* ctx, std::string_view text) {
    // Rounds up to 16 bytes with room for the terminator: 15 characters take 16 bytes, 16
    // characters take 32, and an empty text still takes 16.
    const size_t block_size = (text.size() + 16) & ~size_t{15};
    if (block_size > std::numeric_limits<uint32_t>::max()) {
        ctx->r2 = 0;
        return;
    }
    auto* block = static_cast<uint8_t*>(guest_heap_alloc(rdram, static_cast<uint32_t>(block_size)));
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    // The host pointer becomes an offset into rdram and then a guest address. The bytes are stored
    // through write_u8 because guest memory has its own byte order, which a plain memcpy would
    // ignore.
    const auto guest = static_cast<uint32_t>(block - rdram) + guest_kseg0;
    for (size_t i = 0; i < text.size(); ++i) {
        write_u8(rdram, guest + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    }
    write_u8(rdram, guest + static_cast<uint32_t>(text.size()), 0);
    ctx->r2 = sign_extend(guest);
}

int32_t option_as_s32(const config::OptionValue& value) {
    // The choice keeps its bits, so 0xFFFFFFFF becomes -1 here, and vrt_get_config_u32 turns it
    // back into the same 32 bits.
    if (const auto* choice = std::get_if<uint32_t>(&value)) return static_cast<int32_t>(*choice);
    if (const auto* number = std::get_if<double>(&value)) return number_to_s32(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    return 0;
}

// Unlike the integer form, a choice stays unsigned, so 0xFFFFFFFF gives 4294967295.0, and a number
// passes through without clamping, NaN included.
double option_as_double(const config::OptionValue& value) {
    if (const auto* choice = std::get_if<uint32_t>(&value)) return static_cast<double>(*choice);
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1.0 : 0.0;
    return 0.0;
}

void vrt_get_config_u32(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    ctx->r2 = sign_extend(static_cast<uint32_t>(option_as_s32(option_of(rdram, ctx, mod_index))));
}

void vrt_get_config_double(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    ctx->f0.d = option_as_double(option_of(rdram, ctx, mod_index));
}

// Other kinds of value are not converted to text but give r2 = 0. An empty string option still
// gives a block holding just the terminator.
void vrt_get_config_string(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    const config::OptionValue value = option_of(rdram, ctx, mod_index);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return_guest_string(rdram, ctx, *text);
    } else {
        ctx->r2 = 0;
    }
}

void vrt_free_config_string(uint8_t* rdram, vrt_context* ctx) { vrt_free(rdram, ctx); }

// The three parts are stored through the guest pointers in r4, r5 and r6; r2 is not set.
void vrt_get_mod_version(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    const Version version = get_mod_version(mod_index);
    write_u32(rdram, static_cast<uint32_t>(ctx->r4), version.major);
    write_u32(rdram, static_cast<uint32_t>(ctx->r5), version.minor);
    write_u32(rdram, static_cast<uint32_t>(ctx->r6), version.patch);
}

// The mod id is held to the same rule as the name, since both are passed on to select the file. An
// unreadable name arrives as an empty string and is refused; the guest gets no result either way.
void vrt_change_save_file(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    const std::string name = read_guest_string(rdram, static_cast<uint32_t>(ctx->r4));
    const std::string mod_id = get_mod_id(mod_index);
    if (!is_single_file_name(name) || !is_single_file_name(mod_id)) return;
    change_save_file(mod_id, name);
}

// The path exports return a guest-heap string that the caller frees, or 0 on failure.
void vrt_get_save_file_path(uint8_t* rdram, vrt_context* ctx) { return_path(rdram, ctx, get_save_file_path()); }

void vrt_get_mod_folder_path(uint8_t* rdram, vrt_context* ctx) { return_path(rdram, ctx, get_mods_folder()); }

void vrt_get_mod_file_path(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    return_path(rdram, ctx, get_mod_file_path(mod_index));
}

void vrt_is_dependency_met(uint8_t* rdram, vrt_context* ctx, size_t mod_index) {
    const std::string id = read_guest_string(rdram, static_cast<uint32_t>(ctx->r4));
    ctx->r2 = sign_extend(static_cast<uint32_t>(is_dependency_met(mod_index, id)));
}

// Functions that take a mod index go through register_ext_base_export, the others through
// register_base_export; a new export must use the one that matches its signature.
void register_config_api_exports() {
    register_ext_base_export("vrt_get_config_u32", vrt_get_config_u32);
    register_ext_base_export("vrt_get_config_double", vrt_get_config_double);
    register_ext_base_export("vrt_get_config_string", vrt_get_config_string);
    register_base_export("vrt_free_config_string", vrt_free_config_string);
    register_ext_base_export("vrt_get_mod_version", vrt_get_mod_version);
    register_ext_base_export("vrt_change_save_file", vrt_change_save_file);
    register_base_export("vrt_get_save_file_path", vrt_get_save_file_path);
    register_base_export("vrt_get_mod_folder_path", vrt_get_mod_folder_path);
    register_ext_base_export("vrt_get_mod_file_path", vrt_get_mod_file_path);
    register_ext_base_export("vrt_is_dependency_met", vrt_is_dependency_met);
}

}  // namespace vrt::mods
