/*
 * Composes each frame from the bottom up: black, the video image, then the overlay layers, through
 * one renderer owned here together with the textures made from it. init has to succeed first,
 * because upload, draw, present and reset use the renderer without checking it. A frame then runs
 * upload (when there is a new image), draw, optionally read_window, and present. Overlay items
 * keep their reference coordinates until they are drawn, when they become output pixels with y
 * down. The stored paths and last_image let reset rebuild the textures.
 */
#include "gfx/presentation/presentation.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "gfx/presentation/platform_failure.h"
#include "input/viewport.h"
#include "platform/log.h"

namespace vorn::desktop {

namespace {

constexpr double reference_width = 960.0;
constexpr double reference_height = 720.0;
// A text_size of 1.5 gives 21 pixels when the output is 960 x 720.
constexpr double text_unit_pixels = 14.0;
// Two triangles sharing the diagonal from corner 0 to corner 2, so the corners must be listed in
// order around the quad.
constexpr std::array<int, 6> quad_indices = {0, 1, 2, 0, 2, 3};

platform::FColor to_fcolor(const std::array<double, 4>& color) {
    return {static_cast<float>(color[0]), static_cast<float>(color[1]), static_cast<float>(color[2]),
            static_cast<float>(color[3])};
}

}  // namespace

Presentation::~Presentation() { shutdown(); }

void Presentation::init(platform::Window* target, const std::string& render_driver, const std::string& font_file,
                        const std::string& icon_file, bool vsync) {
    window = target;
    font_path = font_file;
    icon_path = icon_file;
    if (window != nullptr) {
        renderer = platform::Renderer::create(*window, render_driver, vsync);
    } else {
        // Sets the error text so that the throw below reports a reason for a null window too.
        platform::set_error("no window to render into");
    }
    if (!renderer) {
        throw_sdl_error("Renderer creation failed");
    }
    log::info("VORN presentation initialized through SDL renderer %s", renderer_name().c_str());

    // SDL 2 tells the vsync in effect with the renderer, so it is never unknown.
    const int requested = vsync ? 1 : 0;
    const int actual = renderer->vsync() ? 1 : 0;
    if (actual == requested) {
        log::info("VORN presentation VSync %d", actual);
    } else {
        log::warning("VORN requested presentation VSync %d, actual %d", requested, actual);
    }

    if (!render_driver.empty()) {
        // Only the first name counts as the requested one: "a,b" gives "a", and without a comma
        // find returns npos, so substr keeps the whole string.
        const std::string first = render_driver.substr(0, render_driver.find(','));
        if (::strcasecmp(first.c_str(), renderer_name().c_str()) != 0) {
            log::warning("VORN requested renderer %s unavailable; using %s", first.c_str(), renderer_name().c_str());
        }
    }

    font.load(renderer.get(), font_path);
    destroy_texture(icon);
    if (!icon_path.empty()) {
        load_icon();
    }
}

// Either failure leaves only a debug line, and draw_item skips icon items while the handle is
// null. Callers drop the old icon first, because an unreadable file returns before the handle is
// assigned.
void Presentation::load_icon() {
    const std::optional<platform::Surface> surface = platform::load_png(icon_path);
    if (!surface) {
        log::debug("Start screen icon %s: %s", icon_path.c_str(), platform::last_error().c_str());
        return;
    }
    icon = renderer->create_texture_from_surface(*surface);
    if (!icon) {
        log::debug("Start screen icon texture: %s", platform::last_error().c_str());
        return;
    }
    icon->set_scale_mode(platform::ScaleMode::linear);
    icon->set_blend_mode(platform::BlendMode::blend);
}

void Presentation::reload_icon() {
    destroy_texture(icon);
    if (!icon_path.empty()) {
        load_icon();
    }
}

// Keeps the texture while the image size stays the same, so a steady video stream only updates
// pixels.
void Presentation::ensure_texture(uint32_t width, uint32_t height) {
    if (texture && texture_size.width == width && texture_size.height == height) {
        return;
    }
    destroy_texture(texture);
    // Cleared before the creation attempt, so that a throw leaves 0 x 0 beside the null texture.
    texture_size = {};
    texture = renderer->create_texture(static_cast<int>(width), static_cast<int>(height),
                                       platform::TextureAccess::opaque_streaming);
    if (!texture) {
        throw_sdl_error("Presentation texture");
    }
    texture->set_scale_mode(platform::ScaleMode::nearest);
    texture->set_blend_mode(platform::BlendMode::none);
    texture_size = {width, height};
}

void Presentation::upload(const RgbaImage& image) {
    ensure_texture(image.width, image.height);
    // The producer promises whole rows; a shorter vector would be read past its end.
    const size_t needed = static_cast<size_t>(image.width) * image.height * 4;
    // A longer vector is accepted and its tail ignored; a 320 x 240 image needs 307200 bytes.
    if (!image.pixels || image.pixels->size() < needed) {
        throw std::runtime_error("Presentation upload: the image holds fewer pixels than its size");
    }
    if (!texture->update(image.pixels->data(), static_cast<int>(image.width * 4))) {
        throw_sdl_error("Presentation upload");
    }
    // Remembered only after the update succeeded; the copy shares the pixel vector instead of
    // duplicating it.
    last_image = image;
}

void Presentation::draw(bool show_image, uint32_t image_width, uint32_t image_height,
                        const std::vector<OverlayItem>* touch_layer, const std::vector<OverlayItem>* panel_layer,
                        const OverlayItem* banner) {
    int width = 0;
    int height = 0;
    renderer->output_size(width, height);
    const double w = width;
    const double h = height;
    renderer->reset_viewport();
    renderer->set_draw_color(0, 0, 0, 255);
    renderer->clear();

    // The fitted rectangle measures y from the bottom, so its top edge is h - v.y - v.height: with
    // h 481, v.y 0 and v.height 480 the image starts at row 1.
    const input::Viewport v = input::fit_viewport(w, h, image_width, image_height);
    if (v.valid && show_image && texture) {
        // Offsets are floored: a spare row goes to the top, a spare column to the right.
        renderer->render_texture(*texture, platform::FRect{static_cast<float>(v.x),
                                                           static_cast<float>(h - v.y - v.height),
                                                           static_cast<float>(v.width), static_cast<float>(v.height)});
    }
    // Ends the frame here, so a panel or banner passed without a touch layer is not drawn either.
    if (touch_layer == nullptr) {
        return;
    }
    // Quads are drawn without a texture, so their alpha takes effect through the renderer's draw
    // blend mode.
    renderer->set_draw_blend_mode(platform::BlendMode::blend);
    // The axes scale separately, so the layout stretches with the window: 1920 x 720 gives sx 2
    // and sy 1.
    const double sx = w / reference_width;
    const double sy = h / reference_height;
    draw_layer(*touch_layer, sx, sy, h);
    if (panel_layer != nullptr) {
        draw_layer(*panel_layer, sx, sy, h);
    }
    // Visibility is tested here because draw_item does not look at it; draw_layer does the same
    // for its items.
    if (banner != nullptr && banner->visible && !banner->text.empty()) {
        draw_item(*banner, sx, sy, h);
    }
}

// Items are drawn in vector order, so a later one covers an earlier one where they overlap.
void Presentation::draw_layer(const std::vector<OverlayItem>& layer, double sx, double sy, double output_height) {
    for (const OverlayItem& item : layer) {
        if (item.visible) {
            draw_item(item, sx, sy, output_height);
        }
    }
}

void Presentation::draw_item(const OverlayItem& item, double sx, double sy, double output_height) {
    switch (item.kind) {
        case overlay_quad:
            draw_quad(item, sx, sy, output_height);
            break;
        case overlay_text:
            // The smaller scale sets the glyph size, so letters are not distorted in a stretched
            // window, while the wrap width follows sx. At 1920 x 720 a text_size of 1 stays 14
            // pixels and a width of 400 wraps at 800. A wrap width of 0 turns wrapping off.
            font.draw_text(renderer.get(), item.text, static_cast<float>(item.x * sx),
                           static_cast<float>(output_height - item.y * sy),
                           static_cast<float>(item.text_size) * static_cast<float>(std::min(sx, sy) * text_unit_pixels),
                           item.color, item.wrap ? static_cast<float>(item.width * sx) : 0.0f);
            break;
        case overlay_icon:
            if (icon) {
                // The item names its centre but the rectangle needs its top-left corner, hence the
                // half sizes. On a 640 x 480 output a 96 x 96 icon at x 480 becomes 64 pixels wide
                // with its left edge at 320 - 32 = 288.
                const float width = static_cast<float>(item.width * sx);
                const float height = static_cast<float>(item.height * sy);
                renderer->render_texture(*icon, platform::FRect{static_cast<float>(item.x * sx) - width * 0.5f,
                                                                static_cast<float>(output_height - item.y * sy) -
                                                                    height * 0.5f,
                                                                width, height});
            }
            break;
        default:
            break;
    }
}

// Scales the half sizes before rotating, so the corners stay right angles even when sx and sy
// differ. At 90 degrees the corner (hw, -hh) turns to (hh, hw), from bottom right to top right.
void Presentation::draw_quad(const OverlayItem& item, double sx, double sy, double output_height) {
    const double theta = std::numbers::pi * item.rotation / 180.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double cx = item.x * sx;
    const double cy = item.y * sy;
    const double hw = item.width * sx * 0.5;
    const double hh = item.height * sy * 0.5;
    const std::array<std::pair<double, double>, 4> corners = {{{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}};
    const platform::FColor color = to_fcolor(item.color);
    std::array<platform::Vertex, 4> vertices;
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto [dx, dy] = corners[i];
        // Counter-clockwise in the y-up frame, then flipped to y down.
        vertices[i] = {{static_cast<float>(cx + dx * c - dy * s),
                        static_cast<float>(output_height - (cy + dx * s + dy * c))},
                       color,
                       {0, 0}};
    }
    // Without a texture the vertex colours alone fill the quad, and the texture coordinates are
    // unused.
    renderer->render_geometry(nullptr, vertices, quad_indices);
}

void Presentation::present() { renderer->present(); }

WindowReadback Presentation::read_window() {
    std::optional<platform::Readback> readback = renderer->read_pixels();
    if (!readback) {
        throw_sdl_error("Window readback");
    }
    return WindowReadback{static_cast<uint32_t>(readback->width), static_cast<uint32_t>(readback->height),
                          std::move(readback->pixels)};
}

// The video texture is dropped first; otherwise ensure_texture would find a matching size and keep
// the old one.
void Presentation::reset() {
    destroy_texture(texture);
    texture_size = {};
    font.load(renderer.get(), font_path);
    reload_icon();
    if (last_image) {
        // upload assigns to last_image, so it is given a separate copy and not a reference into
        // the field it writes. The copy also holds on to the shared pixels meanwhile.
        const RgbaImage image = *last_image;
        upload(image);
    }
}

std::pair<double, double> Presentation::output_size() const {
    int width = 0;
    int height = 0;
    // Without a renderer, as before init or after shutdown, the test stops before the call and
    // reports 0, 0.
    if (!renderer || !renderer->output_size(width, height)) {
        return {0.0, 0.0};
    }
    return {static_cast<double>(width), static_cast<double>(height)};
}

std::string Presentation::renderer_name() const { return renderer ? renderer->name() : std::string(); }

// Textures go before the renderer they belong to, since SDL frees a renderer's textures along with
// it. A second call, such as the destructor's after an explicit one, finds only null handles.
void Presentation::shutdown() {
    destroy_texture(font.atlas);
    destroy_texture(icon);
    destroy_texture(texture);
    texture_size = {};
    renderer.reset();
}

}  // namespace vorn::desktop
