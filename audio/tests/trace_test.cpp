// The audio trace: arming rules, what each side records inside the window,
// truncation, and the exported files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "audio/tests/support/output_fixture.h"
#include "testing/build_paths.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::audio::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string, not
// an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string float_bytes(const std::vector<float>& values) {
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)};
}

class AudioTrace : public OutputTest {
protected:
    // The process id keeps test processes running at the same time apart; a folder left by an
    // earlier process with the same id is removed first.
    AudioTrace() : folder(fs::temp_directory_path() / ("vorn-audio-trace-" + std::to_string(getpid()))) {
        fs::remove_all(folder);
    }
    ~AudioTrace() override { fs::remove_all(folder); }

    // Passes the manual steady clock as the arming time, so the seconds in the blocks count from
    // this call.
    void arm(uint64_t from, uint64_t to) { output.trace().arm(folder, from, to, false, ManualHost::steady_ns); }
    // A successful write() disarms the trace, so a second call without arming again would export
    // nothing new.
    nlohmann::json exported() {
        output.trace().write();
        return nlohmann::json::parse(read_file(folder / "audio.json"));
    }

    fs::path folder;
};

TEST_F(AudioTrace, ArmsOnlyAnIdleDeviceForAWindowOfAtMost600Fields) {
    // The width is to - from: 10..610 gives 600 and passes, 10..611 gives 601 and fails. A window
    // of one field, 1..1, is valid, while one starting at 0 is refused whatever its end.
    const struct {
        uint64_t from;
        uint64_t to;
        bool device_running;
        bool accepted;
    } cases[] = {
        {10, 610, false, true}, {10, 611, false, false}, {0, 0, false, false}, {0, 5, false, false},
        {11, 10, false, false}, {1, 1, false, true},     {1, 1, true, false},
    };
    for (const auto& c : cases) {
        // A fresh Trace for each case, because an accepted one stays armed and would refuse the
        // next.
        Trace trace;
        std::string error;
        try {
            trace.arm(folder, c.from, c.to, c.device_running, 0);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.accepted ? "" : "Audio trace requires an idle device and at most 600 fields")
            << c.from << ".." << c.to;
        EXPECT_EQ(trace.armed(), c.accepted);
    }
    Trace twice;
    twice.arm(folder, 10, 20, false, 0);
    EXPECT_THROW(twice.arm(folder, 10, 20, false, 0), std::runtime_error) << "armed already";
}

TEST_F(AudioTrace, AWindowNeverReachedWritesEmptyFilesAndDisarms) {
    arm(100, 200);
    // One field before the window opens, so neither the DMA nor the callback may leave a block.
    ManualHost::field = 99;
    queue_later(1000, 5, 5);
    render();
    const nlohmann::json json = exported();
    for (const char* name : {"source", "output"}) {
        EXPECT_EQ(fs::file_size(folder / (std::string(name) + ".f32")), 0u) << name;
        EXPECT_EQ(json[name]["frames"], 0) << name;
        EXPECT_EQ(json[name]["blocks"], nlohmann::json::array()) << name;
        EXPECT_EQ(json[name]["truncated"], false) << name;
    }
    EXPECT_FALSE(output.trace().armed());
    fs::remove_all(folder);
    // The first export cleared the trace's folder path, so this call returns before it would
    // create the directory again.
    output.trace().write();
    EXPECT_FALSE(fs::exists(folder)) << "an exported trace is not written again";
    // Field 150 lies inside the old window 100..200, so this DMA stays out only because disarming
    // also resets the bounds.
    ManualHost::field = 150;
    queue_later(10, 5, 5);
    EXPECT_EQ(output.trace().source().used, 0u) << "a disarmed trace records nothing";
}

TEST_F(AudioTrace, ADmaLargerThanTheRoomLeftIsCutAndMarksTheStreamTruncated) {
    arm(1, 1);
    ManualHost::field = 1;
    // The source buffer holds 2304000 / 2 = 1152000 frames; this DMA takes 1151500 and leaves room
    // for 500.
    queue_later(Trace::source_floats / 2 - 500, 1, 1);
    ManualHost::advance_ns(30'000'000'000);  // the 24 s DMA has played
    // Of these 534 frames 500 fit, so the block is kept with its count cut to 500 and starts at
    // frame 1151500.
    queue_later(534, 2, 2);
    const TraceStream& source = output.trace().source();
    ASSERT_EQ(source.used, 2u);
    EXPECT_EQ(source.blocks[1].frames, 500u);
    EXPECT_EQ(source.blocks[1].offset, Trace::source_floats / 2 - 500);
    EXPECT_TRUE(source.truncated);
    // With no room left the claim shrinks to zero frames, and such a block is dropped instead of
    // being stored empty.
    queue_later(534, 3, 3);
    EXPECT_EQ(source.used, 2u) << "the next DMA records no block";
    EXPECT_FALSE(output.trace().output().truncated) << "the other stream is unaffected";
}

TEST_F(AudioTrace, MoreBlocksThanTheTableHoldsMarkTheStreamTruncated) {
    arm(1, 1);
    ManualHost::field = 1;
    // The <= gives 4097 periods, one more than the table holds. At one frame each they use few of
    // the 576000 output frames, so the blocks run out and not the samples.
    for (size_t period = 0; period <= Trace::max_blocks; ++period) {
        render(1);
    }
    EXPECT_EQ(output.trace().output().used, Trace::max_blocks);
    EXPECT_TRUE(output.trace().output().truncated);
}

TEST_F(AudioTrace, BlocksCarryTheNewStreamIdFromTheFirstDmaAndCallbackAfterARateChange) {
    arm(1, 10);
    ManualHost::field = 1;
    queue_later(100, 1, 1);
    render(64);
    output.set_frequency(32000);
    queue_later(100, 1, 1);
    render(64);
    // A stream id carries the source rate in its low 32 bits and, above them, a number that goes
    // from 1 to 2 with the rate change.
    const uint64_t first = (uint64_t{1} << 32) | 48000;
    const uint64_t second = (uint64_t{2} << 32) | 32000;
    const TraceStream& source = output.trace().source();
    const TraceStream& out = output.trace().output();
    ASSERT_EQ(source.used, 2u);
    ASSERT_EQ(out.used, 2u);
    EXPECT_EQ(source.blocks[0].stream, first);
    EXPECT_EQ(source.blocks[0].rate, 48000u);
    EXPECT_EQ(source.blocks[1].stream, second);
    EXPECT_EQ(source.blocks[1].rate, 32000u);
    EXPECT_EQ(out.blocks[0].stream, first);
    EXPECT_EQ(out.blocks[1].stream, second);
    // The output rate stays at 48000 on both sides of the change, because it is the device's rate;
    // only the stream id tells the two blocks apart.
    EXPECT_EQ(out.blocks[0].rate, 48000u);
    EXPECT_EQ(out.blocks[1].rate, 48000u);
}

TEST_F(AudioTrace, TheSampleFilesHoldTheSourceAndOutputSamplesExactly) {
    arm(1, 10);
    ManualHost::field = 1;
    std::vector<int16_t> dma(2 * 3000);
    for (size_t k = 0; k < dma.size(); ++k) {
        // The product outgrows 16 bits and the cast keeps the low ones, so values run from -20000
        // upwards and wrap, which gives neighbouring samples different values of both signs.
        dma[k] = static_cast<int16_t>(k * 37 - 20000);
    }
    std::vector<float> source;
    std::vector<float> played;
    for (int k = 0; k < 3; ++k) {
        ManualHost::advance_ns(1'000'000'000);
        output.queue_samples(dma.data(), dma.size());
        for (size_t frame = 0; frame < 3000; ++frame) {
            // Guest order puts the right sample first, so the left one is read from 2 * frame + 1
            // and stored first.
            source.push_back(static_cast<float>(dma[2 * frame + 1]) / 32768.0f);
            source.push_back(static_cast<float>(dma[2 * frame]) / 32768.0f);
        }
        // The expected output is what the callback handed back, so the test checks that the trace
        // copies it faithfully, not what the resampling should produce.
        const std::vector<float> out = render(700);
        played.insert(played.end(), out.begin(), out.end());
    }
    output.trace().write();
    EXPECT_EQ(read_file(folder / "source.f32"), float_bytes(source));
    EXPECT_EQ(read_file(folder / "output.f32"), float_bytes(played));
}

// The whole "audio.json" of a small session, against a reviewed copy: two
// DMAs at 1000 Hz and two playing callbacks inside the window, a DMA before
// it and a callback after it.
TEST_F(AudioTrace, TheDescriptionMatchesTheReviewedFixture) {
    // Block times are relative to this moment: the DMAs at 7.25 s and 8.25 s are recorded as 2.25
    // and 3.25, the callbacks at 8.25 s and 8.75 s as 3.25 and 3.75.
    arm(2, 3);  // at 5 s
    ManualHost::field = 1;
    queue_later(4, 100, 100);
    output.set_frequency(1000);
    ManualHost::field = 2;
    ManualHost::steady_ns += 250'000'000;
    queue_later(40, 16384, -16384);  // at 7.25 s
    queue_later(40, 16384, -16384);  // at 8.25 s: 80 frames, the target 78 + 2
    render(2);
    ManualHost::field = 3;
    ManualHost::steady_ns += 500'000'000;
    render(2);
    // One field past the window's end, so the next callback must not appear in the file.
    ManualHost::field = 4;
    render(2);
    output.trace().write();
    // Compares text, not parsed JSON, so the indentation, number format and final newline count
    // too.
    EXPECT_EQ(read_file(folder / "audio.json"),
              read_file(fs::path(vorn::build_paths::test_source_dir()) / "data" / "audio.json"));
}

TEST_F(AudioTrace, AFolderThatCannotBeCreatedFailsTheExportAndNamesThePath) {
    // A regular file where a parent directory is needed makes creating the trace folder fail. It
    // lies beside the fixture's folder, so the destructor does not remove it and the test must.
    std::ofstream(folder.string() + ".file") << "x";
    output.trace().arm(folder.string() + ".file/trace", 1, 2, false, 0);
    try {
        output.trace().write();
        FAIL() << "exported into a file";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(folder.string() + ".file"), std::string::npos) << error.what();
    }
    fs::remove(folder.string() + ".file");
}

// The trace folder is new when the trace is armed, but files may be put in it
// while the game runs: the export replaces what stands at the names it
// writes, never writing through a link or waiting on a named pipe; only a
// folder there fails the export, with the name and the cause.
TEST_F(AudioTrace, HostileFilesPutInTheFolderDuringTheRunAreReplaced) {
    namespace hostile = vorn::testing::hostile_files;
    for (const char* name : {"source.f32", "output.f32", "audio.json"}) {
        SCOPED_TRACE(name);
        hostile::for_each_hostile_file(fs::path("local") / "audio" / name, false,
                                       [&](const hostile::HostileFolder& folder, const fs::path& planted,
                                           const hostile::HostileCase& c) {
            const fs::path trace = folder.path() / "local" / "audio";
            output.trace().arm(trace, 1, 2, false, 0);
            std::string error;
            try {
                output.trace().write();
            } catch (const std::exception& e) {
                error = e.what();
            }
            // A failed write() leaves the trace armed, and arm() refuses an armed trace, so the
            // next case depends on this call.
            output.trace().disarm();
            if (c.kind == hostile::Hostile::folder) {
                EXPECT_EQ(error, planted.string() + " is a folder");
                return;
            }
            EXPECT_EQ(error, "");
            for (const char* written : {"source.f32", "output.f32", "audio.json"}) {
                // symlink_status does not follow links, so a planted link still standing at the
                // name would be reported as a link and fail here.
                ASSERT_EQ(fs::symlink_status(trace / written).type(), fs::file_type::regular) << written;
            }
            EXPECT_EQ(nlohmann::json::parse(read_file(trace / "audio.json"))["format"], "f32le-stereo");
        });
    }

    // The folder itself replaced by a link to a folder outside.
    hostile::HostileFolder folder;
    // Here folder is the local HostileFolder, which hides the fixture's path of the same name.
    const fs::path trace = folder.path() / "local" / "audio";
    fs::create_directories(trace.parent_path());
    fs::create_directory_symlink(folder.outside_file().parent_path(), trace);
    output.trace().arm(trace, 1, 2, false, 0);
    // Creating the directories accepts a link to an existing directory, so it is the separate link
    // check in write() that throws, before a sample file is written.
    EXPECT_THROW(output.trace().write(), std::runtime_error);
    output.trace().disarm();
    EXPECT_TRUE(folder.outside_unchanged());
}

}  // namespace
}  // namespace vorn::audio::test
