// The program's audio output on a real SDL device: the dummy driver for the
// device's lifetime, the disk driver for what reaches the device exactly.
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

#include "audio/audio.h"
#include "audio/tests/support/manual_host.h"
#include "testing/kit/wait_until.h"

namespace vorn::audio::test {
namespace {

namespace fs = std::filesystem;

// Turns a call that reports errors by exception into a value: the message of a std::runtime_error,
// or the empty string when the call returns. Tests can then compare success and failure with one
// EXPECT_EQ. An exception of another type is not caught here and fails the test.
std::string failure_of(void (*call)(const char*), const char* argument) {
    try {
        call(argument);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

using vorn::testing::wait_until;

// Reads the whole file unconverted. A file that cannot be opened yields an empty string, not an
// error, so callers check the size before they rely on the content.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test an empty scratch directory, named by process id so that parallel runs do not
// collide, and the dummy SDL driver. A test that needs another driver sets the variable again
// before start_device(). The destructor stops first and removes the directory second, because
// stop() writes an armed trace into it.
class AudioDeviceControl : public ::testing::Test {
protected:
    AudioDeviceControl() : scratch(fs::temp_directory_path() / ("vorn-audio-device-" + std::to_string(getpid()))) {
        // Clears what an aborted run with the same process id may have left behind.
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        // The last argument overwrites a value that is already set, so neither the user's
        // environment nor the driver chosen by an earlier test carries over.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    ~AudioDeviceControl() override {
        stop();
        fs::remove_all(scratch);
    }
    fs::path scratch;
};

// Walks one device through closed, open and closed again. The last name accepted in the loop is
// aaudio, yet the opened device reports dummy: the name reported is that of the driver SDL runs.
TEST_F(AudioDeviceControl, BackendNamesAreCheckedOnlyWhileTheDeviceIsClosed) {
    const struct {
        const char* name;
        bool accepted;
    } names[] = {{"compatibility", true}, {"aaudio", true}, {"Compatibility", false}, {"", false},
                 {"aaudio ", false},      {nullptr, false}};
    for (const auto& n : names) {
        const std::string expected = n.accepted ? "" : "Audio backend must be compatibility or aaudio";
        EXPECT_EQ(failure_of(configure_backend, n.name), expected) << (n.name != nullptr ? n.name : "null");
    }
    EXPECT_STREQ(backend_name(), "none");
    start_device();
    EXPECT_STREQ(backend_name(), "dummy");
    EXPECT_EQ(device_buffer_frames(), 512u);
    EXPECT_EQ(device_xruns(), -1);
    EXPECT_EQ(failure_of(configure_backend, "aaudio"), "Configure the audio backend before starting the device");
    EXPECT_THROW(arm_trace(scratch / "trace", 1, 2), std::runtime_error) << "the device runs";
    stop();
    EXPECT_STREQ(backend_name(), "none");
    EXPECT_EQ(failure_of(configure_backend, "aaudio"), "");
}

// Both starts fall inside one capture and the log is compared whole, so a second opening would
// show up as a second line.
TEST_F(AudioDeviceControl, ASecondStartOpensNothingNew) {
    ::testing::internal::CaptureStdout();
    start_device();
    start_device();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "INFO:VORN: SDL audio dummy: default, host 48000 Hz stereo, device 48000 Hz, format f32, "
                   "periods 512 x 1\n");
}

TEST_F(AudioDeviceControl, AnUnknownDriverFailsToOpenWithSdlsReason) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    try {
        start_device();
        FAIL() << "opened a device";
    } catch (const std::runtime_error& error) {
        // rfind with position 0 can match only at the start of the string, which makes this a
        // prefix test. The length check that follows proves that a reason comes after the prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Could not open an SDL audio playback device: ", 0), 0u)
            << error.what();
        EXPECT_GT(std::strlen(error.what()), std::strlen("Could not open an SDL audio playback device: "));
    }
    EXPECT_STREQ(backend_name(), "none");
}

// The pause flag is read once per callback; a slow one shows whether stop
// waits for the callback to leave.
std::atomic<bool> in_callback{false};
// Raised on the device's thread and read by the test, hence atomic.
std::atomic<uint64_t> callbacks{0};

// Stands in for the host's pause query and stretches a callback to at least 30 ms, about three
// periods of 512 frames at 48000 Hz. The count rises before the flag clears, so whoever sees the
// flag cleared by a callback also sees that callback counted.
bool slow_paused() {
    in_callback = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    callbacks.fetch_add(1);
    in_callback = false;
    return true;
}

TEST_F(AudioDeviceControl, StopReturnsOnlyAfterTheCallbackLeft) {
    Host host = ManualHost::host();
    host.paused = slow_paused;
    set_host(host);
    start_device();
    // Calls stop() while a callback is inside its 30 ms sleep. Without this wait, stop() could run
    // before the first callback and the test would pass without showing anything.
    ASSERT_TRUE(wait_until([] { return in_callback.load(); }));
    stop();
    EXPECT_FALSE(in_callback.load());
    const uint64_t seen = callbacks.load();
    // Longer than the 30 ms a callback sleeps, so one still running after stop() would have raised
    // the count by the time it is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(callbacks.load(), seen) << "no callback after stop";
}

TEST_F(AudioDeviceControl, AFailedTraceExportIsLoggedAndDisarms) {
    set_host(ManualHost::host());
    // A regular file stands where the trace path needs a directory, so the export cannot create
    // its output. Arming still succeeds; the failure appears only in stop(), which logs it instead
    // of throwing.
    std::ofstream(scratch / "file") << "x";
    arm_trace(scratch / "file" / "trace", 1, 2);
    ::testing::internal::CaptureStdout();
    stop();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("ERROR:VORN: Audio trace export: ", 0), 0u) << log;
    EXPECT_NO_THROW(arm_trace(scratch / "trace", 1, 2)) << "the failed trace was disarmed";
}

// DMAs of a constant 0.5 queued before the start, played by the disk driver
// with no delay between callbacks: after the silence SDL writes before the
// start, the file holds the fade-in, then 0.5 until the ring runs dry, then
// silence; the trace's output stream is the same.
TEST_F(AudioDeviceControl, TheDiskDriverReceivesTheFadeInThenTheSignalThenSilence) {
    const fs::path file = scratch / "device.f32";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    set_host(ManualHost::host());
    ManualHost::field = 1;
    arm_trace(scratch / "trace", 1, 1);
    const std::vector<int16_t> dma = guest_frames(1000, 16384, 16384);
    for (int k = 0; k < 3; ++k) {
        // A DMA of 1000 frames lasts about 31 ms even at 32000 Hz, so a second of guest time
        // between them keeps the DMAs from overlapping.
        ManualHost::advance_ns(1'000'000'000);
        queue_samples(dma.data(), dma.size());
    }
    start_device();
    EXPECT_STREQ(backend_name(), "disk");
    ASSERT_TRUE(wait_until([] { return underruns() > 0; }));
    stop();

    const uint64_t played = played_frames();
    // Each output frame is interpolated between a frame and its successor, so the last of the 3000
    // cannot be played. The rate correction may shift the end by one frame.
    EXPECT_NEAR(static_cast<double>(played), 2999.0, 1.0);
    EXPECT_EQ(underruns(), 1u);
    // SDL plays silence between opening the device and starting it; the
    // callbacks' periods follow.
    const std::string file_bytes = read_bytes(file);
    // 512 frames of two 4-byte floats are 4096 bytes.
    ASSERT_EQ(file_bytes.size() % 4096, 0u) << "whole 512-frame periods";
    const std::string silent_period(4096, '\0');
    size_t first_callback = 0;
    // Skips whole silent periods only. The first callback's period cannot be mistaken for one,
    // since its first frame is already 0.5 / 240.
    while (first_callback < file_bytes.size() && file_bytes.compare(first_callback, 4096, silent_period) == 0) {
        first_callback += 4096;
    }
    const std::string bytes = file_bytes.substr(first_callback);
    // 8 bytes make one stereo frame. The strict comparison guarantees at least one frame after the
    // played ones, so the loop below also checks the return to silence.
    ASSERT_GT(bytes.size() / 8, played);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    for (uint64_t k = 0; k < samples.size() / 2; ++k) {
        // Frame 0 has gain 1/240 and frame 239 has 240/240, which is exactly 0.5. Exact comparison
        // works because interpolating between two equal samples of 0.5 gives 0.5 at whatever
        // position the correction leads to.
        const float expected = k < 240 ? 0.5f * (static_cast<float>(k + 1) / 240.0f) : k < played ? 0.5f : 0.0f;
        ASSERT_EQ(samples[2 * k], expected) << "frame " << k;
        ASSERT_EQ(samples[2 * k + 1], expected) << "frame " << k;
    }
    const std::string traced = read_bytes(scratch / "trace" / "output.f32");
    // 2999 frames fill five periods and part of a sixth, so six periods cover the signal and the
    // underrun.
    EXPECT_GE(traced.size(), 4096u * 6);
    // The device may have gone on writing after the trace ended, so only the file's beginning of
    // the same length is compared.
    EXPECT_EQ(traced, bytes.substr(0, traced.size())) << "the trace's output is what the device got";
}

}  // namespace
}  // namespace vorn::audio::test
