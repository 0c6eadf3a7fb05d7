// The snapshot of the first 8 MiB of guest memory that each graphics task
// takes, copied only where the game wrote since the snapshot a reused buffer
// already holds. The kernel reports the written pages (userfaultfd
// write-protection in asynchronous mode, read back with the pagemap scan);
// where that is not available every snapshot is a whole copy.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "gfx/draw_list.h"
#include "gfx/raster_pool.h"

namespace vorn::desktop {

class SnapshotCopier {
public:
    SnapshotCopier() = default;
    ~SnapshotCopier();
    SnapshotCopier(const SnapshotCopier&) = delete;
    SnapshotCopier& operator=(const SnapshotCopier&) = delete;

    // Writes the big-endian image of the first 8 MiB at `rdram` into `image`,
    // which holds the snapshot numbered `held` of this copier (0: anything
    // else). Returns the new snapshot's number, or 0 when the written pages
    // of `rdram` are not tracked. A pool with helpers (may be null) shares a
    // large copy, so that the calling thread does not carry it alone.
    uint64_t copy(const uint8_t* rdram, uint8_t* image, uint64_t held, vorn::gfx::RasterPool* pool = nullptr);

    // Brings `image` up to the snapshot numbered `wanted`, whose big-endian
    // image `source` holds: `image` holds the snapshot numbered `held` (0:
    // anything else), or a render of it whose written pages were written
    // back to guest memory. Only the pages written after the held snapshot
    // are copied, all of them when that is not known; the pool shares a
    // large copy as in copy.
    void refresh(const uint8_t* source, uint8_t* image, uint64_t held, uint64_t wanted,
                 vorn::gfx::RasterPool* pool = nullptr);

    // Lifts the write protection of the pages under `writes` (sorted, as a
    // render gives them) ahead of the host writing them: one call instead of
    // a fault per page. The pages count as written.
    void unprotect(const uint8_t* rdram, std::span<const vorn::gfx::WriteRange> writes);

    // Pages copied by the last copy (all of them for a whole copy).
    uint32_t last_copied_pages() const { return last_copied_pages_; }

private:
    bool open();
    bool start_tracking(const uint8_t* rdram);
    // Marks the pages written since the last scan and protects them again;
    // false when the range is not (or no longer) tracked.
    bool scan(const uint8_t* rdram);
    void whole_copy(const uint8_t* rdram, uint8_t* image);
    // Collects the runs of pages written after the held snapshot into runs_
    // and counts them in last_copied_pages_.
    void collect_runs(uint64_t held);
    // Copies the pages of runs_ with copy_bytes (offset, length), in parts
    // that the pool's helpers share when there are enough pages.
    void copy_runs(const std::function<void(uint32_t, uint32_t)>& copy_bytes, vorn::gfx::RasterPool* pool) const;

    std::mutex mutex_;
    int uffd_ = -1;
    int pagemap_ = -1;
    bool unavailable_ = false;
    const uint8_t* tracked_ = nullptr;
    uint64_t number_ = 0;
    // Per page: the number of the snapshot that first saw its latest write.
    std::vector<uint64_t> written_at_;
    // The runs of pages the current copy takes: first page and page count.
    std::vector<std::pair<uint32_t, uint32_t>> runs_;
    uint32_t last_copied_pages_ = 0;
};

SnapshotCopier& snapshot_copier();

}  // namespace vorn::desktop
