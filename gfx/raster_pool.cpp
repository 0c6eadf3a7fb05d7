/*
 * Shares the bands of one job between helper threads and the posting thread. The caller runs
 * post(), then take_band() until it is empty, then wait_helpers(), which must return before the
 * job is freed or another is posted. The mutex guards the job, the generation and the number of
 * helpers inside; band indices come from an atomic counter without it.
 */
#include "gfx/raster_pool.h"

#include <algorithm>
#include <chrono>

namespace vorn::gfx {

RasterPool::RasterPool(unsigned helpers) {
    helpers_.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        helpers_.emplace_back(&RasterPool::helper_loop, this);
    }
}

RasterPool::~RasterPool() {
    {
        // Set under the lock so that a helper about to sleep can't miss it. A helper inside a job
        // finishes its loop first.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

unsigned RasterPool::default_helpers() { return helpers_for(std::thread::hardware_concurrency()); }

unsigned RasterPool::helpers_for(unsigned hardware_threads) {
    // The test also covers a reported 0 and keeps the unsigned subtraction from wrapping: 2 gives
    // 0, 4 gives 2, 8 gives 3.
    return hardware_threads < 3 ? 0 : std::min(hardware_threads - 2, 3u);
}

void RasterPool::post(const std::function<void(unsigned)>& job, uint32_t bands) {
    {
        std::lock_guard lock(mutex_);
        band_count_ = bands;
        job_ = &job;
        // A helper still in the previous job would draw from this restarted counter with the old
        // function, hence the wait before each post.
        next_band_.store(0);
        ++generation_;
    }
    work_cv_.notify_all();
}

std::optional<uint32_t> RasterPool::take_band() {
    // Each index goes to one taker, and the counter may run past the end: with 4 bands the fifth
    // take gets 4 and returns nothing.
    const uint32_t band = next_band_.fetch_add(1);
    if (band >= band_count_) {
        return std::nullopt;
    }
    return band;
}

void RasterPool::stop_handing_out() { next_band_.store(band_count_); }

bool RasterPool::job_done() const {
    // Needs mutex_ held. Without helpers, untaken bands don't count, as waiting would never get
    // them drawn.
    return helpers_in_job_ == 0 && (helpers_.empty() || next_band_.load() >= band_count_);
}

void RasterPool::wait_helpers(const std::function<void()>& service) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    while (!job_done()) {
        if (!service) {
            done_cv_.wait(lock, [&] { return job_done(); });
            break;
        }
        const Clock::time_point slice_end = Clock::now() + std::chrono::milliseconds(1);
        done_cv_.wait_until(lock, slice_end, [&] { return job_done(); });
        if (!job_done() && Clock::now() >= slice_end) {
            // Released during the callback so that helpers can take the lock to leave the job.
            lock.unlock();
            service();
            lock.lock();
        }
    }
    // Helpers that wake from now on find no job: the caller may free it.
    job_ = nullptr;
}

void RasterPool::helper_loop() {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(unsigned)>* job;
        uint32_t bands;
        {
            std::unique_lock lock(mutex_);
            work_cv_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
            if (job_ == nullptr) {
                continue;  // the job ended before this helper woke
            }
            job = job_;
            bands = band_count_;
            // Counted under the same lock as the check of job_, so the caller can't close the job
            // in between.
            ++helpers_in_job_;
        }
        for (uint32_t band = next_band_.fetch_add(1); band < bands; band = next_band_.fetch_add(1)) {
            (*job)(band);
        }
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --helpers_in_job_ == 0;
        }
        if (last) {
            done_cv_.notify_all();
        }
    }
}

}  // namespace vorn::gfx
