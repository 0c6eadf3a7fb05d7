#include "desktop/snapshot_copier.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "desktop/capture.h"
#include "desktop/session_state.h"

// Older kernel headers lack the asynchronous write-protection and the pagemap
// scan (Linux 6.7); the values are the kernel's stable interface.
#ifndef UFFD_FEATURE_WP_ASYNC
#define UFFD_FEATURE_WP_ASYNC (1 << 15)
#endif
#ifndef PAGEMAP_SCAN
#define PAGEMAP_SCAN _IOWR('f', 16, struct pm_scan_arg)
#define PM_SCAN_WP_MATCHING (1 << 0)
#define PM_SCAN_CHECK_WPASYNC (1 << 1)
#define PAGE_IS_WRITTEN (1 << 1)
struct page_region {
    __u64 start;
    __u64 end;
    __u64 categories;
};
struct pm_scan_arg {
    __u64 size;
    __u64 flags;
    __u64 start;
    __u64 end;
    __u64 walk_end;
    __u64 vec;
    __u64 vec_len;
    __u64 max_pages;
    __u64 category_inverted;
    __u64 category_mask;
    __u64 category_anyof_mask;
    __u64 return_mask;
};
#endif
#ifndef UFFD_USER_MODE_ONLY
#define UFFD_USER_MODE_ONLY 1
#endif

namespace vorn::desktop {

namespace {

constexpr uint32_t page_bytes = 4096;
constexpr uint32_t page_count = rdram_bytes / page_bytes;
// Copies of fewer pages are not worth waking the helpers for.
constexpr uint32_t shared_copy_pages = 32;

uintptr_t address(const uint8_t* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

SnapshotCopier::~SnapshotCopier() {
    if (uffd_ >= 0) {
        close(uffd_);
    }
    if (pagemap_ >= 0) {
        close(pagemap_);
    }
}

bool SnapshotCopier::open() {
    if (sysconf(_SC_PAGESIZE) != page_bytes) {
        return false;
    }
    // Only the game's own writes fault; an unprivileged process may ask for
    // no more than that.
    uffd_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
    if (uffd_ < 0) {
        uffd_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
    }
    if (uffd_ < 0) {
        return false;
    }
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = UFFD_FEATURE_WP_ASYNC;
    pagemap_ = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    return ioctl(uffd_, UFFDIO_API, &api) == 0 && (api.features & UFFD_FEATURE_WP_ASYNC) != 0 && pagemap_ >= 0;
}

bool SnapshotCopier::start_tracking(const uint8_t* rdram) {
    tracked_ = nullptr;
    if (address(rdram) % page_bytes != 0) {
        return false;
    }
    uffdio_register registration{};
    registration.range.start = address(rdram);
    registration.range.len = rdram_bytes;
    registration.mode = UFFDIO_REGISTER_MODE_WP;
    if (ioctl(uffd_, UFFDIO_REGISTER, &registration) != 0) {
        return false;
    }
    // Nothing is known of the range yet: every older snapshot differs.
    written_at_.assign(page_count, number_);
    tracked_ = rdram;
    return scan(rdram);
}

bool SnapshotCopier::scan(const uint8_t* rdram) {
    page_region regions[64];
    pm_scan_arg scan{};
    scan.size = sizeof(scan);
    scan.flags = PM_SCAN_WP_MATCHING | PM_SCAN_CHECK_WPASYNC;
    scan.start = address(rdram);
    scan.end = address(rdram) + rdram_bytes;
    scan.vec = reinterpret_cast<uintptr_t>(regions);
    scan.vec_len = std::size(regions);
    scan.category_mask = PAGE_IS_WRITTEN;
    scan.return_mask = PAGE_IS_WRITTEN;
    while (scan.start < scan.end) {
        const int found = ioctl(pagemap_, PAGEMAP_SCAN, &scan);
        if (found < 0 || scan.walk_end <= scan.start) {
            tracked_ = nullptr;
            return false;
        }
        for (int i = 0; i < found; ++i) {
            const auto first = written_at_.begin() + static_cast<ptrdiff_t>((regions[i].start - address(rdram)) / page_bytes);
            const auto end = written_at_.begin() + static_cast<ptrdiff_t>((regions[i].end - address(rdram)) / page_bytes);
            std::fill(first, end, number_);
        }
        scan.start = scan.walk_end;
    }
    return true;
}

void SnapshotCopier::whole_copy(const uint8_t* rdram, uint8_t* image) {
    snapshot_big_endian(rdram, image);
    last_copied_pages_ = page_count;
}

void SnapshotCopier::collect_runs(uint64_t held) {
    runs_.clear();
    last_copied_pages_ = 0;
    uint32_t page = 0;
    while (page < page_count) {
        if (written_at_[page] <= held) {
            ++page;
            continue;
        }
        const uint32_t first = page;
        while (page < page_count && written_at_[page] > held) {
            ++page;
        }
        runs_.emplace_back(first, page - first);
        last_copied_pages_ += page - first;
    }
}

void SnapshotCopier::copy_runs(const std::function<void(uint32_t, uint32_t)>& copy_bytes,
                               vorn::gfx::RasterPool* pool) const {
    // The pages from `first` to `end`, counted across the runs in order.
    const auto copy_pages = [&](uint32_t first, uint32_t end) {
        uint32_t passed = 0;
        for (const auto& [page, count] : runs_) {
            const uint32_t from = std::max(first, passed);
            const uint32_t to = std::min(end, passed + count);
            if (from < to) {
                copy_bytes((page + from - passed) * page_bytes, (to - from) * page_bytes);
            }
            passed += count;
        }
    };
    const uint32_t pages = last_copied_pages_;
    const uint32_t parts = pool != nullptr && pages >= shared_copy_pages ? pool->helpers() + 1 : 1;
    if (parts == 1) {
        copy_pages(0, pages);
        return;
    }
    const std::function<void(unsigned)> part = [&](unsigned k) {
        copy_pages(pages * k / parts, pages * (k + 1) / parts);
    };
    pool->post(part, parts);
    while (const std::optional<uint32_t> k = pool->take_band()) {
        part(*k);
    }
    // No service while waiting: the game must not write what is being copied.
    pool->wait_helpers({});
}

uint64_t SnapshotCopier::copy(const uint8_t* rdram, uint8_t* image, uint64_t held, vorn::gfx::RasterPool* pool) {
    std::lock_guard lock(mutex_);
    ++number_;
    if (!unavailable_ && uffd_ < 0 && !open()) {
        unavailable_ = true;
    }
    const bool tracked = !unavailable_ && ((tracked_ == rdram && scan(rdram)) || start_tracking(rdram));
    if (!tracked) {
        whole_copy(rdram, image);
        return 0;
    }
    if (held == 0 || held >= number_) {
        whole_copy(rdram, image);
        return number_;
    }
    collect_runs(held);
    // The swap is its own inverse: writing guest memory from an image and an
    // image from guest memory are the same copy.
    copy_runs([&](uint32_t offset, uint32_t length) { write_big_endian(image, rdram, offset, length); }, pool);
    return number_;
}

void SnapshotCopier::refresh(const uint8_t* source, uint8_t* image, uint64_t held, uint64_t wanted,
                             vorn::gfx::RasterPool* pool) {
    std::lock_guard lock(mutex_);
    // A page written after the held snapshot was seen by a later scan, up to
    // the wanted one; a page rewritten since is copied too, which is harmless.
    // Pages a render of the held snapshot wrote were written back to guest
    // memory after it, so they count as well.
    if (held == 0 || wanted == 0 || held >= wanted || wanted > number_) {
        runs_.assign(1, {0, page_count});
        last_copied_pages_ = page_count;
    } else {
        collect_runs(held);
    }
    copy_runs([&](uint32_t offset, uint32_t length) { std::memcpy(image + offset, source + offset, length); }, pool);
}

void SnapshotCopier::unprotect(const uint8_t* rdram, std::span<const vorn::gfx::WriteRange> writes) {
    std::lock_guard lock(mutex_);
    if (tracked_ != rdram) {
        return;
    }
    const auto lift = [&](uint64_t first, uint64_t end) {
        uffdio_writeprotect lifted{};
        lifted.range.start = address(rdram) + first * page_bytes;
        lifted.range.len = (end - first) * page_bytes;
        ioctl(uffd_, UFFDIO_WRITEPROTECT, &lifted);  // on failure the writes fault instead
    };
    uint64_t first = 0;
    uint64_t end = 0;
    for (const vorn::gfx::WriteRange& range : writes) {
        const uint64_t from = range.offset / page_bytes;
        const uint64_t to = std::min<uint64_t>((uint64_t{range.offset} + range.length + page_bytes - 1) / page_bytes,
                                               page_count);
        if (from > end) {
            if (end > first) {
                lift(first, end);
            }
            first = from;
        }
        end = std::max(end, to);
    }
    if (end > first) {
        lift(first, end);
    }
}

SnapshotCopier& snapshot_copier() {
    static SnapshotCopier copier;
    return copier;
}

}  // namespace vorn::desktop
