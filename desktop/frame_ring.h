// The pending frame a capture leaves for the graphics thread, its move into
// the session's three-slot ring, and the pool of 8 MiB buffers that retired
// frames hand back so a warm ring allocates no new ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/game/ui_annotations.h"
#include "desktop/session.h"

namespace vorn::desktop {

// The frame of the last capture until the graphics thread takes it.
struct PendingFrame {
    std::shared_ptr<const vorn::gfx::DrawList> draw_list;  // empty when nothing is pending
    std::shared_ptr<const RenderedFrame> frame;
    game::UiAnnotations annotations;
};

extern std::mutex pending_frame_mutex;
extern PendingFrame pending_frame;
// Notified (with pending_frame_mutex) whenever the pending frame is taken.
extern std::condition_variable pending_frame_taken;

// Moves the pending frame into the next ring slot. Returns the moved draw
// list's task number, or nothing when no frame was pending.
std::optional<uint64_t> move_pending_frame_into_ring(Session& session);

// A buffer of the pool and the number of the guest-memory snapshot it holds
// (0: none; see SnapshotCopier).
struct RdramBuffer {
    std::vector<uint8_t> bytes;
    uint64_t snapshot = 0;
};

// Buffers of exactly 8 MiB, reused across captures.
class RdramBufferPool {
public:
    // A buffer of rdram_bytes bytes, one holding the latest snapshot (or a
    // render of it) when there is a choice, so that the fewest pages differ
    // from the next snapshot.
    RdramBuffer take();
    // Keeps the buffer for a later take when it has the right size and the
    // pool is not full; frees it otherwise.
    void give(std::vector<uint8_t>&& buffer, uint64_t snapshot = 0);
    // Buffers allocated by take so far.
    uint64_t allocations() const { return allocations_.load(); }

private:
    static constexpr size_t max_kept = 4;
    std::mutex mutex_;
    std::vector<RdramBuffer> kept_;
    std::atomic<uint64_t> allocations_{0};
};

RdramBufferPool& rdram_buffers();

}  // namespace vorn::desktop
