// The SDL playback device: the format the render function sees, closing
// while a callback runs, failures, and the bytes that reach the driver.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "testing/kit/wait_until.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

struct Recorder {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint32_t> frames{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleep_ms{0};
    uint64_t next_value = 0;  // render thread only

    // Frame k of everything rendered holds (k + 1, -k - 1).
    static void render(void* context, float* out, uint32_t frames) {
        auto* self = static_cast<Recorder*>(context);
        self->inside = true;
        for (uint32_t i = 0; i < frames; ++i) {
            ++self->next_value;
            out[2 * i] = static_cast<float>(self->next_value);
            out[2 * i + 1] = -static_cast<float>(self->next_value);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(self->sleep_ms.load()));
        self->frames = frames;
        self->calls.fetch_add(1);
        self->inside = false;
    }
};

using vorn::testing::wait_until;

TEST(AudioDevice, RendersFloatStereoAt48kHzIn512FramePeriodsOnceStarted) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Recorder recorder;
    AudioDevice device(Recorder::render, &recorder);
    EXPECT_STREQ(device.driver(), "dummy");
    EXPECT_EQ(device.rate(), 48000u);
    EXPECT_EQ(device.period_frames(), 512u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.calls.load(), 0u) << "nothing plays before start";
    device.start();
    ASSERT_TRUE(wait_until([&] { return recorder.calls.load() >= 2; }));
    EXPECT_EQ(recorder.frames.load(), 512u);
}

TEST(AudioDevice, ClosingWaitsForTheCallbackInProgress) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Recorder recorder;
    recorder.sleep_ms = 40;
    {
        AudioDevice device(Recorder::render, &recorder);
        device.start();
        ASSERT_TRUE(wait_until([&] { return recorder.inside.load(); }));
    }
    EXPECT_FALSE(recorder.inside.load());
}

// A driver that does not exist fails SDL's start of audio; a driver whose
// device cannot be opened fails the open. Either way the game cannot start,
// so the text gives SDL's reason and the two ways on.
TEST(AudioDevice, ADeviceThatCannotOpenIsReportedWithSdlsReasonAndTheWaysOn) {
    const struct {
        const char* driver;
        const char* file;  // for the disk driver
        const char* reason;
    } cases[] = {
        {"no-such-driver", "", "no-such-driver"},
        {"disk", "/no-such-folder/audio.raw", "/no-such-folder/audio.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv("SDL_DISKAUDIOFILE", c.file, 1);
        Recorder recorder;
        try {
            AudioDevice device(Recorder::render, &recorder);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("Could not open an SDL audio playback device: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_NE(text.find("Connect a sound device, or play without sound: start with SDL_AUDIODRIVER=dummy"),
                      std::string::npos)
                << text;
        }
    }
    unsetenv("SDL_DISKAUDIOFILE");
}

TEST(AudioDevice, TheDiskDriverWritesExactlyWhatWasRendered) {
    const fs::path file = fs::temp_directory_path() / ("vorn-audio-device-" + std::to_string(getpid()) + ".f32");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    Recorder recorder;
    uint64_t rendered = 0;
    {
        AudioDevice device(Recorder::render, &recorder);
        device.start();
        ASSERT_TRUE(wait_until([&] { return recorder.calls.load() >= 8; }));
    }
    rendered = recorder.next_value;
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(file);
    // SDL plays whole periods of silence while the device is open but not
    // started, and can write one more while it closes.
    constexpr size_t period_bytes = 4096;
    ASSERT_EQ(bytes.size() % period_bytes, 0u) << "whole periods";
    ASSERT_GE(bytes.size(), rendered * 8);
    size_t lead = bytes.find_first_not_of('\0');
    ASSERT_NE(lead, std::string::npos);
    lead -= lead % period_bytes;
    ASSERT_LE(lead + rendered * 8, bytes.size());
    const size_t trail = bytes.size() - lead - rendered * 8;
    EXPECT_EQ(trail % period_bytes, 0u);
    EXPECT_EQ(bytes.substr(lead + rendered * 8), std::string(trail, '\0'));
    std::vector<float> samples(rendered * 2);
    std::memcpy(samples.data(), bytes.data() + lead, rendered * 8);
    for (uint64_t k = 0; k < rendered; ++k) {
        ASSERT_EQ(samples[2 * k], static_cast<float>(k + 1)) << k;
        ASSERT_EQ(samples[2 * k + 1], -static_cast<float>(k + 1)) << k;
    }
}

}  // namespace
}  // namespace vorn::platform
