// Helper threads that draw the bands of one render together with the
// calling thread. A render posts a job (a function of the band index) and
// the number of bands; helpers and the caller take bands from one counter
// until none are left. One render uses a pool at a time. A helper that
// wakes only after every band was taken has nothing to do with the job: the
// caller waits for the helpers that joined it, not for every helper.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vorn::gfx {

class RasterPool {
public:
    // Starts `helpers` helper threads (0: a pool without helpers).
    explicit RasterPool(unsigned helpers);
    // Stops and joins every helper.
    ~RasterPool();
    RasterPool(const RasterPool&) = delete;
    RasterPool& operator=(const RasterPool&) = delete;

    // helpers_for the machine's hardware threads.
    static unsigned default_helpers();
    // 0 below three hardware threads, else the hardware threads less two, at most three.
    static unsigned helpers_for(unsigned hardware_threads);
    unsigned helpers() const { return static_cast<unsigned>(helpers_.size()); }

    // Hands `bands` bands of `job` (which must outlive the job) to the helpers.
    void post(const std::function<void(unsigned)>& job, uint32_t bands);
    // The next band nobody has taken, if any.
    std::optional<uint32_t> take_band();
    // Hands out no more bands of the current job.
    void stop_handing_out();
    // Returns once every band was taken (or handing out stopped) and every
    // helper that joined the current job has left it, the job then closed to
    // helpers that wake later; with a service callback, calls it each time a
    // millisecond of waiting passes.
    void wait_helpers(const std::function<void()>& service);

private:
    void helper_loop();
    bool job_done() const;

    std::mutex mutex_;
    std::condition_variable work_cv_;  // a new job, or stopping
    std::condition_variable done_cv_;  // the last helper in the job left it
    const std::function<void(unsigned)>* job_ = nullptr;  // null once closed
    uint32_t band_count_ = 0;
    uint32_t helpers_in_job_ = 0;
    std::atomic<uint32_t> next_band_{0};
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace vorn::gfx
