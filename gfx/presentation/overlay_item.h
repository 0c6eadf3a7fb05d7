// One element of an overlay layer (the touch HUD, the launcher panel, the
// pause banner), placed in a 960 x 720 reference frame with the origin at the
// bottom left and y up; x and y name the item's centre.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorn::desktop {

enum OverlayKind : uint32_t {
    overlay_quad = 0,  // a filled, rotated rectangle
    overlay_text = 1,
    overlay_icon = 2,  // the start-screen icon
    // any other kind draws nothing
};

struct OverlayItem {
    uint32_t kind = overlay_quad;
    bool visible = false;
    double x = 0;
    double y = 0;
    double width = 0;   // for text only the wrap width
    double height = 0;
    double rotation = 0;   // degrees, counter-clockwise; quads only
    double text_size = 0;  // in units of 14 output pixels at the reference scale
    std::array<double, 4> color{};  // r, g, b, a from 0 to 1; the icon ignores it
    std::string text;               // bytes; "\n" starts a new line
    bool wrap = false;              // word-wrap the text to `width`
};

}  // namespace vorn::desktop
