// The lock-free queue that carries float frames from the guest's DMAs (one
// producer, under the AI lock) to the device callback (one consumer). Each
// side advances only its own index; frame k lives in slot k mod `slots`.
// The stream id is kept once per push, in a header at the push's first slot,
// so that a frame costs the queue no more than its two floats.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vorn::audio {

struct Frame {
    float left;
    float right;
};

class PcmBlockQueue {
public:
    static constexpr uint64_t slots = 28802;

    PcmBlockQueue() : frames_(new Frame[slots]()), runs_(new Run[slots]()) {}

    // Producer: frames waiting (the consumer may have taken some meanwhile).
    uint64_t depth() const { return write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire); }

    // Producer: appends `count` frames of stream `stream`, filled by
    // fill(Frame* run, first, n) for runs of slots that follow each other,
    // then publishes them at once. The caller keeps the depth below `slots`.
    template <typename Fill>
    void push(uint64_t count, uint64_t stream, Fill&& fill) {
        if (count == 0) {
            return;
        }
        const uint64_t write = write_.load(std::memory_order_relaxed);
        const uint64_t slot = write % slots;
        runs_[slot] = Run{count, stream};
        const uint64_t first_run = std::min(count, slots - slot);
        fill(frames_.get() + slot, uint64_t{0}, first_run);
        if (first_run < count) {
            fill(frames_.get(), first_run, count - first_run);
        }
        write_.store(write + count, std::memory_order_release);
    }

    // Consumer: hands at most `limit` published frames, oldest first, to
    // take(const Frame* run, n, stream) in runs of slots that follow each
    // other and share a stream id, then releases their slots. Returns how many.
    template <typename Take>
    uint64_t drain(uint64_t limit, Take&& take) {
        const uint64_t read = read_.load(std::memory_order_relaxed);
        const uint64_t available = std::min(write_.load(std::memory_order_acquire) - read, limit);
        uint64_t slot = read % slots;
        for (uint64_t left = available; left != 0;) {
            if (push_left_ == 0) {
                push_left_ = runs_[slot].frames;
                push_stream_ = runs_[slot].stream;
            }
            const uint64_t n = std::min({left, push_left_, slots - slot});
            take(static_cast<const Frame*>(frames_.get() + slot), n, push_stream_);
            push_left_ -= n;
            left -= n;
            slot = slot + n == slots ? 0 : slot + n;
        }
        read_.store(read + available, std::memory_order_release);
        return available;
    }

private:
    // Written by the producer at a push's first slot, read by the consumer
    // once it reaches that slot.
    struct Run {
        uint64_t frames;
        uint64_t stream;
    };

    std::unique_ptr<Frame[]> frames_;
    std::unique_ptr<Run[]> runs_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
    // Consumer only: what is left of the push being drained, and its stream.
    uint64_t push_left_ = 0;
    uint64_t push_stream_ = 0;
};

}  // namespace vorn::audio
