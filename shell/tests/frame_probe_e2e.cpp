// The frame callback's order (fetch, upload, draw, capture, present) with the
// real presentation in a window on a virtual display: the GPU probe over 20
// generated cases, the frame trace's window read-backs across an origin flip,
// and a probe run killed part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "gfx/presentation/presentation.h"
#include "input/viewport.h"
#include "platform/app.h"
#include "platform/window.h"
#include "setup/digest.h"
#include "shell/native.h"
#include "shell/tests/support/frame_scenes.h"
#include "shell/tests/support/scratch_folder.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using testing::FrameScene;
using testing::make_scene;

// Runs the native interface and the presentation together in a real window and checks the files
// they leave below local/. Settings come first, because configure(), the last step of
// open_window(), is where the probe or trace they ask for is taken up. Each call of frame() then
// carries one image from the fetch through upload and draw to the capture step, which can read the
// window back before it is presented. The tests compare the resulting pixel dumps, JSON and log
// lines with the scenes' expected pixels. All paths are relative, so they depend on the working
// folder the fixture sets.
constexpr uint32_t probe_cases = 20;
constexpr int window_width = 1000;  // the 320 x 240 image fills 960 x 720 with 20-pixel bars
constexpr int window_height = 720;

// The 64 MiB limit leaves ample room: the largest file read here, a window dump, has 1000 * 720 *
// 4 = 2880000 bytes.
std::string read_whole_file(const fs::path& path) { return files::read_text(path, 64 * files::MiB); }

// Runs in a scratch working folder that holds "local/".
class MainLoop : public ::testing::Test {
protected:
    // The old working folder is saved before the body changes it, so the destructor can go back.
    MainLoop() : previous(fs::current_path()) {
        fs::create_directories(scratch.path() / "local");
        fs::current_path(scratch.path());
        // Keeps storage inside the scratch folder as well, apart from the local/ tree the tests
        // inspect.
        settings.parse_text("vorn.storage=" + (scratch.path() / "storage").string());
    }
    // Tears down in reverse order of use. The native interface goes first because its hooks hold a
    // plain pointer to the presentation; the presentation shuts down while its window still
    // exists; the platform goes last.
    ~MainLoop() override {
        native.reset();
        if (presentation) presentation->shutdown();
        presentation.reset();
        window.reset();
        platform::shutdown();
        // The scratch folder is a member and is destroyed after this body, so the process has to
        // have left it by then.
        fs::current_path(previous);
    }

    void open_window() {
        // The display has to be in place before the video platform is initialised, which connects
        // to it.
        vorn::testing::use_virtual_display();
        ASSERT_TRUE(platform::init(platform::init_video)) << platform::last_error();
        window = platform::Window::create("vorn frame fetch test", window_width, window_height, 0);
        ASSERT_NE(window, nullptr) << platform::last_error();
        presentation = std::make_unique<desktop::Presentation>();
        presentation->init(window.get(), "software", VORN_OVERLAY_FONT, "", false);
        // The hooks capture this pointer and not the owner, so they are valid as long as the
        // presentation isn't replaced while the native interface lives.
        desktop::Presentation* shown = presentation.get();
        native = std::make_unique<Native>(
            settings, NativeHooks{[shown] {
                                      const auto [w, h] = shown->output_size();
                                      return OutputSize{w, h};
                                  },
                                  [](int32_t) {}, [shown] { return shown->renderer_name(); }});
        // Comes after the window, the presentation and the hooks are ready. Settings parsed after
        // this call are too late for the run.
        native->configure();
    }

    // One frame of the application's frame callback.
    void frame() {
        // The fetch gives an image only when there is something new. On other frames the upload is
        // skipped and the draw below uses the picture uploaded earlier, as long as frame_present
        // holds.
        if (auto image = native->fetch_frame()) presentation->upload(*image);
        presentation->draw(native->frame_present, native->image_width, native->image_height, nullptr, nullptr,
                           nullptr);
        // The read-back has to come after the draw and before the present, since a renderer's back
        // buffer isn't dependable once presented. It is passed as a callable, so pixels are read
        // just when the capture step asks for them.
        native->capture_gpu_probe([this] { return presentation->read_window(); });
        presentation->present();
    }

    // Writes 20 cases and their manifest below local/.
    std::vector<FrameScene> write_probe_cases() {
        std::vector<FrameScene> scenes;
        nlohmann::json cases = nlohmann::json::array();
        fs::create_directories("local/cases");
        for (uint32_t i = 0; i < probe_cases; ++i) {
            // Every case uses the same framebuffer address; the case number passed to the scene
            // tells them apart.
            scenes.push_back(make_scene(i, 0x200000));
            const std::string ram = "local/cases/case-" + std::to_string(i) + ".ram";
            testing::write_image(scenes.back(), ram);
            const uint8_t* bytes = scenes.back().image->data();
            // Even cases get a string id such as "case 4" and odd ones a number such as 5, so both
            // kinds pass through the manifest and have to come out unchanged.
            const nlohmann::json id = i % 2 == 0 ? nlohmann::json("case " + std::to_string(i)) : nlohmann::json(i);
            // The digest covers the whole memory image as written to disk. Case 3 gives its height
            // as 240.0, so a whole number in floating-point form has to be accepted too.
            cases.push_back({{"id", id},
                             {"source_ram", ram},
                             {"ram_sha256", setup::sha256_hex({bytes, scenes.back().image->size()})},
                             {"root", testing::scene_list_address},
                             {"target", {{"width", 320}, {"height", i == 3 ? nlohmann::json(240.0) : nlohmann::json(240)}}}});
        }
        // The stream is a temporary, so the manifest is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream("local/manifest.json") << nlohmann::json{{"cases", cases}}.dump();
        // Has to run before open_window(), whose configure() call acts on these settings.
        settings.parse_text("vorn.gpu_probe=local/manifest.json\nvorn.probe_out=local/out\n");
        return scenes;
    }

    fs::path previous;
    testing::ScratchFolder scratch;
    Settings settings;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<desktop::Presentation> presentation;
    std::unique_ptr<Native> native;
};

// Whether the read-back shows `rgba` (320 x 240) scaled three times between
// black bars at the sides.
::testing::AssertionResult letterboxed(const std::vector<uint8_t>& bgra, const std::vector<uint8_t>& rgba) {
    // The scale is the smaller of 1000 / 320 = 3.125 and 720 / 240 = 3, which gives a 960 x 720
    // picture with its left edge at 20.
    const input::Viewport v = input::fit_viewport(window_width, window_height, 320, 240);
    const int left = static_cast<int>(v.x);
    // Checked first because the loops index the buffer without further bounds checks.
    if (bgra.size() != size_t{window_width} * window_height * 4) return ::testing::AssertionFailure() << "size";
    for (int y = 0; y < window_height; ++y) {
        for (int x = 0; x < window_width; ++x) {
            const uint8_t* got = &bgra[(size_t(y) * window_width + x) * 4];
            uint8_t want[3] = {0, 0, 0};
            if (x >= left && x < left + 960) {
                // Maps a window pixel back to its source by whole division: window pixel 25,7
                // gives column (25 - 20) / 3 = 1 and row 7 / 3 = 2. Columns 0 to 19 and 980 to 999
                // are bars and stay black.
                const uint8_t* p = &rgba[(size_t(y / 3) * 320 + (x - left) / 3) * 4];
                want[0] = p[0], want[1] = p[1], want[2] = p[2];
            }
            // The read-back stores blue first and the expected image red first, so the outer
            // channels are compared crosswise. Alpha is left out.
            if (got[2] != want[0] || got[1] != want[1] || got[0] != want[2]) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(MainLoop, TheGpuProbeCapturesTwentyGeneratedCases) {
    const std::vector<FrameScene> scenes = write_probe_cases();
    open_window();
    ::testing::internal::CaptureStdout();
    // The bound of 400 frames, 20 per case, ends the loop even if the probe stalls; the assertion
    // below then reports the cases left over.
    for (int i = 0; i < 400 && !native->probe_cases.empty(); ++i) frame();
    // Fetched before the first assertion, so the capture of stdout is ended even when that
    // assertion leaves the test.
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(native->probe_cases.empty());
    EXPECT_EQ(desktop::Session::instance().failure_message(), "");

    std::string expected_log;
    // The log uses the case's index and not its id: case 4, whose id is "case 4", is logged as
    // "captured case 4".
    for (uint32_t i = 0; i < probe_cases; ++i) expected_log += "INFO:VORN: VORN GPU probe captured case " + std::to_string(i) + "\n";
    expected_log += "INFO:VORN: VORN GPU probe complete\n";
    EXPECT_EQ(log, expected_log);

    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("local/out")) ++files;
    // One .rgba, .bgra and .json per case, 60 files in all, which also shows that no temporary
    // file is left behind.
    EXPECT_EQ(files, 3 * probe_cases);
    for (uint32_t i = 0; i < probe_cases; ++i) {
        SCOPED_TRACE(i);
        const fs::path stem = fs::path("local/out") / ("case-" + std::to_string(i));
        const std::string rgba = read_whole_file(stem.string() + ".rgba");
        EXPECT_TRUE(std::vector<uint8_t>(rgba.begin(), rgba.end()) == scenes[i].expected_rgba);
        const std::string bgra = read_whole_file(stem.string() + ".bgra");
        EXPECT_TRUE(letterboxed(std::vector<uint8_t>(bgra.begin(), bgra.end()), scenes[i].expected_rgba));
        const std::string text = read_whole_file(stem.string() + ".json");
        EXPECT_NE(text.back(), '\n');
        const nlohmann::json description = nlohmann::json::parse(text);
        // Dumping the parsed object again with an indent of two has to give the same text, which
        // pins the layout and the sorted keys of the file.
        EXPECT_EQ(description.dump(2), text);
        EXPECT_EQ(description["case"], i % 2 == 0 ? nlohmann::json("case " + std::to_string(i)) : nlohmann::json(i));
        EXPECT_EQ(description["sdl_version"], platform::linked_version());
        EXPECT_EQ(description["renderer"], "software");
        EXPECT_EQ(description["native_width"], 320);
        EXPECT_EQ(description["native_height"], 240);
        EXPECT_EQ(description["window_width"], window_width);
        EXPECT_EQ(description["window_height"], window_height);
        // Each case hands out exactly one new image, so the count goes up by one from case to
        // case.
        EXPECT_EQ(description["presented"], i + 1);
        EXPECT_EQ(description["origin"], "top-left");
    }
}

TEST_F(MainLoop, TheTraceReadsTheWindowBackAcrossAnOriginFlip) {
    // The trace covers fields 1 to 100, so every field shown below falls inside it.
    settings.parse_text("vorn.trace_out=local/trace\nvorn.trace_from=1\nvorn.trace_to=100\n");
    open_window();
    desktop::Session& session = desktop::Session::instance();
    testing::reset_session(session);
    testing::show(session, testing::vi_showing(0x200000), 1, 0);  // the VI mode comes before the first task
    const FrameScene a = make_scene(1, 0x200000);
    const FrameScene b = make_scene(2, 0x240000);
    testing::push_frame(session, a, 1, 1);
    testing::show(session, testing::vi_showing(0x200000), 1, 1);
    frame();
    testing::push_frame(session, b, 2, 2);
    testing::show(session, testing::vi_showing(0x240000), 2, 2);
    frame();
    // Shows the first buffer again without a new task. The flip alone has to bring scene a back,
    // with an upload and a read-back of its own.
    testing::show(session, testing::vi_showing(0x200000), 3, 2);
    frame();
    EXPECT_EQ(session.failure_message(), "");

    // The width never changed: read-backs of the first eight frames, numbered 0, 1, 2.
    const auto window_dump = [](int n) {
        const std::string bytes = read_whole_file("local/trace/window-" + std::to_string(n) + ".bgra");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(letterboxed(window_dump(0), a.expected_rgba));
    EXPECT_TRUE(letterboxed(window_dump(1), b.expected_rgba));
    EXPECT_TRUE(letterboxed(window_dump(2), a.expected_rgba));

    std::vector<std::string> kinds;
    std::ifstream lines("local/trace/frames.jsonl");
    for (std::string line; std::getline(lines, line);) kinds.push_back(nlohmann::json::parse(line)["kind"]);
    // The first "vi" comes from the mode set up before any task. Each of the three frames then
    // adds vi, present, upload and window, 13 records in all.
    EXPECT_EQ(kinds, (std::vector<std::string>{"vi", "vi", "present", "upload", "window", "vi", "present", "upload",
                                               "window", "vi", "present", "upload", "window"}));
    EXPECT_EQ(read_whole_file("local/trace/task-1.rgba").size(), 320u * 240 * 4);
}

TEST_F(MainLoop, AProbeKilledPartWayLeavesOnlyWholeCaseFiles) {
    write_probe_cases();
    vorn::testing::use_virtual_display();  // the server stays with this process
    // Forked before any window is opened, so the child creates its own window and presentation
    // while the manifest and settings are inherited.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        open_window();
        // The loop has no exit, so the child doesn't reach the fixture's destructor, which would
        // remove the scratch folder the parent is about to inspect.
        for (;;) frame();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The third case's description marks the moment to stop: some cases are complete and many are
    // still to come. The deadline keeps a stalled child from hanging the test.
    while (!fs::exists("local/out/case-2.json") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGKILL can't be caught, so the child gets no chance to finish or tidy up a write.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end means that the folder no longer changes while it is being
    // checked.
    waitpid(child, &status, 0);
    // Tells a timeout apart from a real kill part-way, and comes after the kill so that no child
    // is left running.
    ASSERT_TRUE(fs::exists("local/out/case-2.json"));

    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator("local/out")) {
        const fs::path path = entry.path();
        SCOPED_TRACE(path.filename().string());
        if (path.extension() == ".rgba") {
            EXPECT_EQ(fs::file_size(path), 320u * 240 * 4);
        } else if (path.extension() == ".bgra") {
            EXPECT_EQ(fs::file_size(path), size_t{window_width} * window_height * 4);
        } else if (path.extension() == ".json") {
            EXPECT_TRUE(nlohmann::json::accept(read_whole_file(path)));
        } else {
            EXPECT_EQ(path.extension(), ".tmp");  // an unfinished write under its temporary name
            continue;
        }
        ++checked;
    }
    // Cases 0, 1 and 2 with three files each. This relies on a case's .json being written after
    // its two pixel files, since the .json is what the parent waited for.
    EXPECT_GE(checked, 9u);
}

}  // namespace
}  // namespace vorn::shell
