// Data of the one supported game revision: the guest addresses the UI hooks,
// the UI classification and the minimap reader look at, and the hashes built
// over them. Every value here is a fixed property of that revision.
#pragma once

#include <cstdint>

namespace vorn::desktop::game {

namespace revision {

// Screen state.
inline constexpr uint32_t screen_mode = 0x800A5AB4;         // u16: 3 in game, 4 menus, 12 briefing
inline constexpr uint16_t screen_in_game = 3;
inline constexpr uint16_t screen_menus = 4;
inline constexpr uint16_t screen_briefing = 12;
inline constexpr uint32_t overlay_flag = 0x800AFEFC;        // u8, 0 for every game-screen rule
inline constexpr uint32_t pick_block_flag = 0x800A5B0E;     // u8
inline constexpr uint32_t modal_flag = 0x800F0C20;          // u16
inline constexpr uint32_t build_flag = 0x800C6A64;          // u8
inline constexpr uint32_t minimap_block_flag = 0x800FD038;  // u8
inline constexpr uint32_t minimap_shown = 0x800AFD7C;       // u8, non-zero while the minimap shows

// Minimap geometry.
inline constexpr uint32_t minimap_x0 = 0x800AFD84;  // s16 each
inline constexpr uint32_t minimap_y0 = 0x800AFD86;
inline constexpr uint32_t minimap_x1 = 0x800AFD88;
inline constexpr uint32_t minimap_y1 = 0x800AFD8A;
inline constexpr uint32_t minimap_scale_x = 0x800EF670;
inline constexpr uint32_t minimap_scale_y = 0x800EF672;
inline constexpr uint32_t minimap_size_x = 0x800EF650;
inline constexpr uint32_t minimap_shift = 0x800EF654;
inline constexpr uint32_t minimap_size_y = 0x800EF656;
inline constexpr uint32_t minimap_limit_x = 0x800A5B04;
inline constexpr uint32_t minimap_limit_y = 0x800A5B08;
inline constexpr uint32_t minimap_region_a = 0x800AFD9C;  // hashed only
inline constexpr uint32_t minimap_region_b = 0x800AFD9E;

// Selection.
inline constexpr uint32_t selection_count = 0x800C6C14;  // u8, at most 18
inline constexpr uint32_t first_selected = 0x800C6C18;   // u32 pointer
inline constexpr uint32_t selected_objects = 0x800C6C20; // 18 x u32 pointers
inline constexpr uint32_t max_selected = 18;
inline constexpr uint32_t selection_extra = 0x800FD0B0;  // 4 bytes, hashed only
inline constexpr uint32_t player_owner = 0x800B00FC;     // u32, at most 11
inline constexpr uint32_t max_owner = 11;
inline constexpr uint32_t object_owner = 76;             // u8 at object + 76
inline constexpr uint32_t object_type = 100;             // u16 at object + 100
inline constexpr uint32_t object_last = 0x807FFEE8;      // last valid object pointer
inline constexpr uint32_t max_object_type = 227;
inline constexpr uint32_t type_flags = 0x800C99DC;       // 4 bytes per type
inline constexpr uint8_t type_flag_b_button = 0x20;      // in byte 2
inline constexpr uint8_t type_flag_worker = 0x08;        // in byte 3

// Cursor and camera.
inline constexpr uint32_t cursor_x = 0x800AFE18;  // s16, half pixels
inline constexpr uint32_t cursor_y = 0x800AFE1A;
inline constexpr uint32_t camera_x = 0x800A2EE8;  // u32, kept with the cursor-pick state
inline constexpr uint32_t camera_y = 0x800A2EEC;
inline constexpr uint32_t camera_min_x = 0x800A2EB4;  // s32 each
inline constexpr uint32_t camera_min_y = 0x800A2EB8;
inline constexpr uint32_t camera_max_x = 0x800A2EBC;
inline constexpr uint32_t camera_max_y = 0x800A2EC0;
inline constexpr uint32_t camera_zoom = 0x800D13D8;      // f32
inline constexpr uint32_t cursor_float_x = 0x800AFDBC;   // f32
inline constexpr uint32_t cursor_float_y = 0x800AFDC4;   // f32
inline constexpr uint32_t cursor_copy_x = 0x800AFDCC;    // s16
inline constexpr uint32_t cursor_copy_y = 0x800AFDCE;    // s16
inline constexpr uint32_t cursor_divisor = 0x800AFDF8;   // f32

// Message surface and message-box choices.
inline constexpr uint32_t current_ui_object = 0x800AFD60;  // u32
inline constexpr uint32_t message_surface = 0x800DE1E0;    // the surface object
inline constexpr uint32_t message_surface_width = 0x800DE1E0;   // u16, must be 136
inline constexpr uint32_t message_surface_height = 0x800DE1E2;  // u16, must be 60
inline constexpr uint32_t message_surface_pixels = 0x800DE1E4;  // u32 pointer
inline constexpr uint32_t surface_pixels_last = 0x807FE020;
inline constexpr uint32_t surface_width = 136;
inline constexpr uint32_t surface_height = 60;
inline constexpr uint32_t text_bounds_x0 = 0x800A5A20;  // s16 each
inline constexpr uint32_t text_bounds_y0 = 0x800A5A22;
inline constexpr uint32_t text_bounds_x1 = 0x800A5A24;
inline constexpr uint32_t text_bounds_y1 = 0x800A5A26;
inline constexpr uint32_t current_choice = 0x800A2E18;  // u32 pointer
inline constexpr uint32_t choice_entries = 0x800A2424;  // 18 bytes per entry
inline constexpr uint32_t choice_entry_size = 18;

// Menus.
inline constexpr uint32_t menu_page = 0x800D1170;          // u32
inline constexpr uint32_t menu_kind0_selection = 0x800D13B8;  // u8
inline constexpr uint32_t list_page = 0x800D1182;          // u8, at most 5
inline constexpr uint32_t list_entry_counts = 0x800D13C4;  // u8 per page
inline constexpr uint32_t menu_item_state = 0x800A5A60;    // u32
inline constexpr uint32_t menu_item_selected = 0x800A5A30;

// UI classification.
inline constexpr uint32_t briefing_code = 0x80127DB4;  // instruction word of the briefing code
inline constexpr uint32_t briefing_code_value = 0x27BDF4B0;
inline constexpr uint32_t modal_root = 0x800A4AB0;     // u32 widget pointer
inline constexpr uint32_t build_root = 0x800C6A68;     // u32 widget pointer
inline constexpr uint32_t build_selected_slot = 0x800AFE9C;
inline constexpr uint32_t message_id = 0x800B03D8;
inline constexpr uint32_t results_root = 0x80112800;
inline constexpr uint32_t results_tab = 0x80112804;
inline constexpr uint32_t results_records = 0x80112860;  // four 8-byte records
inline constexpr uint32_t results_record_last = 0x807FBC80;
inline constexpr uint32_t results_type = 0x8012C90C;
inline constexpr uint32_t results_type_code = 0x27BDFFE0;
inline constexpr uint32_t results_tab_code = 0x8012B4A4;
inline constexpr uint32_t results_tab_code_value = 0x27BDFFC0;
inline constexpr uint32_t message_root_type = 0x8003FAAC;
inline constexpr uint32_t build_button_handler = 0x800723BC;
inline constexpr uint32_t modal_button_handler = 0x8001ECB4;

}  // namespace revision

inline constexpr uint32_t kseg0 = 0x80000000;
inline constexpr uint32_t ram_mask = 0x7FFFFF;  // the console's 8 MiB
inline constexpr uint32_t ram_size = 0x800000;

// A guest pointer is usable when it lies in KSEG0 and no further than `last`,
// so that the fields read through it stay inside the console's RAM.
constexpr bool valid_pointer(uint32_t pointer, uint32_t last) {
    return pointer >= kseg0 && pointer <= last;
}
constexpr bool valid_aligned_pointer(uint32_t pointer, uint32_t last) {
    return valid_pointer(pointer, last) && (pointer & 3) == 0;
}

// Guest address of the field `offset` bytes past `pointer`, wrapped into the
// console's RAM the way the game's memory map does.
constexpr uint32_t through_pointer(uint32_t pointer, uint32_t offset) {
    return kseg0 | ((pointer + offset) & ram_mask);
}

// 32-bit FNV-1a.
inline constexpr uint32_t fnv_basis = 0x811C9DC5;
inline constexpr uint32_t fnv_prime = 16777619;
constexpr uint32_t fnv1a_step(uint32_t hash, uint8_t byte) {
    return (hash ^ byte) * fnv_prime;
}

// `Memory` is a guest reader with u8(address) (live memory or a snapshot).
template <class Memory>
uint32_t fnv1a_range(uint32_t hash, const Memory& memory, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        hash = fnv1a_step(hash, memory.u8(address + i));
    }
    return hash;
}

// Identifies the player's current selection.
template <class Memory>
uint32_t selection_hash(const Memory& memory) {
    uint32_t hash = fnv1a_range(fnv_basis, memory, revision::selection_count, 8);
    hash = fnv1a_range(hash, memory, revision::selection_extra, 4);
    return fnv1a_range(hash, memory, revision::selected_objects, 4 * revision::max_selected);
}

// Identifies the map region the minimap shows.
template <class Memory>
uint32_t region_hash(const Memory& memory) {
    using namespace revision;
    constexpr uint32_t halfwords[] = {minimap_x0,      minimap_y0,      minimap_x1,      minimap_y1,
                                      minimap_scale_x, minimap_scale_y, minimap_size_y,  minimap_shift,
                                      minimap_size_x,  minimap_limit_x, minimap_limit_y, minimap_region_a,
                                      minimap_region_b};
    uint32_t hash = fnv_basis;
    for (uint32_t address : halfwords) {
        hash = fnv1a_range(hash, memory, address, 2);
    }
    return hash;
}

}  // namespace vorn::desktop::game
