// The frame fetch of a new rendered 320 x 240 or 640 x 480 entry (export of
// the 16-bit target, crop, a new shared pixel vector) and of a frame with
// nothing new, beside a baseline that makes the same new shared vector of the
// same RGBA bytes.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "shell/frame_scanout.h"
#include "shell/native.h"
#include "shell/tests/support/frame_scenes.h"

namespace {

using namespace vorn;

constexpr uint32_t framebuffer = 0x200000;

struct FetchRig {
    explicit FetchRig(uint32_t width) : width(width), rows(width * 3 / 4) {
        shell::testing::reset_session(session);
        guestos::ViRegisters regs = shell::testing::vi_showing(framebuffer, width);
        regs.y_scale = rows * 1024 / 240;
        shell::testing::show(session, regs, 1, 0);
        shell::testing::push_frame(session, shell::testing::make_scene(1, framebuffer, width, rows), 1, 1);
        shell::testing::show(session, regs, 2, 1);
        std::lock_guard lock(session.session_mutex);
        draw_list = session.draw_lists[session.latest_frame];
        frame = session.frames[session.latest_frame];
    }
    // Puts the rendered entry into the ring again, as a new task would.
    void push() {
        std::lock_guard lock(session.session_mutex);
        const size_t slot = static_cast<size_t>(session.next_frame);
        session.draw_lists[slot] = draw_list;
        session.frames[slot] = frame;
        session.latest_frame = slot;
        session.frame_ready = true;
        session.next_frame = (slot + 1) % desktop::frame_ring_slots;
    }

    uint32_t width;
    uint32_t rows;
    desktop::Session& session = desktop::Session::instance();
    shell::Settings settings;
    shell::Native native{settings, shell::NativeHooks{[] { return shell::OutputSize{960, 720}; }, [](int32_t) {},
                                                      [] { return std::string("software"); }}};
    std::shared_ptr<const gfx::DrawList> draw_list;
    std::shared_ptr<const desktop::RenderedFrame> frame;
};

// A new shared vector holding a copy of the bytes: what the fetch hands out.
std::shared_ptr<std::vector<uint8_t>> shared_copy(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes);
    return std::make_shared<std::vector<uint8_t>>(std::move(copy));
}

void BM_CopyBaseline(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * (state.range(0) * 3 / 4) * 4;
    const std::vector<uint8_t> source(bytes, 0x5A);
    benchmark::DoNotOptimize(shared_copy(source));  // the heap holds the block before timing starts
    for (auto _ : state) {
        auto copy = shared_copy(source);
        benchmark::DoNotOptimize(copy->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_CopyBaseline)->Arg(320)->Arg(640);

void BM_FetchNewImage(benchmark::State& state) {
    FetchRig rig(static_cast<uint32_t>(state.range(0)));
    rig.push();
    benchmark::DoNotOptimize(rig.native.fetch_frame());  // as the baseline, warm before timing
    for (auto _ : state) {
        rig.push();
        auto image = rig.native.fetch_frame();
        if (!image) state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rig.width * rig.rows * 4);
}
BENCHMARK(BM_FetchNewImage)->Arg(320)->Arg(640);

void BM_FetchNothingNew(benchmark::State& state) {
    FetchRig rig(static_cast<uint32_t>(state.range(0)));
    rig.push();
    if (!rig.native.fetch_frame()) state.SkipWithError("no first image");
    for (auto _ : state) {
        auto image = rig.native.fetch_frame();
        if (image) state.SkipWithError("unexpected image");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FetchNothingNew)->Arg(320)->Arg(640);

}  // namespace

// The allocator keeps freed blocks of every size here for the next
// allocation, instead of mapping large ones afresh (or not, depending on what
// ran before): every allocate-and-copy, the baseline's and the fetch's, then
// costs the same way at both sizes and in any order.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
