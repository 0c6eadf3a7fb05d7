// Which screen the game shows and what on it can be chosen, read from one
// frame's big-endian RDRAM snapshot and the UI annotations recorded with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "desktop/game/ui_annotations.h"

namespace vorn::desktop {

struct GuestUiState {
    // "unknown" until a rule names the screen: "briefing", "intro", "loading",
    // "menu", "results", "game", "modal", "build", "message",
    // "campaign_warning" or "menu_warning".
    std::string mode = "unknown";
    uint64_t token = 0;  // changes when the screen's content changes
    uint64_t field = 0;  // VI field of the snapshot
    int32_t guest_mode = -1;
    int32_t message_id = -1;
    uint32_t context = 0;  // in-game selection hash
    bool has_context = false;
    game::UiRect bounds;  // the current dialog or message
    uint32_t bounds_context = 0;
    bool has_bounds = false;
    game::CarouselState carousel;
    bool has_carousel = false;
    game::UiRect carousel_items_bounds;
    uint32_t carousel_items_context = 0;
    bool has_carousel_items_bounds = false;
    std::vector<game::UiItem> items;
    game::CursorPickState cursor_pick;
};

// Never throws for bad game data; a view that is not exactly 8 MiB gives the
// initial state.
GuestUiState classify_guest_ui(std::span<const uint8_t> rdram, uint64_t field,
                               const game::UiAnnotations& annotations);

}  // namespace vorn::desktop
