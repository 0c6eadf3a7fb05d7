// Code mods on the demo cartridge: a ".vmod" packed from a MIPS object that
// the cross compiler built with the tests, loaded by the real session for a
// game entry that names a mod game id. What the mod did is read in guest
// memory, in the newest draw list's image (support/demo_session.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/rom_layout.h"
#include "desktop/session.h"
#include "desktop/tests/demo_module.h"
#include "desktop/tests/session_start_fixtures.h"
#include "desktop/tests/support/demo_session.h"
#include "testing/build_paths.h"
#include "testing/mod_kit/mips_mod_packer.h"
#include "testing/mod_kit/scratch_folder.h"

namespace vorn::desktop::test {
namespace {

namespace mod_kit = vorn::testing::mod_kit;
using nlohmann::json;

const fs::path mod_objects = vorn::build_paths::mod_object_dir();
const fs::path demo_program = vorn::build_paths::demo_elf();
const std::string mod_game_id = "vorn-demo";

// The first word past the demo's state record: the demo never writes it, the
// frame counter mod adds its step to it on every gfx_build_frame call (and
// has the builder draw every frame alike).
constexpr uint32_t call_count_address = DEMO_STATE_ADDR + 4 * DEMO_STATE_WORDS;
constexpr uint32_t tasks_address = DEMO_STATE_ADDR + 4 * DEMO_STATE_WORD_TASKS;
constexpr uint32_t configured_step = 3;

mod_kit::BaseFunction demo_function(const std::string& name) {
    return {DEMO_MAIN_ROM, mod_kit::read_mips_elf(demo_program).symbol(name).value};
}

// "frame_counter.vmod": the hook on gfx_build_frame's entry, and the "step"
// option it reads.
void write_frame_counter_mod(const fs::path& mods) {
    mod_kit::ModCodeDescription description;
    description.hooks = {{"count_frame", demo_function("gfx_build_frame")}};
    std::vector<mod_kit::ModFile> files =
        mod_kit::pack_mips_mod(mod_kit::read_mips_elf(mod_objects / "frame_counter.o"), description);
    const json step_option = {{"id", "step"},   {"name", "Step"}, {"type", "Number"},
                              {"min", 1},       {"max", 100},     {"step", 1},
                              {"precision", 0}, {"default", configured_step}};
    files.push_back({"mod.json", mod_kit::mod_json("frame_counter", mod_game_id,
                                                   {{"config_schema", {{"options", {step_option}}}}})});
    mod_kit::write_zip(mods / "frame_counter.vmod", files);
}

// "overlay_seven.offline.vmod": its function replaces the overlay function
// the demo loads by DMA; its native library lies beside it unless left out.
// The function is exported: only exports keep their names in the symbol
// file, and the library gives the function under its name.
constexpr uint32_t offline_mod_value = 7;

fs::path offline_library(const fs::path& mods) { return mods / "overlay_seven.offline.so"; }

void write_offline_mod(const fs::path& mods, bool with_library) {
    mod_kit::ModCodeDescription description;
    description.exports = {"add_seven"};
    description.replacements = {{"add_seven", {DEMO_OVERLAY_ROM, DEMO_OVERLAY_VRAM}}};
    std::vector<mod_kit::ModFile> files =
        mod_kit::pack_mips_mod(mod_kit::read_mips_elf(mod_objects / "overlay_seven.o"), description);
    files.push_back({"mod.json", mod_kit::mod_json("overlay_seven", mod_game_id)});
    mod_kit::write_zip(mods / "overlay_seven.offline.vmod", files);
    if (with_library) {
        fs::copy_file(mod_objects / "overlay_seven.offline.so", offline_library(mods));
    }
}

class ModdedDemo : public SessionDemo {
protected:
    void SetUp() override {
        SessionDemo::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!fs::is_regular_file(mod_objects / "frame_counter.o") || !fs::is_regular_file(mod_objects / "overlay_seven.o") ||
            !fs::is_regular_file(demo_program)) {
            GTEST_SKIP() << "needs the test code mods built with mips-linux-gnu-gcc and the demo program";
        }
        copy_demo_module(module_folder, storage);
        write_frame_counter_mod(storage / "mods");
    }
};

// A pixel of the background in the rendered frame, away from everything
// else the demo draws: its shade follows the frame number the builder got.
uint32_t background_word(const vorn::gfx::DrawList& list, const RenderedFrame& frame) {
    constexpr uint32_t x = 300, y = 100;
    const vorn::gfx::ColorTarget& target = list.rects.front().target;  // the fill comes first
    const uint32_t at = target.address + (y * target.width + x) * 2;
    uint32_t word = 0;
    std::memcpy(&word, frame.output.rdram.data() + at, sizeof word);
    return word;
}

// Starts the demo with the session's mod game id set and records the call
// count and the graphics tasks done, both from one memory image, after the
// first second and again 30 frames later, and how many different
// backgrounds the rendered frames showed from the first second on.
Observations run_modded_demo(const fs::path& storage) {
    return run_in_child([&](Observations& seen) {
        const size_t threads_before = thread_count();
        Session& session = Session::instance();
        session.mod_game_id = mod_game_id;
        std::set<uint32_t> backgrounds;
        size_t frames_looked_at = 0;
        bool looking = false;
        watch.on_frame = [&](const vorn::gfx::DrawList& list, const RenderedFrame& frame) {
            if (looking && !list.rects.empty()) {
                backgrounds.insert(background_word(list, frame));
                ++frames_looked_at;
            }
        };
        session.start_from_file(demo_rom_path, storage);
        for (const std::string at : {"early", "late"}) {
            const uint32_t frames = at == "early" ? frames_past_one_second : state_word(DEMO_STATE_WORD_FRAMES) + 30;
            if (!wait_for_frames(frames)) {
                throw std::runtime_error("the demo did not run: " + session.failure_message());
            }
            watch.poll();
            seen["calls_" + at] = watch.word_at(call_count_address);
            seen["tasks_" + at] = watch.word_at(tasks_address);
            looking = true;
        }
        seen["backgrounds"] = static_cast<double>(backgrounds.size());
        seen["frames_looked_at"] = static_cast<double>(frames_looked_at);
        watch.on_frame = nullptr;
        observe_and_stop(seen, threads_before);
    });
}

TEST_F(ModdedDemo, AHookOnTheFrameBuilderCountsEveryFrameAndHoldsWhatItDrawsStill) {
    const Observations seen = run_modded_demo(storage);
    ASSERT_FALSE(seen.empty());
    expect_demo_ran(seen);
    for (const std::string at : {"early", "late"}) {
        const double calls = seen.at("calls_" + at);
        const double tasks = seen.at("tasks_" + at);
        EXPECT_EQ(std::fmod(calls, configured_step), 0) << at << ": " << calls << " is not a count of steps";
        // The image is taken when a frame's task starts: its list was built
        // (the hook ran), the task is not yet done.
        EXPECT_EQ(calls / configured_step, tasks + 1) << at;
    }
    EXPECT_GT(seen.at("calls_late"), seen.at("calls_early"));
    // Every frame drawn from the first second on has the same background.
    EXPECT_GE(seen.at("frames_looked_at"), 3);
    EXPECT_EQ(seen.at("backgrounds"), 1);
}

TEST_F(ModdedDemo, ModsTurnedOffInTheModListLeaveTheDemoUnchanged) {
    write_offline_mod(storage / "mods", true);
    mod_kit::write_text(storage / "mods.json",
                        json{{"enabled_mods", json::array()}, {"mod_order", {"frame_counter", "overlay_seven"}}}.dump());
    const Observations seen = run_modded_demo(storage);
    ASSERT_FALSE(seen.empty());
    expect_demo_ran(seen);
    EXPECT_EQ(seen.at("calls_early"), 0);
    EXPECT_EQ(seen.at("calls_late"), 0);
    EXPECT_GT(seen.at("tasks_late"), seen.at("tasks_early"));
    EXPECT_GT(seen.at("backgrounds"), 1) << "the background's shade follows the frames";
}

TEST_F(ModdedDemo, AnOfflineModsLibraryReplacesTheOverlayFunction) {
    write_offline_mod(storage / "mods", true);
    const Observations seen = run_modded_demo(storage);
    ASSERT_FALSE(seen.empty());
    // The demo registers no events of its own, so the library's first event
    // number is 0.
    expect_demo_ran(seen, offline_mod_value);
    EXPECT_GT(seen.at("calls_early"), 0) << "the code mod loaded beside it";
}

TEST_F(ModdedDemo, WithoutItsLibraryAnOfflineModStopsTheStartAndNoGameRuns) {
    write_offline_mod(storage / "mods", false);
    const std::string library = offline_library(storage / "mods").string();
    const Observations seen = run_in_child([&](Observations& out) {
        const size_t threads_before = thread_count();
        Session& session = Session::instance();
        session.mod_game_id = mod_game_id;
        session.start_from_file(demo_rom_path, storage);
        wait_until([&] { return !session.failure_message().empty(); }, std::chrono::seconds(20));
        const std::string message = session.failure_message();
        std::fprintf(stderr, "failure: %s\n", message.c_str());
        out["says_mods_failed"] = message.starts_with("Error loading mods:") ? 1 : 0;
        out["names_mod"] = message.find("Mod overlay_seven: ") != std::string::npos ? 1 : 0;
        out["names_library"] = message.find(library) != std::string::npos ? 1 : 0;
        out["names_other_mod"] = message.find("frame_counter") != std::string::npos ? 1 : 0;
        observe_and_stop(out, threads_before);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("says_mods_failed"), 1);
    EXPECT_EQ(seen.at("names_mod"), 1);
    EXPECT_EQ(seen.at("names_library"), 1) << library;
    EXPECT_EQ(seen.at("names_other_mod"), 0) << "only the failing mod is reported";
    // The failure comes before the game's entry: no frame, no state record.
    EXPECT_EQ(seen.at("session_tasks"), 0);
    EXPECT_EQ(seen.at("frames_seen"), 0);
    EXPECT_EQ(seen.at("state0"), 0);
    EXPECT_EQ(seen.at("threads_left"), 0);
}

}  // namespace
}  // namespace vorn::desktop::test
