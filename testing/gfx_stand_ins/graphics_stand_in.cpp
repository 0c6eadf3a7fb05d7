/*
 * Routes render_software to a replaceable function kept in one process-wide object behind a mutex.
 * RasterPool only remembers its helper count and starts no threads.
 */
#include "testing/gfx_stand_ins/graphics_stand_in.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace vorn::testing::gfx {

namespace {

using vorn::gfx::DrawList;
using vorn::gfx::RasterPool;
using vorn::gfx::RenderOutput;

// Neither calls the service callback nor uses the pool.
RenderOutput copy_snapshot(const DrawList& list, const std::function<void()>&, RasterPool*) {
    RenderOutput output;
    output.rdram = list.rdram;
    return output;
}

struct Choice {
    std::mutex mutex;
    Renderer renderer = copy_snapshot;
};
// A function-local static is built on first use, so the choice is ready even during static
// initialisation.
Choice& choice() {
    static Choice instance;
    return instance;
}

}  // namespace

Renderer current_renderer();

void set_renderer(Renderer renderer) {
    std::lock_guard lock(choice().mutex);
    choice().renderer = std::move(renderer);
}

void reset() {
    std::lock_guard lock(choice().mutex);
    choice().renderer = copy_snapshot;
}

// Returns a copy, so rendering runs without the lock: a renderer may call set_renderer itself, and
// a swap does not disturb a render under way.
Renderer current_renderer() {
    std::lock_guard lock(choice().mutex);
    return choice().renderer;
}

}  // namespace vorn::testing::gfx

namespace vorn::gfx {

RasterPool::RasterPool(unsigned helpers) : helpers_(helpers) {}
RasterPool::~RasterPool() = default;

// hardware_concurrency may return 0; the test covers that and keeps the subtraction from wrapping.
// Four threads give 2 helpers, five or more give 3.
unsigned RasterPool::default_helpers() {
    const unsigned threads = std::thread::hardware_concurrency();
    return threads < 3 ? 0 : std::min(threads - 2, 3u);
}

RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool) {
    return vorn::testing::gfx::current_renderer()(list, service, pool);
}

}  // namespace vorn::gfx
