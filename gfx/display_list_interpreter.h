// The display-list interpreter: walks the display list of one graphics task
// inside an 8 MiB memory image, executes the commands this game's lists use,
// and records every texture rectangle and background as a DrawRect with the
// textures it samples. Anything else is refused with a std::runtime_error
// naming the command: "<message> at PC 0x<pc> words <w0> <w1>" (lowercase
// hexadecimal), or the plain message for texel and load errors.
//
// Commands are 8 bytes at 8-aligned physical addresses, read big-endian as
// w0 and w1; the first byte of w0 is the opcode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "gfx/content_key.h"
#include "gfx/draw_list.h"
#include "gfx/raster_bounds.h"

namespace vorn::gfx {

// Decodes the list at `dl_address` (masked to 29 bits) in `image`, which
// must be exactly 8 MiB ("Expected canonical 8 MiB RDRAM"). `service` (may
// be empty) is called before every command and inside long loops. Returns
// the finished list; throws std::runtime_error on any refusal.
DrawList interpret_display_list(RdramView image, uint32_t dl_address, const std::function<void()>& service);
// The same with an image the list takes over instead of copying.
DrawList interpret_display_list(std::vector<uint8_t>&& image, uint32_t dl_address,
                                const std::function<void()>& service);

// The combine command that selects the primitive colour in both cycles, for
// colour and alpha; texture rectangles drawn with it sample nothing.
inline constexpr uint64_t primitive_combine = 0xFCFFFFFFFFFDF6FBull;

// What tests may replace: the content key, and the rectangle budget, which
// no list within the command budget can reach.
struct InterpreterSeams {
    uint64_t (*content_key)(const DrawTexture&, const std::function<void()>*) = gfx::remembered_content_key;
    uint32_t rectangle_budget = 100000;
};

// The state of one interpretation; lives for one call.
class DisplayListInterpreter {
public:
    static constexpr uint32_t command_budget = 100000;
    static constexpr size_t stack_limit = 32;
    static constexpr uint64_t texture_budget_bytes = 64ull << 20;

    // Copies the image into the list; throws "Expected canonical 8 MiB RDRAM"
    // unless it is exactly 8 MiB.
    DisplayListInterpreter(RdramView image, const std::function<void()>& service, InterpreterSeams seams = {});
    // Takes the image over instead of copying it; the same check.
    DisplayListInterpreter(std::vector<uint8_t>&& image, const std::function<void()>& service,
                           InterpreterSeams seams = {});

    // Runs the list from `dl_address` to its final end command and hands out
    // the finished list.
    DrawList run(uint32_t dl_address);
    // The list as far as it got; after a refusal, what was decoded before it.
    const DrawList& draw_list() const { return list_; }

    // Throws "<message> at PC 0x<pc> words <w0> <w1>".
    [[noreturn]] void fail(const char* message, uint32_t w0 = 0, uint32_t w1 = 0) const;
    // Big-endian word of the image; "RDRAM range exceeds snapshot" beyond it.
    uint32_t read_u32(uint32_t address) const;
    // The rasterizer commands 0xE6 to 0xFF.
    void execute_rdp(uint32_t w0, uint32_t w1);
    // The background commands: the 40-byte object at `address`.
    void draw_background(uint32_t address, bool copy);
    // The texture a rectangle drawing with tile `tile` samples, interned.
    uint32_t texture_for_tile(uint32_t tile);
    // The index of an identical texture already held, or of this one appended.
    uint32_t intern_texture(DrawTexture texture);

private:
    struct TextureImage {
        uint32_t address = 0;
        uint32_t width = 0;
        uint32_t format = 0;
        uint32_t size = 0;
    };
    // The pixels an earlier rectangle wrote, for the dependency check.
    struct WrittenArea {
        PixelBounds bounds;
        ByteExtent extent;
    };
    // The texture last returned for a tile, valid while TMEM is unchanged.
    struct LastTileTexture {
        uint64_t tmem_generation = 0;
        uint32_t tlut_mode = 0;
        TileDescriptor tile;
        uint32_t index = 0;
        bool valid = false;
    };

    RdramView image() const { return {list_.rdram.data(), list_.rdram.size()}; }
    uint16_t read_u16(uint32_t address) const;
    // The physical address a command's address word names.
    uint32_t resolve(uint32_t w1) const;
    // Fails with "RDRAM range exceeds snapshot" unless [address, address + bytes) is in the image.
    void require_range(uint64_t address, uint64_t bytes) const;
    void serve() const;

    // Executes the command at pc_; returns false when it ended the list.
    bool execute(uint32_t w0, uint32_t w1);
    void move_word(uint32_t w0, uint32_t w1);
    void call_or_branch(uint32_t w0, uint32_t w1);
    void update_other_mode(uint32_t w0, uint32_t w1, uint32_t& word);
    void texture_rectangle(uint32_t w0, uint32_t w1, bool flip);
    void object_palette_load(uint32_t address);

    void set_tile(uint32_t w0, uint32_t w1);
    void load_tile(uint32_t w0, uint32_t w1);
    void load_palette(uint32_t w0, uint32_t w1);
    // Refuses texture data in [lo, hi) that an earlier rectangle of the list drew.
    void check_dependency(uint64_t lo, uint64_t hi);
    // Interns the texture last appended to the list: drops it again when an
    // identical one is held (returning that one's index) or on a refusal.
    uint32_t intern_last_texture();

    // A rectangle with the current graphics state, recorded by the command at pc.
    DrawRect rect_with_state() const;
    // Checks the colour image and the scissor field, then appends.
    void record_rect(const DrawRect& rect);

    DrawList list_;
    std::function<void()> service_;
    InterpreterSeams seams_;

    std::array<uint8_t, tmem_bytes> tmem_{};
    uint64_t tmem_generation_ = 0;
    std::array<TileDescriptor, 8> tiles_{};
    std::array<uint32_t, 16> segments_{};
    TextureImage texture_image_;
    // The graphics state a recorded rectangle copies: colour image (as its
    // target), combine, other modes, colours and scissor.
    DrawRect state_;
    uint32_t scissor_field_ = 0;

    uint32_t pc_ = 0;
    uint32_t next_pc_ = 0;
    std::vector<uint32_t> stack_;
    uint32_t commands_left_ = command_budget;

    std::vector<WrittenArea> written_;
    // The union of the written areas' byte extents; a range outside it
    // needs no look at single rectangles.
    ByteExtent written_span_{UINT64_MAX, 0};
    std::unordered_multimap<uint64_t, uint32_t> textures_by_key_;
    uint64_t texture_bytes_ = 0;
    LastTileTexture last_tile_texture_;
};

}  // namespace vorn::gfx
