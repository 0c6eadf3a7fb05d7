// vorn-app as a user runs it: the program in build/bin under a virtual X
// server, on the demo cartridge, driven through its window.
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "testing/app_e2e/app_run.h"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::app_e2e::AppRun;
using Image = vorn::testing::golden::Image;

const fs::path program_dir = VORN_PROGRAM_DIR;
const fs::path demo_rom = VORN_DEMO_ROM;
const fs::path module_cache = fs::path(VORN_BINARY_DIR) / "desktop" / "app-e2e-module";

// The demo's game module, built once per build tree with vorn_setup.
fs::path demo_module() {
    // Also creates the parent folder, where the lock file beside the cache is opened next.
    fs::create_directories(module_cache);
    const std::string lock_path = module_cache.string() + ".lock";
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
    // Test processes running at the same time queue here, so only one of them builds the module.
    EXPECT_TRUE(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
    // Checked under the lock: a process that had to wait finds the receipt of the finished build
    // and skips its own.
    if (!fs::exists(module_cache / "game" / "receipt.json")) {
        const std::string command = (program_dir / "vorn_setup").string() + " --rom " + demo_rom.string() +
                                    " --data " + module_cache.string() + " --jobs 3 > " +
                                    (module_cache / "setup.log").string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "see " << module_cache / "setup.log";
    }
    ::close(lock);
    // Closing the descriptor above released the lock.
    return module_cache / "game";
}

// A scratch folder per scenario, kept when the scenario fails.
class AppScenario : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/vorn-app-e2e-XXXXXX";
        folder = mkdtemp(pattern);
        storage = folder / "storage";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(folder);
        else std::fprintf(stderr, "scenario files kept in %s\n", folder.c_str());
    }
    void install_module() {
        fs::create_directories(storage);
        // Each scenario runs on its own copy, so nothing the app writes there reaches the shared
        // cache.
        fs::copy(demo_module(), storage / "game", fs::copy_options::recursive);
    }
    // Runs of one scenario have separate folders by run name but share the storage folder. A
    // missing window only records a failure; the run is still returned.
    std::unique_ptr<AppRun> start(std::vector<std::string> arguments, const std::string& run_name = "run") {
        auto run = std::make_unique<AppRun>(program_dir / "vorn-app", folder / run_name, storage,
                                            std::move(arguments));
        EXPECT_TRUE(run->wait_for_window(20s)) << run->log();
        return run;
    }
    std::unique_ptr<AppRun> start_demo() {
        install_module();
        return start({"--config=vorn.rom=" + demo_rom.string()});
    }

    fs::path folder;
    fs::path storage;
};

// The demo clears to a dark blue (red 0x10, blue 0x60) and draws a 16 x 16
// orange sprite (full red, blue 40).
bool background(const uint8_t* p) { return p[0] < 0x30 && p[2] >= 0x50 && p[2] <= 0x70; }
// The sprite's blue of 40 lies below the limit 0x40 (64), and the green test keeps pure red from
// counting.
bool sprite(const uint8_t* p) { return p[0] > 0xE0 && p[2] < 0x40 && p[1] > 0x40; }

// Fraction of pixels that pass the test, 0 for an empty image. At 960 x 720 there are 691200
// pixels, so a share above 0.8 takes more than 552960 hits.
double share_of(const Image& image, bool (*test)(const uint8_t*)) {
    size_t hits = 0;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) hits += test(&image.rgba[i]);
    return image.rgba.empty() ? 0.0 : static_cast<double>(hits) / (image.rgba.size() / 4);
}

// Mean column of the sprite-coloured pixels, or nothing when there are none. A sprite covering
// columns 100 to 115 gives 107.5.
std::optional<double> sprite_centre_x(const Image& image) {
    double sum = 0;
    size_t count = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (sprite(&image.rgba[(static_cast<size_t>(y) * image.width + x) * 4])) {
                sum += x;
                ++count;
            }
        }
    }
    return count == 0 ? std::nullopt : std::optional<double>(sum / count);
}

// Screenshots until the demo's picture fills the window (the launcher gone).
std::optional<Image> wait_for_demo_picture(AppRun& run, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked only before a shot, so the wait can overrun by one screenshot and
    // one pause.
    while (std::chrono::steady_clock::now() < end) {
        auto shot = run.screenshot("demo");
        // Both tests are needed: the background alone could pass before the sprite is drawn.
        if (shot && share_of(*shot, background) > 0.8 && sprite_centre_x(*shot)) return shot;
        std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
}

// The ten seconds start once the window is up, since start_demo waits for that first, for up to 20
// seconds of its own.
TEST_F(AppScenario, DemoStartsAndTheLauncherGoesWithinTenSeconds) {
    auto run = start_demo();
    const auto shot = wait_for_demo_picture(*run, 10s);
    ASSERT_TRUE(shot) << run->log();
    EXPECT_EQ(shot->width, 960u);
    EXPECT_EQ(shot->height, 720u);
}

TEST_F(AppScenario, HoldingRightMovesTheSpriteRight) {
    auto run = start_demo();
    const auto before = wait_for_demo_picture(*run, 10s);
    ASSERT_TRUE(before) << run->log();
    ASSERT_TRUE(run->key("keydown", "Right"));
    // The key stays down for a second so that the game sees it over many frames; the pause after
    // the release lets the last movement reach the window.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(run->key("keyup", "Right"));
    std::this_thread::sleep_for(200ms);
    const auto after = run->screenshot("after");
    ASSERT_TRUE(after);
    const auto from = sprite_centre_x(*before);
    const auto to = sprite_centre_x(*after);
    ASSERT_TRUE(from && to);
    // A margin of 6 window pixels keeps small differences between shots from passing as movement:
    // from 400, the centre must get beyond 406.
    EXPECT_GT(*to, *from + 6) << "sprite centre " << *from << " -> " << *to;
}

TEST_F(AppScenario, ClosingTheWindowOrTerminatingEndsCleanlyWithinFiveSeconds) {
    const struct {
        const char* name;
        std::function<void(AppRun&)> end;
    } ways[] = {
        {"window close", [](AppRun& run) { EXPECT_TRUE(run.close_window()); }},
        {"SIGTERM", [](AppRun& run) { run.signal_app(SIGTERM); }},
    };
    // Installed once, outside the loop: both runs share the storage folder, and copying onto
    // existing files would throw.
    install_module();
    for (const auto& way : ways) {
        auto run = start({"--config=vorn.rom=" + demo_rom.string()}, way.name);
        ASSERT_TRUE(wait_for_demo_picture(*run, 10s)) << run->log();
        way.end(*run);
        // Exit code 0 is required after SIGTERM too, so the app has to handle the signal and not
        // simply die of it.
        EXPECT_EQ(run->wait_for_exit(5s), 0) << way.name << "\n" << run->log();
        // The app's own exit is not enough: its process group must be empty within a further three
        // seconds.
        EXPECT_TRUE(run->wait_for_empty_group(3s)) << way.name;
    }
}

}  // namespace
}  // namespace vorn::app
