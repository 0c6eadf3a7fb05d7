// The block queue and the output under a producer and a consumer thread:
// every frame arrives once, in order, and the two sides share nothing else
// unsynchronised (this test runs under the thread sanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/pcm_block_queue.h"
#include "audio/tests/support/output_fixture.h"

namespace vorn::audio::test {
namespace {

double fuzz_seconds() {
    const char* value = std::getenv("VORN_FUZZ_SECONDS");
    return value != nullptr ? std::atof(value) : 0.5;
}

TEST(PcmBlockQueue, FramesCrossThreadsOnceAndInOrderWithTheirPushesStreamIds) {
    // Frame k carries k % 1000 on the left and its push's stream id % 1000
    // on the right; push p has stream id p.
    PcmBlockQueue queue;
    std::atomic<bool> done{false};
    uint64_t received = 0;
    uint64_t last_stream = 0;
    bool in_order = true;
    std::thread consumer([&] {
        auto take = [&](const Frame* run, uint64_t n, uint64_t stream) {
            in_order = in_order && n > 0 && stream >= last_stream;
            last_stream = stream;
            for (uint64_t k = 0; k < n; ++k, ++received) {
                in_order = in_order && run[k].left == static_cast<float>(received % 1000) &&
                           run[k].right == static_cast<float>(stream % 1000);
            }
        };
        while (!done.load()) {
            queue.drain(PcmBlockQueue::slots, take);
        }
        queue.drain(PcmBlockQueue::slots, take);
    });

    uint64_t sent = 0;
    uint64_t pushes = 0;
    uint64_t chunk = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    while (std::chrono::steady_clock::now() < end) {
        const uint64_t count = std::min(chunk, PcmBlockQueue::slots - 1 - queue.depth());
        queue.push(count, pushes, [&](Frame* run, uint64_t first, uint64_t n) {
            for (uint64_t k = 0; k < n; ++k) {
                run[k] = {static_cast<float>((sent + first + k) % 1000), static_cast<float>(pushes % 1000)};
            }
        });
        sent += count;
        ++pushes;
        chunk = chunk * 7 % 4099 + 1;  // sizes that cross the slot boundary at every offset
    }
    done = true;
    consumer.join();
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(in_order);
    EXPECT_GT(sent, PcmBlockQueue::slots) << "the indices wrapped around";
}

TEST(PcmBlockQueue, ADrainWithALimitResumesInsideAPushWithItsStreamId) {
    PcmBlockQueue queue;
    const uint64_t streams[] = {7, 9};
    for (const uint64_t stream : streams) {
        queue.push(5, stream, [&](Frame* run, uint64_t first, uint64_t n) {
            for (uint64_t k = 0; k < n; ++k) {
                run[k] = {static_cast<float>(first + k), static_cast<float>(stream)};
            }
        });
    }
    const struct {
        uint64_t limit;
        uint64_t taken;
        std::vector<uint64_t> runs;  // (frames, stream) pairs handed over
    } drains[] = {{3, 3, {3, 7}}, {4, 4, {2, 7, 2, 9}}, {10, 3, {3, 9}}, {10, 0, {}}};
    for (const auto& d : drains) {
        std::vector<uint64_t> runs;
        const uint64_t taken = queue.drain(d.limit, [&](const Frame* run, uint64_t n, uint64_t stream) {
            runs.insert(runs.end(), {n, stream});
            for (uint64_t k = 0; k < n; ++k) {
                EXPECT_EQ(run[k].right, static_cast<float>(stream));
            }
        });
        EXPECT_EQ(taken, d.taken) << d.limit;
        EXPECT_EQ(runs, d.runs) << d.limit;
    }
}

TEST(OutputThreads, GuestDmasAndDeviceCallbacksRunSideBySide) {
    Output output(ManualHost::host());
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> out(2 * 512);
        while (!done.load()) {
            output.device_callback(out.data(), 512);
            output.take_timing();
        }
    });
    const std::vector<int16_t> dma = guest_frames(800, 1000, -1000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    // On a loaded machine the device thread may not have played a frame by the
    // end of the budget: the guest side goes on until it has, within a limit.
    const auto give_up = end + std::chrono::seconds(30);
    const auto keep_going = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < end || (output.statistics().played_frames.load() == 0 && now < give_up);
    };
    for (uint32_t k = 0; keep_going(); ++k) {
        ManualHost::guest_ns += 30'000'000;  // longer than a DMA at either rate
        if (k % 500 == 0) {
            output.set_frequency(k % 1000 == 0 ? 32000 : 48000);
            output.mark_discontinuity();
        }
        output.queue_samples(dma.data(), dma.size());
        output.frames_remaining();
        output.ai_status();
    }
    done = true;
    device.join();
    EXPECT_GT(output.statistics().played_frames.load(), 0u);
}

}  // namespace
}  // namespace vorn::audio::test
