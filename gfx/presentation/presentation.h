// Everything the user sees in the window: the guest's video image scaled
// into a letterboxed rectangle, and over it up to three overlay layers (the
// touch HUD, the launcher panel, the pause banner) laid out in a 960 x 720
// reference frame. Also reads the finished window back and rebuilds its
// textures after the platform lost its render device. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/presentation/overlay_font.h"
#include "gfx/presentation/overlay_item.h"
#include "gfx/presentation/rgba_image.h"
#include "platform/renderer.h"
#include "platform/window.h"

namespace vorn::desktop {

struct TextureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

class Presentation {
public:
    Presentation() = default;
    ~Presentation();
    Presentation(const Presentation&) = delete;
    Presentation& operator=(const Presentation&) = delete;

    // Creates the renderer for the window (the first working name of the
    // comma-separated driver list, or the platform's choice when empty), the
    // overlay font and the icon (when a path is given). Throws
    // std::runtime_error when the renderer or the font cannot be made; a
    // missing icon is only noted in the debug log.
    void init(platform::Window* window, const std::string& render_driver, const std::string& font_path,
              const std::string& icon_path, bool vsync);
    // Puts a new video image into the texture; throws std::runtime_error.
    void upload(const RgbaImage& image);
    // Clears the window and draws the image (when show_image) and the layers.
    // Without a touch layer nothing but the image is drawn.
    void draw(bool show_image, uint32_t image_width, uint32_t image_height,
              const std::vector<OverlayItem>* touch_layer, const std::vector<OverlayItem>* panel_layer,
              const OverlayItem* banner);
    // Shows what draw drew.
    void present();
    // The pixels drawn since the last present; throws std::runtime_error.
    WindowReadback read_window();
    // Rebuilds every texture after a render-device reset and shows the last
    // image again; throws std::runtime_error.
    void reset();
    // The render output size in pixels; 0, 0 when unknown.
    std::pair<double, double> output_size() const;
    // Whether present waits for the display's next refresh (vsync in effect).
    bool waits_for_display() const { return renderer && renderer->vsync(); }
    // The name of the renderer in use; empty without one.
    std::string renderer_name() const;
    // Destroys the font atlas, the icon, the video texture and the renderer;
    // the window stays the caller's.
    void shutdown();

    platform::Window* window = nullptr;
    std::unique_ptr<platform::Renderer> renderer;
    std::unique_ptr<platform::Texture> texture;  // the video image
    TextureSize texture_size;                    // 0 x 0 without a texture
    std::string font_path;
    std::string icon_path;
    std::unique_ptr<platform::Texture> icon;  // the start-screen icon, when loaded
    OverlayFont font;
    std::optional<RgbaImage> last_image;  // re-uploaded by reset

private:
    void load_icon();
    void reload_icon();
    void ensure_texture(uint32_t width, uint32_t height);
    void draw_layer(const std::vector<OverlayItem>& layer, double sx, double sy, double output_height);
    void draw_item(const OverlayItem& item, double sx, double sy, double output_height);
    void draw_quad(const OverlayItem& item, double sx, double sy, double output_height);
};

}  // namespace vorn::desktop
