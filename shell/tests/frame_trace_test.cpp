// The frame trace's records, file names and read-back plan.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/frame_trace.h"

namespace vorn::shell {
namespace {

// Pins down the exact text of the trace's JSON lines, the test for a blank picture, the dump file
// names and the choice of frames that get a window read-back. Record cases pass through line_of,
// which keeps the newline write_record adds. Read-back cases pass through readback_frames, which
// plays the caller's part and carries one state from frame to frame.
std::string line_of(const nlohmann::json& record) {
    std::ostringstream out;
    write_record(out, record);
    return out.str();
}

TEST(FrameTraceRecords, KeysComeInByteOrderWithoutSpaces) {
    desktop::ViFieldTrace vi;
    vi.regs.control = 0x3002;
    vi.regs.h_start = (0x6C << 16) | 0x2EC;
    vi.regs.v_start = (0x25 << 16) | 0x1FF;
    vi.regs.y_scale = 0x400;
    vi.field = 120;
    vi.revision = 7;
    vi.task = 5;
    vi.minimum_task = 3;
    UploadFacts upload{{9, true, 0x100000, 320}, 121, 240, 320, 240, "game", "cpu-7-after-9.rgba"};
    // In the regs array control stands at index 0, h_start at 9, v_start at 10 and y_scale at 13.
    // h_start is 108 * 65536 + 748 = 7078636. A present record with empty facts still writes its
    // keys, with zeros.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {vi_record(vi),
         R"({"blank":false,"field":120,"kind":"vi","minimum_task":3,"regs":[12290,0,0,0,0,0,0,0,0,7078636,)"
         R"(2425343,0,0,1024],"revision":7,"task":5})"},
        {present_record(121, 8, true, {9, false, 0x200000, 320}),
         R"({"address":2097152,"cpu":false,"field":121,"kind":"present","revision":8,"task":9,"visible":true,)"
         R"("width":320})"},
        {present_record(122, 8, false, {}),
         R"({"address":0,"cpu":false,"field":122,"kind":"present","revision":8,"task":0,"visible":false,)"
         R"("width":0})"},
        {upload_record(upload),
         R"({"address":1048576,"cpu":true,"field":121,"height":240,"kind":"upload",)"
         R"("rgba":"cpu-7-after-9.rgba","task":9,"ui_mode":"game","vi_columns":320,"vi_rows":240,"width":320})"},
        {window_record(121, 960, 720, true, "window-3.bgra"),
         R"({"bgra":"window-3.bgra","field":121,"height":720,"kind":"window","visible":true,"width":960})"},
    };
    for (const auto& [record, text] : cases) EXPECT_EQ(line_of(record), text + "\n");
}

TEST(FrameTraceRecords, BlankUnlessAPictureModeWithOrderedSpans) {
    guestos::ViRegisters regs{};
    regs.h_start = (0x6C << 16) | 0x2EC;
    regs.v_start = (0x25 << 16) | 0x1FF;
    struct Case {
        uint32_t control, h_start, v_start;
        bool blank;
    };
    // With good spans, control values ending in 2 or 3 show a picture and 0 or 0x3001 do not. A
    // span has its start in the high half: 0x02EC006C runs from 748 back to 108, and 0x01FF01FF
    // starts and ends at 511, so both are blank.
    const std::vector<Case> cases = {
        {0, regs.h_start, regs.v_start, true},
        {0x3002, regs.h_start, regs.v_start, false},
        {0x3003, regs.h_start, regs.v_start, false},
        {0x3001, regs.h_start, regs.v_start, true},
        {0x3002, 0x02EC006C, regs.v_start, true},
        {0x3002, regs.h_start, 0x01FF01FF, true},
    };
    for (const Case& c : cases) {
        regs.control = c.control;
        regs.h_start = c.h_start;
        regs.v_start = c.v_start;
        EXPECT_EQ(vi_blank(regs), c.blank) << std::hex << c.control << " " << c.h_start << " " << c.v_start;
    }
}

TEST(FrameTraceRecords, DumpNames) {
    // The first number goes into CPU names and is dropped from task names.
    EXPECT_EQ(pixel_dump_name(false, 12, 345), "task-345.rgba");
    EXPECT_EQ(pixel_dump_name(true, 12, 345), "cpu-12-after-345.rgba");
    EXPECT_EQ(window_dump_name(0), "window-0.bgra");
    EXPECT_EQ(window_dump_name(39), "window-39.bgra");
}

// Runs the plan over frames of (visible, width) and returns the indices of
// the frames that took a read-back.
std::vector<int> readback_frames(const std::vector<std::pair<bool, uint32_t>>& frames) {
    WindowCaptureState state;
    std::vector<int> taken;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The call must update the state it is given, since nothing here stores the new visibility
        // and width or refills pending after a change. The caller counts each read-back, or
        // pending would not run out.
        if (window_capture_due(state.last_visible, state.last_width, state.pending, state.captures, frames[i].first,
                               frames[i].second)) {
            state.captures += 1;
            state.pending -= 1;
            taken.push_back(static_cast<int>(i));
        }
    }
    return taken;
}

TEST(FrameTraceReadbacks, EightAfterEachChangeAndNeverMoreThanForty) {
    std::vector<std::pair<bool, uint32_t>> frames(12, {true, 320});
    // resize keeps the twelve frames at 320 and appends twelve at 640, so the change falls on
    // frame 12 and starts a second run, 12 to 19.
    frames.resize(24, {true, 640});
    EXPECT_EQ(readback_frames(frames),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19}));

    std::vector<std::pair<bool, uint32_t>> flapping;
    // Each frame changes the width and would be due, so the cap alone ends the read-backs.
    for (int i = 0; i < 100; ++i) flapping.push_back({true, i % 2 == 0 ? 320u : 640u});
    EXPECT_EQ(readback_frames(flapping).size(), max_window_captures);

    EXPECT_TRUE(readback_frames(std::vector<std::pair<bool, uint32_t>>(5, {false, 0})).empty());
}

}  // namespace
}  // namespace vorn::shell
