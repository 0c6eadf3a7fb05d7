/*
 * Records what the audio interface is asked to do and plays nothing. The interface functions in
 * the second namespace write counters that the test side reads, while the status word and the
 * queue error travel the other way. This state is global to the process, so tests call reset
 * between cases to start from zero counts. Atomics and a mutex let both sides run on different
 * threads.
 */
#include "testing/audio_stand_ins/audio_stand_in.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "testing/audio_stand_ins/audio_output.h"

namespace vorn::testing::audio {

namespace {

std::atomic<uint32_t> status{0};
std::atomic<uint64_t> discontinuity_count{0};
std::atomic<uint64_t> dma_count{0};
std::atomic<uint64_t> sample_count{0};
std::atomic<const int16_t*> last{nullptr};
std::atomic<uint32_t> frequency{0};

// Guards queue_error, since a string cannot be read while another thread assigns it.
std::mutex error_mutex;
std::string queue_error;

}  // namespace

void set_status(uint32_t value) { status.store(value); }

void set_queue_error(const std::string& text) {
    std::lock_guard lock(error_mutex);
    queue_error = text;
}

uint64_t discontinuities() { return discontinuity_count.load(); }
uint64_t queued_dmas() { return dma_count.load(); }
uint64_t queued_samples() { return sample_count.load(); }
// Only the pointer is kept, so the samples are readable only while the caller's buffer lives.
const int16_t* last_samples() { return last.load(); }

void reset() {
    status.store(0);
    discontinuity_count.store(0);
    dma_count.store(0);
    sample_count.store(0);
    last.store(nullptr);
    set_queue_error("");
}

}  // namespace vorn::testing::audio

namespace vorn::audio {

namespace recorded = vorn::testing::audio;

void start_device() {}
void stop() {}

void queue_samples(const int16_t* samples, uint32_t count) {
    {
        // The error is checked before anything is recorded, so a refused DMA leaves the counts and
        // last pointer unchanged.
        std::lock_guard lock(recorded::error_mutex);
        if (!recorded::queue_error.empty()) {
            throw std::runtime_error(recorded::queue_error);
        }
    }
    recorded::last.store(samples);
    recorded::dma_count.fetch_add(1);
    recorded::sample_count.fetch_add(count);
}

uint32_t frames_remaining() { return 0; }

void set_frequency(uint32_t hz) {
    // Both limits are accepted: 1000 and 96000 pass, 999 and 96001 throw.
    if (hz < 1000 || hz > 96000) {
        throw std::runtime_error("Invalid AI frequency");
    }
    recorded::frequency.store(hz);
}

uint32_t ai_status() { return recorded::status.load(); }

void mark_discontinuity() { recorded::discontinuity_count.fetch_add(1); }

}  // namespace vorn::audio
