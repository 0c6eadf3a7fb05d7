// The frame trace written by the fetch and the capture step of a native
// interface whose trace is armed, with a stand-in window read-back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "shell/frame_scanout.h"
#include "shell/native.h"
#include "shell/tests/support/frame_scenes.h"
#include "shell/tests/support/native_rig.h"
#include "shell/tests/support/scratch_folder.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// A native interface whose trace writes into a scratch folder, traced from
// `trace_from` on; the session is reset first.
struct ArmedTrace {
    explicit ArmedTrace(int32_t trace_from) {
        testing::reset_session(session);
        native.trace_dir = scratch.path();
        native.trace.open(files::create_file(scratch.path() / "frames.jsonl"));
        native.trace.exceptions(std::ios::failbit | std::ios::badbit);
        native.trace_from = trace_from;
        native.trace_to = 100;
    }

    desktop::Session& session = desktop::Session::instance();
    testing::ScratchFolder scratch;
    Settings settings;
    Native native{settings, NativeHooks{[] { return OutputSize{8, 2}; }, [](int32_t) {}, [] { return "x"; }}};
};

TEST(FrameTraceNative, RecordsAndDumpsOfTracedFrames) {
    ArmedTrace armed(2);
    desktop::Session& session = armed.session;
    const fs::path& folder = armed.scratch.path();
    Native& native = armed.native;
    {
        std::lock_guard lock(session.vi_mutex);
        session.trace_from_field = 2;
        session.trace_to_field = 100;
    }
    const auto read_window = [] { return desktop::WindowReadback{8, 2, std::vector<uint8_t>(64, 7)}; };
    const auto frame = [&] {
        native.fetch_frame();
        native.capture_gpu_probe(read_window);
    };

    testing::show(session, testing::vi_showing(0x200000), 1, 0);  // before the window: nothing traced
    frame();
    testing::push_frame(session, testing::make_scene(1, 0x200000), 1, 2);
    testing::show(session, testing::vi_showing(0x200000), 2, 1);
    frame();  // new image: vi, present, upload, window
    testing::show(session, testing::vi_showing(0x200000), 3, 1);
    frame();  // unchanged: vi, present, window
    guestos::ViRegisters blank = testing::vi_showing(0x200000);
    blank.control = 0;
    testing::show(session, blank, 4, 1);
    for (int i = 0; i < 4; ++i) frame();  // nothing shown: a visibility change arms 8 read-backs again
    guestos::ViRegisters wide = testing::vi_showing(0x400000, 640);
    wide.y_scale = 0x800;
    testing::show(session, wide, 5, 1);  // the new mode comes before its first task
    testing::push_frame(session, testing::make_scene(2, 0x400000, 640, 480), 2, 6);
    testing::show(session, wide, 6, 2);
    for (int i = 0; i < 60; ++i) frame();  // a width change, then frames until the read-backs stop
    EXPECT_EQ(session.failure_message(), "");

    std::vector<nlohmann::json> records;
    std::ifstream lines(folder / "frames.jsonl");
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    std::vector<std::string> first_kinds;
    for (size_t i = 0; i < 11 && i < records.size(); ++i) first_kinds.push_back(records[i]["kind"]);
    EXPECT_EQ(first_kinds, (std::vector<std::string>{"vi", "present", "upload", "window", "vi", "present", "window",
                                                     "vi", "present", "window", "present"}));
    EXPECT_EQ(records[1]["visible"], true);
    EXPECT_EQ(records[2]["rgba"], "task-1.rgba");
    EXPECT_EQ(records[8], (nlohmann::json{{"kind", "present"}, {"field", 4}, {"revision", 4}, {"visible", false},
                                          {"task", 0}, {"cpu", false}, {"address", 0}, {"width", 0}}));
    EXPECT_EQ(fs::file_size(folder / "task-1.rgba"), 320u * 240 * 4);
    EXPECT_EQ(fs::file_size(folder / "task-2.rgba"), 640u * 480 * 4);

    // 2 + 4 + 8 read-backs: the two frames before the blank ones, the four
    // blank frames, then eight after the width change, numbered on.
    size_t windows = 0;
    for (const nlohmann::json& record : records) {
        if (record["kind"] != "window") continue;
        EXPECT_EQ(record["bgra"], "window-" + std::to_string(windows) + ".bgra");
        ++windows;
    }
    EXPECT_EQ(windows, 14u);
    EXPECT_TRUE(fs::exists(folder / "window-13.bgra"));
    EXPECT_FALSE(fs::exists(folder / "window-14.bgra"));
    EXPECT_EQ(fs::file_size(folder / "window-0.bgra"), 64u);
}

// A window dump that cannot be written is the frame trace's failure, and the
// log line says so: it fails the session with the dump's name and cause.
TEST(FrameTraceNative, AWindowDumpThatCannotBeWrittenIsLoggedAsTheFrameTrace) {
    ArmedTrace armed(1);
    desktop::Session& session = armed.session;
    const fs::path& folder = armed.scratch.path();
    Native& native = armed.native;
    native.vi_field = 1;
    native.frame_present = true;  // a change of what is shown: a read-back is due
    fs::create_directories(folder / "window-0.bgra" / "inside");

    ::testing::internal::CaptureStdout();
    native.capture_gpu_probe([] { return desktop::WindowReadback{8, 2, std::vector<uint8_t>(64, 7)}; });
    const std::string log = ::testing::internal::GetCapturedStdout();
    const std::string failure = session.failure_message();
    EXPECT_NE(failure.find("window-0.bgra"), std::string::npos) << failure;
    EXPECT_EQ(log, "ERROR:VORN: VORN frame trace: " + failure + "\n");
}

// A trace may go into a folder an earlier run left: links planted there at
// the names the trace creates (and at the temporary of a dump) are replaced,
// never followed out of the folder.
TEST(FrameTraceNative, LinksPlantedInAnExistingTraceFolderAreNotFollowed) {
    using vorn::testing::hostile_files::Hostile;
    vorn::testing::hostile_files::HostileFolder folder;
    const fs::path trace = folder.path() / "local" / "t1";
    for (const char* name : {"frames.jsonl", "task-1.rgba", "task-1.rgba.tmp"}) {
        folder.plant(Hostile::link_outside, trace / name);
    }
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    {
        testing::NativeRig rig;
        rig.settings.parse_text("vorn.trace_out=local/t1\nvorn.trace_from=1\nvorn.trace_to=2\nvorn.storage=" +
                                (folder.path() / "storage").string());
        rig.native->configure();
        rig.native->vi_field = 1;
        desktop::ScanoutImage image;
        image.task = 1;
        rig.native->trace_upload(image, std::vector<uint8_t>(16, 7));
    }
    fs::current_path(previous);
    desktop::Session::instance().trace_from_field = 1;
    desktop::Session::instance().trace_to_field = 0;

    EXPECT_TRUE(folder.outside_unchanged());
    EXPECT_EQ(fs::symlink_status(trace / "frames.jsonl").type(), fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(trace / "task-1.rgba").type(), fs::file_type::regular);
    EXPECT_EQ(fs::file_size(trace / "task-1.rgba"), 16u);
    EXPECT_EQ(fs::symlink_status(trace / "task-1.rgba.tmp").type(), fs::file_type::not_found);
    std::ifstream lines(trace / "frames.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(nlohmann::json::parse(line)["rgba"], "task-1.rgba");
}

}  // namespace
}  // namespace vorn::shell
