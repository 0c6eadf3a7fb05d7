#include "platform/renderer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/display.h"
#include "platform/display_watch.h"
#include "platform/sdl_error.h"

namespace vorn::platform {

namespace {

// Texture pixels arrive as R, G, B, A bytes.
constexpr uint32_t rgba_format = SDL_PIXELFORMAT_ABGR8888;

// The render driver index of a name, or -1.
int driver_index(const std::string& name) {
    const int count = SDL_GetNumRenderDrivers();
    for (int index = 0; index < count; ++index) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(index, &info) == 0 && SDL_strcasecmp(info.name, name.c_str()) == 0) {
            return index;
        }
    }
    return -1;
}

std::vector<std::string> split_driver_list(const std::string& drivers) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= drivers.size()) {
        size_t end = drivers.find(',', start);
        if (end == std::string::npos) end = drivers.size();
        if (end > start) names.push_back(drivers.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

SDL_Renderer* create_from_list(SDL_Window* window, const std::string& drivers, Uint32 flags) {
    const std::vector<std::string> names = split_driver_list(drivers);
    if (names.empty()) {
        return SDL_CreateRenderer(window, -1, flags);
    }
    std::string reasons;
    for (const std::string& name : names) {
        const int index = driver_index(name);
        std::string reason;
        if (index < 0) {
            reason = "no render driver " + name;
        } else if (SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags)) {
            return renderer;
        } else {
            reason = name + ": " + SDL_GetError();
        }
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    SDL_SetError("%s", reasons.c_str());
    return nullptr;
}

Uint8 to_byte(float channel) {
    if (!(channel > 0.0f)) return 0;
    if (channel >= 1.0f) return 255;
    return static_cast<Uint8>(std::lround(channel * 255.0f));
}

SDL_BlendMode sdl_blend_mode(BlendMode mode) {
    return mode == BlendMode::blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
}

bool succeeded(int status) {
    if (status != 0) {
        take_sdl_error();
        return false;
    }
    return true;
}

}  // namespace

// Once the display is lost, renderers and textures are left to the process's
// end: destroying them would call into the window system again.
Texture::~Texture() {
    if (!display_lost()) {
        SDL_DestroyTexture(texture_);
    }
}

bool Texture::update(const void* pixels, int pitch) {
    if (format_ == rgba_format) {
        return succeeded(SDL_UpdateTexture(texture_, nullptr, pixels, pitch));
    }
    void* target = nullptr;
    int target_pitch = 0;
    if (!succeeded(SDL_LockTexture(texture_, nullptr, &target, &target_pitch))) {
        return false;
    }
    const int status =
        SDL_ConvertPixels(width_, height_, rgba_format, pixels, pitch, format_, target, target_pitch);
    SDL_UnlockTexture(texture_);
    return succeeded(status);
}

bool Texture::set_scale_mode(ScaleMode mode) {
    return succeeded(
        SDL_SetTextureScaleMode(texture_, mode == ScaleMode::linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest));
}

bool Texture::set_blend_mode(BlendMode mode) { return succeeded(SDL_SetTextureBlendMode(texture_, sdl_blend_mode(mode))); }

std::unique_ptr<Renderer> Renderer::create(Window& window, const std::string& drivers, bool vsync) {
    // Only the software renderer draws into the window surface, and SDL 2
    // would put that surface on X11 into a texture of a second, OpenGL
    // renderer: without a GPU (a virtual X server) that is Mesa's llvmpipe,
    // which takes several times the CPU of the drawing itself. The window
    // system's shared-memory image shows the same pixels. The environment
    // can still ask for the texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* renderer = create_from_list(window.sdl(), drivers, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (renderer == nullptr) {
        take_sdl_error();
        return nullptr;
    }
    // An OpenGL renderer's window system window is a new one.
    watch_display(window.sdl());
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) {
        take_sdl_error();
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    const std::string name = info.name != nullptr ? info.name : "";
    // SDL 2's software renderer names vsync in its fixed description but
    // presents straight to the window without waiting; the others report what
    // the display driver granted.
    const bool waits = name != "software" && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    return std::unique_ptr<Renderer>(new Renderer(renderer, name, waits));
}

Renderer::Renderer(SDL_Renderer* renderer, std::string name, bool vsync)
    : renderer_(renderer), name_(std::move(name)), vsync_(vsync) {}

Renderer::~Renderer() {
    if (!display_lost()) {
        SDL_DestroyRenderer(renderer_);
    }
}

bool Renderer::output_size(int& width, int& height) const {
    width = 0;
    height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
        take_sdl_error();
        width = 0;
        height = 0;
        return false;
    }
    return true;
}

namespace {

// The format an opaque texture is kept in. The software renderer scales a
// texture of the window's own format with a plain nearest-pixel copy, but
// converts every drawn pixel of any other format, which for a video image
// blown up to the window costs several times converting it once per update.
uint32_t opaque_format(SDL_Renderer* renderer, const std::string& name) {
    if (name != "software") {
        return rgba_format;
    }
    const Uint32 window_format = SDL_GetWindowPixelFormat(SDL_RenderGetWindow(renderer));
    const bool plain = window_format != SDL_PIXELFORMAT_UNKNOWN && !SDL_ISPIXELFORMAT_INDEXED(window_format) &&
                       !SDL_ISPIXELFORMAT_FOURCC(window_format) && SDL_BYTESPERPIXEL(window_format) == 4;
    return plain ? window_format : rgba_format;
}

}  // namespace

std::unique_ptr<Texture> Renderer::create_texture(int width, int height, TextureAccess access) {
    const uint32_t format =
        access == TextureAccess::opaque_streaming ? opaque_format(renderer_, name_) : rgba_format;
    SDL_Texture* texture = SDL_CreateTexture(
        renderer_, format, access == TextureAccess::fixed ? SDL_TEXTUREACCESS_STATIC : SDL_TEXTUREACCESS_STREAMING,
        width, height);
    if (texture == nullptr) {
        take_sdl_error();
        return nullptr;
    }
    return std::unique_ptr<Texture>(new Texture(texture, width, height, format));
}

std::unique_ptr<Texture> Renderer::create_texture_from_surface(const Surface& surface) {
    std::unique_ptr<Texture> texture = create_texture(surface.width, surface.height, TextureAccess::fixed);
    if (texture && !texture->update(surface.pixels.data(), surface.width * 4)) {
        return nullptr;
    }
    return texture;
}

bool Renderer::reset_viewport() { return succeeded(SDL_RenderSetViewport(renderer_, nullptr)); }

bool Renderer::set_draw_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return succeeded(SDL_SetRenderDrawColor(renderer_, r, g, b, a));
}

bool Renderer::clear() { return succeeded(SDL_RenderClear(renderer_)); }

bool Renderer::set_draw_blend_mode(BlendMode mode) {
    return succeeded(SDL_SetRenderDrawBlendMode(renderer_, sdl_blend_mode(mode)));
}

bool Renderer::render_texture(Texture& texture, const FRect& destination) {
    const SDL_FRect rect{destination.x, destination.y, destination.w, destination.h};
    return succeeded(SDL_RenderCopyF(renderer_, texture.texture_, nullptr, &rect));
}

bool Renderer::render_geometry(Texture* texture, std::span<const Vertex> vertices, std::span<const int> indices) {
    sdl_vertices_.resize(vertices.size());
    std::transform(vertices.begin(), vertices.end(), sdl_vertices_.begin(), [](const Vertex& vertex) {
        return SDL_Vertex{{vertex.position.x, vertex.position.y},
                          {to_byte(vertex.color.r), to_byte(vertex.color.g), to_byte(vertex.color.b),
                           to_byte(vertex.color.a)},
                          {vertex.tex_coord.x, vertex.tex_coord.y}};
    });
    ++geometry_calls_;
    return succeeded(SDL_RenderGeometry(renderer_, texture != nullptr ? texture->texture_ : nullptr,
                                        sdl_vertices_.data(), static_cast<int>(sdl_vertices_.size()),
                                        indices.data(), static_cast<int>(indices.size())));
}

std::optional<Readback> Renderer::read_pixels() {
    Readback readback;
    if (!output_size(readback.width, readback.height)) {
        return std::nullopt;
    }
    readback.pixels.resize(static_cast<size_t>(readback.width) * static_cast<size_t>(readback.height) * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, readback.pixels.data(),
                             readback.width * 4) != 0) {
        take_sdl_error();
        return std::nullopt;
    }
    return readback;
}

void Renderer::present() {
    if (!display_lost()) {
        SDL_RenderPresent(renderer_);
    }
}

}  // namespace vorn::platform
