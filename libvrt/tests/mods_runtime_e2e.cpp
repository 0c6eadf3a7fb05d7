// The runtime started whole on a storage folder with mods, for a game that
// names a mod game id: the scan prints its failures, "mods.json" is applied,
// and once the game is started the file is rewritten with the new game mode
// after the quiet period.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "testing/guest_program/guest_program.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"
#include "testing/runtime_host/runtime_host.h"

namespace {

namespace fs = std::filesystem;
namespace program = vorn::testing::guest_program;
namespace runtime_host = vorn::testing::runtime_host;
using namespace vorn::testing::mod_kit;
using namespace std::chrono_literals;
using nlohmann::json;

// Polls every 10 ms and returns false once the limit has passed. The condition is tested before
// the clock, so one that already holds succeeds without a sleep. The steady clock keeps changes of
// the system time from shortening or stretching the wait.
bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The alarm ends the whole process after two minutes if the runtime hangs in a call that has no
// limit of its own, and it is cancelled at the end.
TEST(ModsRuntimeTest, ScanAppliesAndRewritesTheModList) {
    ::alarm(120);
    ScratchFolder scratch;
    const fs::path storage = scratch.path();
    const fs::path mods = storage / "mods";
    // Off by default, so seeing it enabled later proves that "mods.json" was applied.
    write_mod_folder(mods / "good", {{"mod.json", mod_json("good", "dune-mods", {{"enabled_by_default", false}})}});
    // The next three entries each fail differently: a file that is no archive, a proper archive
    // whose manifest names another game, and a file whose extension is no mod container.
    write_text(mods / "broken.vmod", "not an archive");
    write_zip(mods / "foreign.vmod", {{"mod.json", mod_json("foreign", "other")}});
    write_text(mods / "notes.txt", "");
    // Kept as a string so that the backup can be compared with it byte for byte.
    const std::string old_list = R"({"enabled_mods": ["good"], "latest_game_mode": "old", "mod_order": ["good"]})";
    write_text(storage / "mods.json", old_list);

    program::install(storage, "dune-mods");
    ::testing::internal::CaptureStdout();
    // Output capture is already on at this point, because the scan prints from the runtime's own
    // thread soon after it starts.
    runtime_host::RuntimeThread runtime(runtime_host::make_configuration());
    ASSERT_TRUE(wait_until([] { return vrt::is_mod_enabled("good"); })) << "mods.json was not applied";
    EXPECT_EQ(vrt::get_latest_game_mode(), "old");

    vrt::start_game(program::game_id, "new mode");
    ASSERT_TRUE(program::wait_for_step("main")) << "the game did not start after its mods were loaded";
    // Reads while the runtime may be writing, so an unreadable document counts as not yet and the
    // wait goes on.
    const auto list_says_new_mode = [&] {
        const json document = json::parse(read_text(storage / "mods.json"), nullptr, false);
        return !document.is_discarded() && document.value("latest_game_mode", "") == "new mode";
    };
    ASSERT_TRUE(wait_until(list_says_new_mode)) << read_text(storage / "mods.json");
    // Joined before the output and files are examined, so that nothing is still printing or
    // writing.
    runtime.quit_and_join();
    const std::string out = ::testing::internal::GetCapturedStdout();

    const json document = json::parse(read_text(storage / "mods.json"));
    EXPECT_EQ(document.at("enabled_mods"), json::array({"good"}));
    EXPECT_EQ(document.at("mod_order"), json::array({"good"}));
    // A write moves the previous file to the backup, so finding the original text there also shows
    // that the list was rewritten just once.
    EXPECT_EQ(read_text(storage / "mods.json.bak"), old_list);
    // The test does not make this folder, so the runtime must have.
    EXPECT_TRUE(fs::is_directory(storage / "mod_config"));
    // The parentheses hold the error's detail: empty for the broken archive, the manifest's game
    // id for the foreign mod.
    const std::string expected_lines[] = {
             "Opening mod good\n",
             "Opening mod broken\n",
             "Skipping non-mod notes.txt\n",
             "Error opening mod " + (mods / "broken.vmod").string() + ": Mod is an invalid zip file ()\n",
             "Error opening mod " + (mods / "foreign.vmod").string() + ": Mod is for a different game (other)\n",
    };
    // Each line is searched for separately, since the order in which the folder is scanned is not
    // fixed.
    for (const std::string& line : expected_lines) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    }
    ::alarm(0);
}

}  // namespace
