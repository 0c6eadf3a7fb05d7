// The AI's two-entry DMA FIFO, kept as the guest-clock times at which each
// queued DMA has finished playing, oldest first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn::audio {

class DmaEndTimes {
public:
    static constexpr size_t capacity = 2;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int64_t oldest() const { return ends_[0]; }
    int64_t newest() const { return ends_[size_ - 1]; }
    // The caller keeps the size below capacity.
    void push(int64_t end_ns) { ends_[size_++] = end_ns; }
    void pop_oldest() {
        ends_[0] = ends_[1];
        --size_;
    }
    void clear() { size_ = 0; }

private:
    std::array<int64_t, capacity> ends_{};
    size_t size_ = 0;
};

}  // namespace vorn::audio
