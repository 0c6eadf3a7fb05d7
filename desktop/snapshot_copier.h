// The snapshot of the first 8 MiB of guest memory that each graphics task
// takes, copied only where the game wrote since the snapshot a reused buffer
// already holds. The kernel reports the written pages (userfaultfd
// write-protection in asynchronous mode, read back with the pagemap scan);
// where that is not available every snapshot is a whole copy.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "gfx/draw_list.h"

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
    // of `rdram` are not tracked.
    uint64_t copy(const uint8_t* rdram, uint8_t* image, uint64_t held);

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

    std::mutex mutex_;
    int uffd_ = -1;
    int pagemap_ = -1;
    bool unavailable_ = false;
    const uint8_t* tracked_ = nullptr;
    uint64_t number_ = 0;
    // Per page: the number of the snapshot that first saw its latest write.
    std::vector<uint64_t> written_at_;
    uint32_t last_copied_pages_ = 0;
};

SnapshotCopier& snapshot_copier();

}  // namespace vorn::desktop
