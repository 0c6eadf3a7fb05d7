// The graphics output's interface as the session uses it: an RDRAM view, the
// decoded draw list, the software renderer and its raster pool. The graphics
// output library is not in the tree yet; until it is, these declarations and
// the definitions beside them stand in for it, and tests choose what the
// interpreter and the renderer return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vorn::gfx {

// A read-only RDRAM image in big-endian byte order.
struct RdramView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct ColorTarget {
    uint32_t address = 0;  // physical RDRAM byte address
    uint32_t width = 0;    // pixels
    uint32_t format = 0;   // 0 = RGBA
    uint32_t size = 0;     // 2 = 16 bit

    bool operator==(const ColorTarget&) const = default;
};
static_assert(sizeof(ColorTarget) == 16);

struct DrawRect {
    ColorTarget target;
};

// One decoded graphics task, shared read-only once published.
struct DrawList {
    uint64_t task = 0;
    uint64_t vi_field = 0;
    std::vector<DrawRect> rects;
    std::vector<uint8_t> rdram;  // the big-endian snapshot the list was decoded from
};

struct WriteRange {
    uint32_t offset = 0;
    uint32_t length = 0;

    bool operator==(const WriteRange&) const = default;
};

struct RenderOutput {
    std::vector<uint8_t> rdram;  // the snapshot copy after rendering
    uint64_t pixels_written = 0;
    std::vector<WriteRange> writes;  // sorted by offset, merged
};

// Helper threads that rasterize bands together with the calling thread.
class RasterPool {
public:
    explicit RasterPool(unsigned helpers);
    ~RasterPool();
    RasterPool(const RasterPool&) = delete;
    RasterPool& operator=(const RasterPool&) = delete;

    static unsigned default_helpers();
    unsigned helpers() const { return helpers_; }

private:
    unsigned helpers_;
};

// Throws std::runtime_error for anything it cannot decode.
DrawList interpret_display_list(const RdramView& rdram, uint32_t address, const std::function<void()>& service);

// Rasterizes into a copy of the list's snapshot.
RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool);

}  // namespace vorn::gfx
