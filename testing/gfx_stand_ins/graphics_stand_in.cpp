#include "testing/gfx_stand_ins/graphics_stand_in.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vorn::testing::gfx {

namespace {

using vorn::gfx::DrawList;
using vorn::gfx::RasterPool;
using vorn::gfx::RdramView;
using vorn::gfx::RenderOutput;

constexpr size_t rdram_size = 8388608;

DrawList keep_snapshot(const RdramView& rdram, uint32_t, const std::function<void()>&) {
    if (rdram.size != rdram_size) {
        throw std::runtime_error("RDRAM view is not 8 MiB");
    }
    DrawList list;
    list.rdram.assign(rdram.data, rdram.data + rdram.size);
    return list;
}

RenderOutput copy_snapshot(const DrawList& list, const std::function<void()>&, RasterPool*) {
    RenderOutput output;
    output.rdram = list.rdram;
    return output;
}

struct Choices {
    std::mutex mutex;
    Interpreter interpreter = keep_snapshot;
    Renderer renderer = copy_snapshot;
};
Choices& choices() {
    static Choices instance;
    return instance;
}

}  // namespace

void set_interpreter(Interpreter interpreter) {
    std::lock_guard lock(choices().mutex);
    choices().interpreter = std::move(interpreter);
}

void set_renderer(Renderer renderer) {
    std::lock_guard lock(choices().mutex);
    choices().renderer = std::move(renderer);
}

void reset() {
    std::lock_guard lock(choices().mutex);
    choices().interpreter = keep_snapshot;
    choices().renderer = copy_snapshot;
}

Interpreter current_interpreter() {
    std::lock_guard lock(choices().mutex);
    return choices().interpreter;
}

Renderer current_renderer() {
    std::lock_guard lock(choices().mutex);
    return choices().renderer;
}

}  // namespace vorn::testing::gfx

namespace vorn::gfx {

RasterPool::RasterPool(unsigned helpers) : helpers_(helpers) {}
RasterPool::~RasterPool() = default;

unsigned RasterPool::default_helpers() {
    const unsigned threads = std::thread::hardware_concurrency();
    return threads < 3 ? 0 : std::min(threads - 2, 3u);
}

DrawList interpret_display_list(const RdramView& rdram, uint32_t address, const std::function<void()>& service) {
    return vorn::testing::gfx::current_interpreter()(rdram, address, service);
}

RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool) {
    return vorn::testing::gfx::current_renderer()(list, service, pool);
}

}  // namespace vorn::gfx
