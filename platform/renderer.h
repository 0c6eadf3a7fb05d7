// The 2D renderer of a window: RGBA textures, filled and textured triangles,
// a read-back of the rendered pixels and presenting. Every failing call
// leaves the platform's error text (last_error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/surface.h"
#include "platform/window.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Vertex;

namespace vorn::platform {

enum class TextureAccess {
    fixed,      // filled once or rarely
    streaming,  // replaced every frame
    // Replaced every frame and drawn without its alpha: kept in the window's
    // own pixel format where drawing would otherwise convert every pixel.
    opaque_streaming,
};

enum class ScaleMode {
    nearest,
    linear,
};

enum class BlendMode {
    none,
    blend,  // alpha blending
};

struct FPoint {
    float x = 0;
    float y = 0;
};

// Colour channels 0 to 1. The renderer keeps 8 bits per channel:
// round(c x 255).
struct FColor {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

struct FRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

struct Vertex {
    FPoint position;  // output pixels, origin top left
    FColor color;
    FPoint tex_coord;  // 0 to 1 across the texture
};

// The rendered pixels in ARGB8888 (bytes B, G, R, A on this machine), rows top
// to bottom, exactly width x 4 bytes each.
struct Readback {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// A texture filled in RGBA byte order (ABGR8888). Destroy it before its
// renderer.
class Texture {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Replaces every pixel from RGBA bytes; `pitch` bytes per source row.
    bool update(const void* pixels, int pitch);
    bool set_scale_mode(ScaleMode mode);
    bool set_blend_mode(BlendMode mode);

private:
    friend class Renderer;
    Texture(SDL_Texture* texture, int width, int height, uint32_t format)
        : texture_(texture), width_(width), height_(height), format_(format) {}
    SDL_Texture* texture_;
    int width_;
    int height_;
    uint32_t format_;  // SDL's pixel format of the texture
};

class Renderer {
public:
    // A renderer for the window: the first driver of the comma-separated list
    // that works (names compared without regard to case), or the platform's
    // choice for an empty list; presents in step with the display when vsync
    // is set. Null with the error text set when none works.
    static std::unique_ptr<Renderer> create(Window& window, const std::string& drivers, bool vsync);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const std::string& name() const { return name_; }
    // Whether presenting waits for the display.
    bool vsync() const { return vsync_; }
    // The size of the rendering target in pixels; false (and 0 x 0) when unknown.
    bool output_size(int& width, int& height) const;

    std::unique_ptr<Texture> create_texture(int width, int height, TextureAccess access);
    // A fixed texture holding the surface's pixels.
    std::unique_ptr<Texture> create_texture_from_surface(const Surface& surface);

    // Draws into the whole target again.
    bool reset_viewport();
    bool set_draw_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    bool clear();
    // How untextured triangles combine with the target.
    bool set_draw_blend_mode(BlendMode mode);
    // The whole texture into the rectangle (output pixels).
    bool render_texture(Texture& texture, const FRect& destination);
    // Triangles of the indexed vertices, textured when `texture` is given.
    bool render_geometry(Texture* texture, std::span<const Vertex> vertices, std::span<const int> indices);
    // The pixels drawn since the last present.
    std::optional<Readback> read_pixels();
    void present();

    // How many render_geometry calls reached the platform.
    uint64_t geometry_calls() const { return geometry_calls_; }

private:
    Renderer(SDL_Renderer* renderer, std::string name, bool vsync);
    SDL_Renderer* renderer_;
    std::string name_;
    bool vsync_;
    uint64_t geometry_calls_ = 0;
    // SDL 2's vertices (8-bit colours), kept between calls.
    std::vector<SDL_Vertex> sdl_vertices_;
};

}  // namespace vorn::platform
