// One graphics task through the capture path (snapshot, microcode identity,
// the interpreter and the renderer, each with its own 8 MiB copy of the
// image, hand-over into the frame ring) beside a plain 8 MiB memcpy: on a
// one-command display list, and on a game-like frame whose 320 x 240
// framebuffer the CPU clears before a 16 x 16 sprite is drawn on it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "desktop/capture.h"
#include "desktop/frame_ring.h"
#include "desktop/session.h"
#include "guestcore/guest_memory.h"
#include "setup/digest.h"
#include "testing/display_lists/display_list_writer.h"
#include "testing/display_lists/memory_image.h"

namespace {

using vorn::desktop::rdram_bytes;

// Builds a small guest memory image by hand, holding microcode, a task record and a display list,
// and times repeated captures of that one task. Two floors stand beside it: a plain copy and the
// big-endian snapshot alone, both over rdram_bytes. The image is written and the microcode hashed
// before timing starts, so the loop holds only the work done per task. The session and the buffer
// allocation count outlive a single run, so allocations are reported as a difference.
constexpr uint32_t microcode_address = 0x80600000;
constexpr uint32_t task_address = 0x80700000;
constexpr uint32_t display_list_address = 0x80680000;

void BM_Memcpy8MiB(benchmark::State& state) {
    std::vector<uint8_t> from(rdram_bytes, 1);
    std::vector<uint8_t> to(rdram_bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), rdram_bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // The cast makes the product 64 bits wide: 256 iterations of 8 MiB already reach 2^31, just
    // past a signed 32-bit integer.
    state.SetBytesProcessed(int64_t(state.iterations()) * rdram_bytes);
}
BENCHMARK(BM_Memcpy8MiB);

void BM_SnapshotBigEndian(benchmark::State& state) {
    vrt::GuestMemory memory;
    std::vector<uint8_t> image(rdram_bytes);
    for (auto _ : state) {
        vorn::desktop::snapshot_big_endian(memory.base(), image.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rdram_bytes);
}
BENCHMARK(BM_SnapshotBigEndian);

constexpr uint32_t framebuffer_address = 0x80300000;
constexpr uint32_t framebuffer_bytes = 320 * 240 * 2;

// A display list that draws a 16 x 16 sprite into the 320 x 240 framebuffer.
void write_sprite_list(uint8_t* rdram) {
    using namespace vorn::testing::display_lists;
    auto image = std::make_unique<MemoryImage>();
    // Clears the top three address bits, so 0x80680000 becomes 0x00680000, the offset used both
    // for writing the list and for copying it.
    const uint32_t physical = display_list_address & 0x1FFFFFFF;
    DisplayListWriter dl(*image, physical);
    dl.color_image(direct(framebuffer_address & 0x1FFFFFFF), 320);
    dl.scissor(0, 0, 320, 240);
    dl.other_modes(cycle_one | dither_none, blender(0, 0, 1, 0)).combine(combine_primitive);
    dl.primitive({255, 128, 40, 255});
    dl.texture_rectangle({.x0 = 152, .y0 = 112, .x1 = 168, .y1 = 128}).end();
    // Copies just the bytes from the list's start to the writer's end address, so the microcode
    // and task already in guest memory stay untouched.
    vorn::desktop::write_big_endian(rdram, image->data(), physical, dl.address() - physical);
}

void BM_CapturePath(benchmark::State& state) {
    const bool framebuffer = state.range(0) != 0;
    vrt::GuestMemory memory;
    uint8_t* rdram = memory.base();
    std::vector<uint8_t> microcode(4096);
    for (size_t i = 0; i < microcode.size(); ++i) {
        microcode[i] = static_cast<uint8_t>(i * 13);
        // Each byte goes into the vector that is hashed and into guest memory, so sha1 describes
        // the microcode the task points at.
        vrt::write_u8(rdram, microcode_address + static_cast<uint32_t>(i), microcode[i]);
    }
    const std::string sha1 = vorn::setup::sha1_hex(vorn::setup::ByteSpan(microcode.data(), microcode.size()));
    vrt::write_u32(rdram, task_address, 1);
    vrt::write_u32(rdram, task_address + 16, microcode_address);
    // Has to match the 4096 bytes hashed above.
    vrt::write_u32(rdram, task_address + 20, 4096);
    vrt::write_u32(rdram, task_address + 48, display_list_address);
    if (framebuffer) {
        write_sprite_list(rdram);
    } else {
        vrt::write_u32(rdram, display_list_address, 0xDF000000);  // the list ends at once
    }
    const uint8_t* task = vrt::guest_pointer(rdram, task_address);

    vorn::desktop::Session& session = vorn::desktop::Session::instance();
    uint8_t clear = 0;
    const auto one_task = [&] {
        if (framebuffer) {
            // Every task clears with a new value, wrapping from 255 to 0, so consecutive frames
            // differ in their background.
            std::memset(vrt::guest_pointer(rdram, framebuffer_address), ++clear, framebuffer_bytes);
        }
        vorn::desktop::capture_graphics_task(session, rdram, task, sha1);
        vorn::desktop::move_pending_frame_into_ring(session);
    };
    for (int i = 0; i < 8; ++i) {
        one_task();  // warm the ring
    }
    // Read after the warm-up, so buffers allocated during those eight tasks are not counted.
    const uint64_t warm_allocations = vorn::desktop::rdram_buffers().allocations();
    for (auto _ : state) {
        one_task();
    }
    if (!session.failure_message().empty()) {
        state.SkipWithError(session.failure_message().c_str());
    }
    // 0 means the timed tasks allocated no new buffer; 1 means one per task on average.
    state.counters["new_8MiB_buffers_per_task"] =
        benchmark::Counter(double(vorn::desktop::rdram_buffers().allocations() - warm_allocations) /
                           double(state.iterations()));
    state.counters["snapshot_ms"] = session.capture_snapshot_ms.load();
}
BENCHMARK(BM_CapturePath)->ArgName("framebuffer")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
