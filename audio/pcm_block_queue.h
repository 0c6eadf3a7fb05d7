// The lock-free queue that carries float frames from the guest's DMAs (one
// producer, under the AI lock) to the device callback (one consumer). Each
// side advances only its own index; entry k lives in slot k mod `slots`.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vorn::audio {

// One source frame and the stream id it belongs to.
struct PcmEntry {
    float left;
    float right;
    uint64_t stream;
};

class PcmBlockQueue {
public:
    static constexpr uint64_t slots = 28802;

    PcmBlockQueue() : entries_(new PcmEntry[slots]()) {}

    // Producer: entries waiting (the consumer may have taken some meanwhile).
    uint64_t depth() const { return write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire); }

    // Producer: appends `count` entries, filled by fill(PcmEntry* run, first, n)
    // for runs of slots that follow each other, then publishes them at once.
    // The caller keeps the depth below `slots`.
    template <typename Fill>
    void push(uint64_t count, Fill&& fill) {
        const uint64_t write = write_.load(std::memory_order_relaxed);
        const uint64_t slot = write % slots;
        const uint64_t first_run = std::min(count, slots - slot);
        fill(entries_.get() + slot, uint64_t{0}, first_run);
        if (first_run < count) {
            fill(entries_.get(), first_run, count - first_run);
        }
        write_.store(write + count, std::memory_order_release);
    }

    // Consumer: hands at most `limit` published entries, oldest first, to
    // take(const PcmEntry* run, n) in runs of slots that follow each other,
    // then releases their slots. Returns how many.
    template <typename Take>
    uint64_t drain(uint64_t limit, Take&& take) {
        const uint64_t read = read_.load(std::memory_order_relaxed);
        const uint64_t available = std::min(write_.load(std::memory_order_acquire) - read, limit);
        const uint64_t slot = read % slots;
        const uint64_t first_run = std::min(available, slots - slot);
        if (first_run > 0) {
            take(static_cast<const PcmEntry*>(entries_.get() + slot), first_run);
        }
        if (first_run < available) {
            take(static_cast<const PcmEntry*>(entries_.get()), available - first_run);
        }
        read_.store(read + available, std::memory_order_release);
        return available;
    }

private:
    std::unique_ptr<PcmEntry[]> entries_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

}  // namespace vorn::audio
