// What the game's interface showed while one graphics task was built: the
// records the UI hooks fill and the per-task take that hands them to the frame.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace vorn::desktop::game {

struct UiRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;

    bool operator==(const UiRect&) const = default;
};

// Item groups.
inline constexpr uint32_t group_menu_list = 1;
inline constexpr uint32_t group_menu_row = 2;
inline constexpr uint32_t group_menu_entry = 3;
inline constexpr uint32_t group_choice = 4;
inline constexpr uint32_t group_carousel = 5;
inline constexpr uint32_t group_results_tab = 6;
inline constexpr uint32_t group_placed_menu = 7;

// One selectable element of the game's interface, handed to the shell unchanged.
struct UiItem {
    uint32_t id = 0;
    uint32_t group = 0;
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    uint8_t selected = 0;
    uint8_t horizontal = 0;
    uint8_t activate = 0;
    uint32_t columns = 0;
    uint32_t buttons = 0;  // N64 button mask that chooses the item
    uint32_t context = 0;
    uint32_t label = 0;

    bool operator==(const UiItem&) const = default;
};

// A message-box choice and the guest address of the surface it was drawn on.
struct TextBox : UiItem {
    uint32_t surface = 0;

    bool operator==(const TextBox&) const = default;
};

// A menu item in menu-local coordinates, waiting for its menu to be placed.
struct MenuItemRecord : UiItem {
    uint32_t menu_id = 0;

    bool operator==(const MenuItemRecord&) const = default;
};

struct CarouselState {
    uint32_t selected = 0;
    bool ready = false;
    uint32_t tag = 0;
    UiRect bounds;
    uint32_t bounds_index = 0;
    bool has_bounds = false;

    bool operator==(const CarouselState&) const = default;
};

struct CursorPickState {
    uint32_t context = 0;  // selection hash
    float x = 0;           // cursor on the 320 x 240 screen
    float y = 0;
    uint32_t check_a = 0;
    uint32_t check_b = 0;
    uint32_t buttons = 0;  // 0x8000 (A) or 0x4000 (B)
    int32_t target_type = 0;
    bool worker_selected = false;
    bool target_selected = false;
    bool valid = false;

    bool operator==(const CursorPickState&) const = default;
};

struct UiAnnotations {
    std::vector<UiItem> items;
    bool ui_flag = false;
    UiRect message_rect;
    uint32_t message_hash = 0;
    bool has_message = false;
    CarouselState carousel;
    bool has_carousel = false;
    CursorPickState cursor_pick;
};

// Guards the process-wide annotation state.
extern std::mutex hook_mutex;

// Returns what the hooks recorded since the last take and starts the record of
// the next graphics task. Called once per captured graphics task.
UiAnnotations take_ui_annotations();

}  // namespace vorn::desktop::game
