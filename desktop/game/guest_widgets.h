// The game's widget records in a snapshot: a dialog root with a chain of
// children, each child a selectable button when the game gave it a button
// handler.
#pragma once

#include <cstdint>

#include "desktop/game/game_revision.h"
#include "desktop/game/snapshot_reader.h"
#include "desktop/game/ui_classification.h"

namespace vorn::desktop::game {

// A widget pointer lets all 72 bytes of its record lie inside the 8 MiB.
inline constexpr uint32_t widget_last = 0x807FFFB8;
inline constexpr uint32_t widget_type_word = 44;
constexpr bool valid_widget(uint32_t pointer) {
    return valid_aligned_pointer(pointer, widget_last);
}

enum class WidgetDialog { modal, build };

// Reads the dialog at `root` into `state` (token, build bounds, items, and the
// "message" refinement of a modal). Nothing happens for an invalid root; a
// child chain that leaves the RAM, loops or runs past 64 children ends the
// parse with no items.
void parse_widget_dialog(const SnapshotReader& snapshot, uint32_t root, WidgetDialog dialog, GuestUiState& state);

}  // namespace vorn::desktop::game
