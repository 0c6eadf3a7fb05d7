// The touch HUD's fixed item list, in drawing order: the on-screen
// controller's 15 controls (quad, then label), the hint line, the four
// highlight bars, the six command buttons (quad, then label) and the marks of
// the guest screens' elements (frame, fill, icon quads).
#include "shell/touch_hud.h"

#include <array>
#include <string>
#include <utility>

#include "input/gestures/screen_elements.h"
#include "input/touch_layout.h"
#include "shell/command_buttons.h"
#include "shell/touch_controller.h"

namespace vorn::shell {

namespace {

using desktop::OverlayItem;
using hud_color::Color;

constexpr double label_size = 0.55;

OverlayItem quad(bool visible, double width, double height, double rotation, const Color& color) {
    OverlayItem item;
    item.kind = desktop::overlay_quad;
    item.visible = visible;
    item.width = width;
    item.height = height;
    item.rotation = rotation;
    item.text_size = 1;
    item.color = color;
    return item;
}

OverlayItem label(std::string text) {
    OverlayItem item;
    item.kind = desktop::overlay_text;
    item.visible = true;
    item.width = 1;
    item.height = 1;
    item.text_size = label_size;
    item.color = hud_color::white;
    item.text = std::move(text);
    return item;
}

}  // namespace

const std::vector<IconPart>& icon_parts(int32_t icon) {
    static const std::array<std::vector<IconPart>, 4> icons = {{
        // Three bars.
        {{0, 0.22, 0.56, 0.1, 0, false}, {0, 0, 0.56, 0.1, 0, false}, {0, -0.22, 0.56, 0.1, 0, false}},
        // A map: a light frame with a dark inside, and the square whose
        // colour tells whether the minimap is shown.
        {{0, 0, 0.64, 0.5, 0, false}, {0, 0, 0.5, 0.36, 0, true}, {-0.14, -0.007, 0.1, 0.1, 0, false}},
        // Chevrons: bars that meet on the left (previous) or the right (next).
        {{0, 0.12, 0.34, 0.09, 45, false}, {0, -0.12, 0.34, 0.09, -45, false}},
        {{0, 0.12, 0.34, 0.09, -45, false}, {0, -0.12, 0.34, 0.09, 45, false}},
    }};
    static const std::vector<IconPart> none;
    return icon >= 0 && static_cast<size_t>(icon) < icons.size() ? icons[static_cast<size_t>(icon)] : none;
}

void place_item(std::vector<OverlayItem>& items, size_t index, double x, double y, double width, double height) {
    OverlayItem& item = items[index];
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
}

void place_item(std::vector<OverlayItem>& items, size_t index, double x, double y) {
    items[index].x = x;
    items[index].y = y;
}

void TouchController::build_hud() {
    items.clear();
    control_items.clear();
    panel_items.clear();
    mark_items.clear();
    const auto add = [this](OverlayItem item) {
        items.push_back(std::move(item));
        return items.size() - 1;
    };
    for (const input::TouchControl& control : input::touch_controls()) {
        const size_t quad_index = add(quad(true, 1, 1, 0, hud_color::white));
        control_items.emplace(std::string(control.name), ItemPair{quad_index, add(label(std::string(control.label)))});
    }
    hint_item = add(label(""));
    for (size_t& bar : highlight_items) bar = add(quad(false, 1, 1, 0, hud_color::highlight));
    for (const CommandButton& button : command_buttons) {
        const size_t quad_index =
            add(quad(true, command_button_width, command_button_height, 0, hud_color::command_fill));
        panel_items.push_back(ItemPair{quad_index, add(label(button.label))});
    }
    for (const input::ScreenElements& row : input::screen_elements()) {
        for (size_t i = 0; i < row.count; ++i) {
            const input::ScreenElement& element = row.elements[i];
            MarkItems mark;
            mark.outer = add(quad(false, 1, 1, 0, hud_color::mark_frame));
            mark.inner = add(quad(false, 1, 1, 0, hud_color::mark_fill));
            for (const IconPart& part : icon_parts(static_cast<int32_t>(element.id))) {
                const hud_color::Color& color = part.dark ? hud_color::mark_fill : hud_color::icon_light;
                mark.parts.push_back(add(quad(false, 1, 1, part.rotation, color)));
            }
            mark_items.emplace(std::string(element.name), std::move(mark));
        }
    }
}

}  // namespace vorn::shell
