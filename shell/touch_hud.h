// The touch HUD: the overlay layer the touch controller owns and the
// presentation draws over the game image, in the 960 x 720 reference space
// with the origin at the bottom left. It holds the on-screen controller's
// controls, the hint line, the frame around a highlighted guest menu item,
// the controller panel and marks on the guest screen's own buttons. The layer
// is built once with a fixed item list and rewritten in place each frame, so
// the indices below stay valid between builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/presentation/overlay_item.h"

namespace vorn::shell {

// The HUD's colours (r, g, b, a from 0 to 1).
namespace hud_color {
using Color = std::array<double, 4>;
inline constexpr Color white = {1, 1, 1, 1};
inline constexpr Color highlight = {0.8, 0.66, 0.3, 0.3};  // alpha set by the highlight's strength
inline constexpr Color command_fill = {0.06, 0.12, 0.17, 0.94};
inline constexpr Color mark_frame = {0.12, 0.25, 0.6, 0.85};
inline constexpr Color mark_frame_active = {0.8, 0.66, 0.3, 0.95};  // hovered or pressed
inline constexpr Color mark_fill = {0.03, 0.04, 0.12, 0.82};
inline constexpr Color mark_fill_pressed = {0.18, 0.14, 0.05, 0.9};
inline constexpr Color icon_light = {0.82, 0.82, 1, 0.95};
inline constexpr Color icon_faint = {0.82, 0.82, 1, 0.4};
}  // namespace hud_color

// A filled quad and the text drawn on it.
struct ItemPair {
    size_t quad = 0;
    size_t label = 0;
};

// The items of one screen-element mark: its frame, its fill and the quads of
// its icon, in icon order.
struct MarkItems {
    size_t outer = 0;
    size_t inner = 0;
    std::vector<size_t> parts;
};

// One quad of a mark's icon; positions and sizes in units of the mark's size,
// the centre relative to the mark's centre.
struct IconPart {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;  // degrees, counter-clockwise
    bool dark = false;

    bool operator==(const IconPart&) const = default;
};

// The quads of an icon: 0 three bars (menu), 1 a map, 2 previous, 3 next;
// none for any other number.
const std::vector<IconPart>& icon_parts(int32_t icon);

// Sets one item's centre and size.
void place_item(std::vector<desktop::OverlayItem>& items, size_t index, double x, double y, double width,
                double height);
// Sets one item's centre only.
void place_item(std::vector<desktop::OverlayItem>& items, size_t index, double x, double y);

}  // namespace vorn::shell
