// The touch HUD's frame: it rewrites positions, colours, texts and
// visibility of the items built once, never adding or removing one, and
// allocates nothing once the texts have grown to their longest.
#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "input/gestures/screen_elements.h"
#include "input/touch_layout.h"
#include "shell/command_buttons.h"
#include "shell/reference_space.h"
#include "shell/touch_controller.h"
#include "shell/touch_surface.h"

namespace vorn::shell {

namespace {

// Seconds a notice of the gesture recognizer stays in the hint line.
constexpr double gesture_notice_seconds = 4.0;
// Highlight bars are at least this many reference units thick.
constexpr double min_bar_thickness = 2;
// Guest screens are measured in 320-wide units; a mark is 12 units square.
constexpr double guest_unit_width = 320;
constexpr double mark_size = 12;
// The intensity from which a highlight is a click's target, not a hover.
constexpr double strong_highlight = 0.3;
// The map icon's square, lit while the game shows its minimap.
constexpr size_t map_icon = 1;
// Counted from 0 in the order of the icon's parts, so reordering the map icon's quads means
// changing this too.
constexpr size_t map_square_part = 2;

constexpr std::string_view editing_hint = "Drag to move | +/- size | [ ] opacity | R reset | F4 save";
// Ends in a space because update_hint appends the player number.
constexpr std::string_view key_hint = "F3 touch pad | F4 edit layout | F6 player ";

// Looks a value up by string_view without building a std::string for the key, which keeps the
// per-frame lookups free of allocation. A missing key throws, so each control and screen element
// needs its items before the first update, even an element whose screen is not showing.
template <typename Map>
const typename Map::mapped_type& at(const Map& map, std::string_view key) {
    const auto found = map.find(key);
    if (found == map.end()) throw std::out_of_range("map::at");
    return found->second;
}

// Guest image pixels (origin top left, y down) to the reference space.
struct ImageToReference {
    // Held by reference, so a mapping must not outlive the viewport it was made from.
    const input::Viewport& viewport;
    double output_width;
    double output_height;

    // Reference units per guest pixel.
    double sx() const { return viewport.width / viewport.source_width * reference_width / output_width; }
    double sy() const { return viewport.height / viewport.source_height * reference_height / output_height; }
    // The x axis is only scaled and shifted, while y is also flipped by counting from the image's
    // bottom. With a 960 x 720 output filled by a 320 x 240 image, guest (10, 20) becomes (10 * 3,
    // (240 - 20) * 3) = (30, 660).
    input::Point map(double gx, double gy) const {
        return {(viewport.x + gx * viewport.width / viewport.source_width) * reference_width / output_width,
                (viewport.y + (viewport.source_height - gy) * viewport.height / viewport.source_height) *
                    reference_height / output_height};
    }
};

// Several fingers can be down at once; one touch on the control is enough.
bool held_by_any(const input::TouchPad& pad, std::string_view control) {
    return std::any_of(pad.touches.begin(), pad.touches.end(),
                       [&](const auto& entry) { return entry.second.control == control; });
}

}  // namespace

// Reads the frame's state once and hands it to the update steps. Each step hides its items as well
// as showing them, so none may be skipped on a frame where it has nothing to show. While the touch
// pad or the command panel is up, the highlight is empty and no screen is classified, which hides
// the bars and the marks.
void TouchController::update(double dt) {
    const bool active = model->pad.active();
    input::GestureRecognizer& gestures = model->gestures;
    const input::GameView view = native->game_view();
    const input::MenuHighlight highlight =
        active || gestures.panel_open ? input::MenuHighlight{} : gestures.menu_highlight(view);
    const OutputSize output = native->output_size();
    // A view without a size is passed on as 0 x 0. The scale factors divide by the source size, so
    // they are used only where viewport.valid has been checked.
    const input::Viewport viewport =
        input::fit_viewport(output.width, output.height, view.width.value_or(0), view.height.value_or(0));
    update_highlight(highlight, viewport, output.width, output.height);
    std::optional<std::string_view> screen;
    if (!active && !gestures.panel_open && viewport.valid && gestures.enabled) screen = input::classify_screen(view);
    update_marks(screen, view, viewport, reference_width, reference_height, output.width, output.height);
    update_panel();
    update_controls(active);
    update_hint(dt, active);
}

// Draws the frame as four thin quads along the inside of the item's edges. Visibility is settled
// first, so that nothing is scaled with an invalid viewport.
void TouchController::update_highlight(const input::MenuHighlight& highlight, const input::Viewport& viewport,
                                       double output_width, double output_height) {
    const bool visible = highlight.valid && viewport.valid;
    for (const size_t bar : highlight_items) items[bar].visible = visible;
    if (!visible) return;
    const ImageToReference mapping{viewport, output_width, output_height};
    const input::Point from = mapping.map(highlight.item.x0, highlight.item.y0);
    const input::Point to = mapping.map(highlight.item.x1, highlight.item.y1);
    const double x0 = from.x;
    const double x1 = to.x;
    // The flipped axis turns the item's upper edge into the larger y, so the pair is sorted before
    // use.
    const double y_low = std::min(from.y, to.y);
    const double y_high = std::max(from.y, to.y);
    // A bar is one guest pixel thick, taken from the finer axis, but never under the minimum: at 3
    // units per pixel it is 3, at 1.5 it is 2.
    const double finest = std::min(mapping.sy(), mapping.sx());
    const double thickness = finest > min_bar_thickness ? finest : min_bar_thickness;
    const double half = thickness / 2;
    const double cx = (x0 + x1) / 2;
    const double cy = (y_low + y_high) / 2;
    const auto [top, bottom, left, right] = highlight_items;
    // Items are placed by their centre, so each bar moves inwards by half its thickness to keep
    // its outer edge on the item's edge. With y_high 660 and thickness 3, the top bar is centred
    // at 658.5 and covers 657 to 660.
    place_item(items, top, cx, y_high - half, x1 - x0, thickness);
    place_item(items, bottom, cx, y_low + half, x1 - x0, thickness);
    place_item(items, left, x0 + half, cy, thickness, y_high - y_low);
    place_item(items, right, x1 - half, cy, thickness, y_high - y_low);
    hud_color::Color color = hud_color::highlight;
    color[3] = highlight.intensity >= strong_highlight ? 0.6 : 0.3;
    for (const size_t bar : highlight_items) items[bar].color = color;
}

void TouchController::update_marks(const std::optional<std::string_view>& screen, const input::GameView& view,
                                   const input::Viewport& viewport, double reference_w, double reference_h,
                                   double output_width, double output_height) {
    const ImageToReference mapping{viewport, output_width, output_height};
    // The rows of all screens are walked, not just the current one, so that the marks of a screen
    // just left are hidden again.
    for (const input::ScreenElements& row : input::screen_elements()) {
        const bool show = screen && *screen == row.screen;
        for (size_t i = 0; i < row.count; ++i) {
            const input::ScreenElement& element = row.elements[i];
            const MarkItems& mark = at(mark_items, element.name);
            items[mark.outer].visible = show;
            items[mark.inner].visible = show;
            for (const size_t part : mark.parts) items[part].visible = show;
            if (!show) continue;

            // Reference units per guest unit; the encyclopedia's image is
            // twice as wide as the unit grid its elements are given in.
            const double k = viewport.source_width / guest_unit_width;
            // A guest unit can span several image pixels. A 640 x 480 image filling a 1920 x 1440
            // output has sx = 1.5 and k = 2, so ux is 3 and a mark is 12 * 3 = 36 reference units
            // wide.
            const double ux = mapping.sx() * k;
            const double uy = mapping.sy() * k;
            const double width = mark_size * ux;
            const double height = mark_size * uy;
            // The element's point is the mark's top-left corner.
            const double corner_x = (viewport.x + element.target_x * ux * output_width / reference_w) * reference_w /
                                    output_width;
            // The viewport's offset is in output pixels, so the element's offset is turned into
            // pixels, combined with it, and the result scaled back. Element y runs down, hence the
            // subtraction from the viewport's top edge.
            const double corner_y =
                (viewport.y + viewport.height - element.target_y * uy * output_height / reference_h) * reference_h /
                output_height;
            const double cx = corner_x + width / 2;
            const double cy = corner_y - height / 2;
            const std::optional<std::string_view> state = model->gestures.element_state(element.name);
            // Dividing by k makes the border one image pixel wide, with a floor of 1 reference
            // unit. For the 36-unit mark above it is 3 / 2 = 1.5, which leaves a fill 33 wide.
            const double border = std::max(std::min(uy, ux) / k, 1.0);
            place_item(items, mark.outer, cx, cy, width, height);
            // Any state lights the frame, while only "pressed" changes the fill too. An empty
            // state compares unequal to "pressed".
            items[mark.outer].color = state ? hud_color::mark_frame_active : hud_color::mark_frame;
            place_item(items, mark.inner, cx, cy, width - 2 * border, height - 2 * border);
            items[mark.inner].color = state == "pressed" ? hud_color::mark_fill_pressed : hud_color::mark_fill;
            const std::vector<IconPart>& parts = icon_parts(static_cast<int32_t>(element.id));
            // Both lengths bound the loop, so neither list is read past its end if they differ.
            // Part positions are fractions of the mark: x = 0.25 in a mark 36 wide lies 9 units
            // right of its centre.
            for (size_t j = 0; j < parts.size() && j < mark.parts.size(); ++j) {
                place_item(items, mark.parts[j], parts[j].x * width + cx, parts[j].y * height + cy,
                           parts[j].width * width, parts[j].height * height);
            }
            if (element.id == map_icon && mark.parts.size() > map_square_part) {
                items[mark.parts[map_square_part]].color = view.minimap ? hud_color::icon_light : hud_color::icon_faint;
            }
        }
    }
}

// Positions are written even while the panel is closed; only visibility follows panel_open. Quad
// and label share a centre and keep the sizes they already have.
void TouchController::update_panel() {
    const bool open = model->gestures.panel_open;
    for (size_t i = 0; i < panel_items.size(); ++i) {
        const input::Point centre = command_button_centre(i);
        for (const size_t index : {panel_items[i].quad, panel_items[i].label}) {
            place_item(items, index, centre.x, centre.y);
            items[index].visible = open;
        }
    }
}

void TouchController::update_controls(bool active) {
    const input::TouchPad& pad = model->pad;
    const TouchSurface surface = touch_surface(*settings);
    const input::Point unit = surface.to_reference(1, 1);  // one surface unit in the reference space
    for (const input::TouchControl& control : input::touch_controls()) {
        const ItemPair& pair = at(control_items, control.name);
        const input::ControlGeometry g = pad.control_geometry(control.name, surface.width, surface.height);
        const input::Point centre = surface.to_reference(g.centre_x, g.centre_y);
        // The two axes scale separately because the surface need not be 4:3 like the reference
        // space. On a 1920 x 1440 surface the unit is (0.5, 0.5), so a diameter of 200 is drawn
        // 100 wide.
        place_item(items, pair.quad, centre.x, centre.y, g.diameter * unit.x, g.diameter * unit.y);
        place_item(items, pair.label, centre.x, centre.y);
        const bool chosen = pad.editing && pad.selected == control.name;
        // Red rises for the control selected in the editor and green for a held one, so both can
        // show at once. Alpha is the control's own opacity from the layout.
        items[pair.quad].color = {chosen ? 0.7 : 0.12, held_by_any(pad, control.name) ? 0.7 : 0.25, 0.4,
                                  at(pad.layout, control.name).opacity};
        items[pair.quad].visible = active;
        items[pair.label].visible = active;
    }
}

// Picks one text by precedence: a running notice, then the editing hint, then the key hint.
void TouchController::update_hint(double dt, bool active) {
    // The countdown runs before new notices are taken, so a fresh one does not lose this frame's
    // dt.
    notice_seconds = std::max(notice_seconds - dt, 0.0);
    // A notice of the session (such as a failed save) or of the gestures takes the line.
    if (!model->notice.empty()) show_notice(std::exchange(model->notice, {}), notice_line_seconds);
    // The exchange empties the source, so a notice is taken once instead of restarting its time on
    // each frame.
    if (!model->gestures.notice.empty()) show_notice(std::exchange(model->gestures.notice, {}), gesture_notice_seconds);
    desktop::OverlayItem& hint = items[hint_item];
    const bool notice_showing = notice_seconds > 0 && !notice.empty();
    if (notice_showing) {
        hint.text = notice;
    } else if (model->pad.editing) {
        hint.text = editing_hint;
    } else {
        hint.text = key_hint;
        char digits[16];
        // to_chars writes no terminating null, so the end it returns bounds the digits.
        const auto end = std::to_chars(digits, digits + sizeof digits, model->pad.player).ptr;
        hint.text.append(digits, end);
    }
    place_item(items, hint_item, reference_width / 2, 702);
    // A notice appears even with the pad inactive; the other hints need the pad.
    hint.visible = active || notice_showing;
}

}  // namespace vorn::shell
