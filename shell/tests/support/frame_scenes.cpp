/*
 * Makes synthetic frames whose exact pixels are known and puts them into a desktop session without
 * running a game. make_scene issues each framebuffer drawing step twice, as display list commands
 * in a memory image and as plain writes to expected_rgba. push_frame interprets that list and
 * publishes the result in the session's frame ring, while show records a screen update for
 * registers such as those from vi_showing. reset_session clears what earlier frames left in the
 * session.
 */
#include "shell/tests/support/frame_scenes.h"

#include <fstream>

#include "desktop/desktop_renderer.h"
#include "gfx/display_list_interpreter.h"
#include "gfx/render_software.h"
#include "testing/display_lists/display_list_writer.h"

namespace vorn::shell::testing {
namespace {

using namespace vorn::testing::display_lists;

constexpr uint32_t texture_address = 0x300000;
constexpr uint32_t texture_size = 16;

// Colour channels a 5-bit channel holds exactly.
uint8_t level(uint32_t n) {
    // Repeating the top three bits below the five widens the level to 8 bits: n = 3 gives 21, then
    // 168 | 5 = 173, and level 31 gives 255. As 7 is odd, 32 consecutive n give 32 different
    // levels.
    const uint32_t five = (n * 7) % 32;
    return static_cast<uint8_t>(five << 3 | five >> 2);
}

// The offsets move green and blue 21 and 13 levels on from red, modulo 32, so the three channels
// always differ and a swap of two would show.
gfx::Rgba colour(uint32_t n) { return {level(n), level(n + 3), level(n + 11), 255}; }

// The right and bottom edges are exclusive, as in fill, so both take the same coordinates. The
// caller keeps the rectangle inside the image, since nothing is clipped.
void paint(std::vector<uint8_t>& rgba, uint32_t width, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
           const gfx::Rgba& c) {
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
            p[0] = static_cast<uint8_t>(c.r);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.b);
            p[3] = 255;
        }
    }
}

void fill(DisplayListWriter& dl, const gfx::Rgba& c, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // Dithering is off because it would alter the colours that expected_rgba holds exactly.
    dl.other_modes(cycle_one | dither_none, 0).combine(combine_primitive).primitive(c);
    dl.texture_rectangle({.x0 = double(x0), .y0 = double(y0), .x1 = double(x1), .y1 = double(y1)});
}

}  // namespace

// Needs width above 48 and rows above 40; otherwise the unsigned remainders that place the
// rectangle divide by zero or wrap.
FrameScene make_scene(uint32_t seed, uint32_t framebuffer, uint32_t width, uint32_t rows,
                      const gfx::ColorTarget* extra_target, uint32_t extra_rows) {
    FrameScene scene;
    scene.image = std::make_unique<MemoryImage>();
    scene.target = {framebuffer, width, 0, 2};
    scene.rows = rows;
    DisplayListWriter dl(*scene.image, scene_list_address);
    if (extra_target != nullptr) {
        dl.color_image(direct(extra_target->address), extra_target->width).scissor(0, 0, extra_target->width,
                                                                                     extra_rows);
        // The extra target is drawn before the switch to the framebuffer, and its block is not
        // part of expected_rgba.
        fill(dl, colour(seed + 5), 0, 0, 8, 8);
    }
    dl.color_image(direct(framebuffer), width).scissor(0, 0, width, rows);

    scene.expected_rgba.assign(size_t{width} * rows * 4, 0);
    fill(dl, colour(seed), 0, 0, width, rows);
    paint(scene.expected_rgba, width, 0, 0, width, rows, colour(seed));
    // With seed 5 and 320 x 240 the corner is (65, 35). The remainder keeps the 40 x 30 rectangle
    // inside the frame. It may overlap the texture at (4, 4), so both records must keep the same
    // drawing order.
    const uint32_t x0 = (seed * 13) % (width - 48), y0 = (seed * 7) % (rows - 40);
    fill(dl, colour(seed + 1), x0, y0, x0 + 40, y0 + 30);
    paint(scene.expected_rgba, width, x0, y0, x0 + 40, y0 + 30, colour(seed + 1));

    // A 16 x 16 texture of exact 16-bit colours copied one texel per pixel.
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < texture_size; ++y) {
        for (uint32_t x = 0; x < texture_size; ++x) {
            const gfx::Rgba c{level(x + seed), level(y), level(x + y + 2 * seed), 255};
            texels.push_back(rgba16(c.r, c.g, c.b, 255));
            paint(scene.expected_rgba, width, 4 + x, 4 + y, 5 + x, 5 + y, c);
        }
    }
    scene.image->write_texels(texture_address, 2, texels);
    // A texture row is counted in 64-bit words, rounded up: (16 * 16 + 63) / 64 = 4.
    TileSetting tile{.size = 2, .line = (texture_size * 16 + 63) / 64};
    TileSetting loading = tile;
    // Tile 7 serves only the load; the drawing uses tile 0 with the same layout.
    loading.tile = 7;
    dl.other_modes(cycle_copy, 0).combine(combine_texel);
    dl.texture_image(0, 2, texture_size, direct(texture_address));
    dl.set_tile(loading).sync_load().load_tile(7, 0, 0, texture_size - 1, texture_size - 1).sync_tile();
    dl.set_tile(tile).tile_size(0, 0, 0, texture_size - 1, texture_size - 1);
    // Copy mode includes the end coordinate, so 19.75, the last quarter pixel before 20, covers
    // pixels 4 to 19 as painted. It moves four pixels per cycle, so a dsdx of 4 means one texel
    // per pixel.
    dl.texture_rectangle({.x0 = 4, .y0 = 4, .x1 = 4 + texture_size - 0.25, .y1 = 4 + texture_size - 0.25, .dsdx = 4});
    dl.end();
    return scene;
}

void push_frame(desktop::Session& session, const FrameScene& scene, uint64_t task, uint64_t field, bool rendered,
                const std::function<void(gfx::DrawList&)>& adjust) {
    auto list = std::make_shared<gfx::DrawList>(
        gfx::interpret_display_list(scene.image->view(), scene_list_address, std::function<void()>()));
    list->task = task;
    list->vi_field = field;
    std::shared_ptr<desktop::RenderedFrame> frame;
    // For an unrendered frame the pointer stays null, and its slot holds a draw list without
    // output.
    if (rendered) {
        frame = std::make_shared<desktop::RenderedFrame>();
        frame->output = gfx::render_software(*list, {}, nullptr);
        frame->software_ms = 1.5;
        frame->software_service_ms = 0.25;
    }
    // The adjustment comes after the software rendering, so it changes the stored list but not the
    // output. It comes before the loop below, so the recorded targets are the adjusted ones.
    if (adjust) adjust(*list);
    for (const gfx::DrawRect& rect : list->rects) session.scanout.record_rendered(rect.target.address, task);
    std::lock_guard lock(session.session_mutex);
    const size_t slot = static_cast<size_t>(session.next_frame);
    session.draw_lists[slot] = std::move(list);
    session.frames[slot] = std::move(frame);
    session.frame_annotations[slot] = {};
    session.latest_frame = slot;
    session.frame_ready = true;
    // After the last slot the ring starts again at 0 and overwrites the oldest frame.
    session.next_frame = (slot + 1) % desktop::frame_ring_slots;
}

guestos::ViRegisters vi_showing(uint32_t origin, uint32_t width) {
    guestos::ViRegisters regs{};
    regs.control = 0x3002;
    regs.origin = origin;
    regs.width = width;
    regs.h_start = (0x6C << 16) | 0x2EC;
    regs.v_start = (0x25 << 16) | 0x1FF;
    // Adding half the divisor rounds to the nearest step: width 320 gives 512, half a source pixel
    // per output pixel, and 640 gives 1024. The 640 matches the span in h_start, 0x2EC - 0x6C.
    regs.x_scale = (width * 1024 + 320) / 640;
    regs.y_scale = 0x400;
    return regs;
}

void show(desktop::Session& session, const guestos::ViRegisters& regs, uint64_t field, uint64_t task) {
    desktop::record_screen_update(session, regs, field, task);
}

// Each group is cleared under its own mutex, released before the next is taken, so no lock order
// arises. next_frame keeps its value, and the next pushed frame continues from there.
void reset_session(desktop::Session& session) {
    {
        std::lock_guard lock(session.session_mutex);
        session.draw_lists = {};
        session.frames = {};
        session.frame_annotations = {};
        session.frame_ready = false;
    }
    {
        std::lock_guard lock(session.vi_mutex);
        session.vi_registers = {};
        session.vi_revision = session.vi_field = session.vi_task = session.minimum_task = 0;
        session.vi_trace.clear();
    }
    {
        std::lock_guard lock(session.scanout.mutex);
        session.scanout.rendered_targets.clear();
        session.scanout.swapped_framebuffers.clear();
        session.scanout.cpu_scanouts.clear();
        session.scanout.rendered_over.clear();
    }
    std::lock_guard lock(session.failure_mutex);
    session.has_failure = false;
    session.failure_text.clear();
}

void write_image(const FrameScene& scene, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(scene.image->data()), static_cast<std::streamsize>(scene.image->size()));
}

}  // namespace vorn::shell::testing
