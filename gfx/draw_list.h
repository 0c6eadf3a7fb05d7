// The plain records of one decoded graphics task: the memory image it was
// decoded from, the textures it samples, one record per rectangle with the
// graphics state that rectangle needs, and the rendering result. The
// interpreter builds a DrawList; the rasterizer reads only the DrawList.
//
// Fixed-point units: 10.2 is an unsigned count of quarter pixels, S10.5 a
// signed texel coordinate in 1/32 texel, S5.10 a signed step in 1/1024 texel
// per pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::gfx {

// The size of every memory image a display list is decoded from.
inline constexpr size_t rdram_image_bytes = 8388608;
// Bytes of texture memory.
inline constexpr size_t tmem_bytes = 4096;

// A read-only view of guest physical memory in the console's big-endian byte
// order: the byte at physical address A is data[A].
struct RdramView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// A decoded texel or a colour register; each channel 0 to 255.
struct Rgba {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 0;

    bool operator==(const Rgba&) const = default;
};

// A colour image in guest memory; pixel (x, y) lies at
// address + (y * width + x) * 2.
struct ColorTarget {
    uint32_t address = 0;  // physical byte address
    uint32_t width = 0;    // pixels per row
    uint32_t format = 0;   // 0 = RGBA
    uint32_t size = 0;     // 2 = 16 bits per pixel

    bool operator==(const ColorTarget&) const = default;
};
static_assert(sizeof(ColorTarget) == 16);

// One of the eight tile descriptors (15 words, in this order).
struct TileDescriptor {
    uint32_t format = 0;   // 0 RGBA, 2 CI, 3 IA, 4 I
    uint32_t size = 0;     // 0 = 4, 1 = 8, 2 = 16, 3 = 32 bits per texel
    uint32_t line = 0;     // row pitch in 8-byte TMEM words
    uint32_t tmem = 0;     // start in 8-byte TMEM words
    uint32_t palette = 0;  // palette of a 4-bit colour-indexed tile
    uint32_t cms = 0;      // bit 0 mirror, bit 1 clamp
    uint32_t cmt = 0;
    uint32_t masks = 0;  // wrap after 2^mask texels; 0 = no wrap
    uint32_t maskt = 0;
    uint32_t shifts = 0;  // coordinate shift
    uint32_t shiftt = 0;
    uint32_t uls = 0;  // 10.2 texel limits
    uint32_t ult = 0;
    uint32_t lrs = 0;
    uint32_t lrt = 0;

    bool operator==(const TileDescriptor&) const = default;
};
static_assert(sizeof(TileDescriptor) == 15 * 4);

// The texture source of rectangles: either a snapshot of texture memory with
// the tile that reads it, or an owned payload of decoded texels.
struct DrawTexture {
    uint64_t key = 0;       // content key
    uint32_t width = 0;     // owned: payload size; TMEM-backed: 1024
    uint32_t height = 0;    // owned: payload size; TMEM-backed: 256
    TileDescriptor tile;    // TMEM-backed: the tile as it stood
    bool owned = false;     // sample the payload instead of TMEM
    std::array<uint8_t, tmem_bytes> tmem{};  // TMEM-backed: all of texture memory
    uint32_t tlut_mode = 0;                  // palette mode at record time (2 RGBA16, 3 IA16)
    std::vector<Rgba> payload;               // owned: width x height texels, row-major
};

// One rectangle with the graphics state it was recorded with. The defaults
// are the interpreter's state before any command.
struct DrawRect {
    int32_t ulx = 0;  // 10.2, inclusive, integral
    int32_t uly = 0;
    int32_t lrx = 0;  // 10.2, exclusive, integral
    int32_t lry = 0;
    int32_t s = 0;  // S10.5 at the upper-left corner
    int32_t t = 0;
    int32_t dsdx = 0;  // S5.10 per pixel in x, per row in y
    int32_t dtdy = 0;
    bool flip = false;  // s advances with y and t with x
    uint32_t texture = 0;  // index into DrawList::textures
    ColorTarget target;
    uint64_t combine = 0;  // the combine command's two words (0xFC in the top byte)
    uint32_t othermode_h = 0;
    uint32_t othermode_l = 0;
    Rgba prim{255, 255, 255, 255};
    Rgba env;
    Rgba blend;
    Rgba fog;
    std::array<int32_t, 4> scissor{0, 0, 4096, 4096};  // 10.2: ulx, uly, lrx, lry
    uint32_t scissor_field = 0;                       // always 0
    uint32_t pc = 0;  // physical address of the recording command
};

// The note every draw list carries about what the renderer reproduces.
inline constexpr const char* fidelity_note =
    "D-029: RGB target reference only; hidden coverage and VI are not bit exact";

// One decoded graphics task; immutable once published.
struct DrawList {
    uint64_t task = 0;      // set by the capture path
    uint64_t vi_field = 0;  // set by the capture path
    uint64_t snapshot = 0;  // set by the capture path: the number of the snapshot in rdram
    std::vector<uint8_t> rdram;  // the list's own copy of the 8 MiB image
    std::vector<DrawTexture> textures;
    std::vector<DrawRect> rects;  // in display-list order
    std::array<uint64_t, 256> op_counts{};  // commands read, by first byte
    std::vector<std::string> notes;
};

// Bytes of the image written by rendering.
struct WriteRange {
    uint32_t offset = 0;
    uint32_t length = 0;

    bool operator==(const WriteRange&) const = default;
};

// A draw list rendered: the image with the rectangles drawn, the number of
// pixel writes and the written bytes, sorted and merged so no two touch.
struct RenderOutput {
    std::vector<uint8_t> rdram;
    uint64_t pixels_written = 0;
    std::vector<WriteRange> writes;
};

}  // namespace vorn::gfx
