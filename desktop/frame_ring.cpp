#include "desktop/frame_ring.h"

#include <algorithm>
#include <utility>

namespace vorn::desktop {

std::mutex pending_frame_mutex;
PendingFrame pending_frame;
std::condition_variable pending_frame_taken;

namespace {

// Hands the 8 MiB image of a retired frame or draw list that nobody else
// holds back to the pool. Both were created non-const, so the sole owner may
// take the buffer.
template <typename T, typename ImageOf>
void recycle(std::shared_ptr<const T>&& retired, ImageOf image_of, uint64_t snapshot) {
    if (retired && retired.use_count() == 1) {
        rdram_buffers().give(std::move(image_of(const_cast<T&>(*retired))), snapshot);
    }
    retired.reset();
}

}  // namespace

std::optional<uint64_t> move_pending_frame_into_ring(Session& session) {
    std::shared_ptr<const vorn::gfx::DrawList> retired_list;
    std::shared_ptr<const RenderedFrame> retired_frame;
    game::UiAnnotations retired_annotations;
    uint64_t task = 0;
    {
        std::lock_guard pending_lock(pending_frame_mutex);
        if (!pending_frame.draw_list) {
            return std::nullopt;
        }
        task = pending_frame.draw_list->task;
        std::lock_guard ring_lock(session.session_mutex);
        const size_t slot = static_cast<size_t>(session.next_frame);
        retired_list = std::exchange(session.draw_lists[slot], std::move(pending_frame.draw_list));
        retired_frame = std::exchange(session.frames[slot], std::move(pending_frame.frame));
        retired_annotations = std::exchange(session.frame_annotations[slot], std::move(pending_frame.annotations));
        pending_frame.draw_list.reset();
        pending_frame.frame.reset();
        pending_frame.annotations = {};
        session.latest_frame = slot;
        session.frame_ready = true;
        session.next_frame = (slot + 1) % frame_ring_slots;
    }
    pending_frame_taken.notify_all();
    // Released outside the locks: the last owner frees 8 MiB. A frame is a
    // render of its slot's list, whose snapshot number it keeps: the pages
    // it wrote were written back to guest memory after that snapshot.
    const uint64_t snapshot = retired_list ? retired_list->snapshot : 0;
    recycle(std::move(retired_frame), [](RenderedFrame& frame) -> auto& { return frame.output.rdram; }, snapshot);
    recycle(std::move(retired_list), [](vorn::gfx::DrawList& list) -> auto& { return list.rdram; }, snapshot);
    return task;
}

RdramBuffer RdramBufferPool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            const auto by_snapshot = [](const RdramBuffer& a, const RdramBuffer& b) { return a.snapshot < b.snapshot; };
            const auto chosen = std::max_element(kept_.begin(), kept_.end(), by_snapshot);
            RdramBuffer buffer = std::move(*chosen);
            kept_.erase(chosen);
            return buffer;
        }
    }
    allocations_.fetch_add(1);
    return {std::vector<uint8_t>(rdram_bytes), 0};
}

void RdramBufferPool::give(std::vector<uint8_t>&& buffer, uint64_t snapshot) {
    if (buffer.size() != rdram_bytes) {
        return;
    }
    RdramBuffer kept{std::move(buffer), snapshot};
    std::lock_guard lock(mutex_);
    if (kept_.size() < max_kept) {
        kept_.push_back(std::move(kept));
    }
}

RdramBufferPool& rdram_buffers() {
    static RdramBufferPool pool;
    return pool;
}

}  // namespace vorn::desktop
