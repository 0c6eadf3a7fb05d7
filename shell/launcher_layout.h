// Where and how the launcher panel draws its message: the overlay items of
// the panel layer, in drawing order, and the hit areas of its buttons, which
// the input controller tests clicks against.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/presentation/overlay_item.h"
#include "input/launcher_button.h"
#include "shell/launcher_message.h"

namespace vorn::shell {

struct LauncherHighlight {
    std::optional<int32_t> hovered;  // the button under the mouse
    std::optional<int32_t> pressed;  // the button whose click or file dialog is pending; wins over hovered
};

struct LauncherLayout {
    std::vector<desktop::OverlayItem> items;
    std::vector<LauncherButton> buttons;  // one per choice, in choice order
};

// unit_x and unit_y are the reference-frame lengths that show as one square
// unit on screen; the icon, the buttons, their spacing and the body's wrap
// width are multiplied by them so that they keep their proportions in a
// window that is not 4:3.
LauncherLayout layout_launcher(const LauncherMessage& message, bool has_icon, double unit_x, double unit_y,
                               const LauncherHighlight& highlight);

}  // namespace vorn::shell
