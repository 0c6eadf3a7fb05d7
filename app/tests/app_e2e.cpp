// vorn-app as a user runs it: the program in build/bin under a virtual X
// server, on the demo cartridge, driven through its window.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/app_e2e/app_run.h"
#include "testing/build_paths.h"
#include "testing/kit/process_gone.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::app_e2e::AppRun;
using Image = vorn::testing::golden::Image;

// How long a scenario waits for what the program shows, logs or does before
// it gives up: only a stuck program takes that long, however busy the machine
// (a boot that flushes the save to a loaded disk can take seconds).
constexpr std::chrono::seconds patience = 120s;

const fs::path program_dir = vorn::build_paths::program_dir();
const fs::path demo_rom = vorn::build_paths::demo_rom();
const fs::path module_cache = fs::path(vorn::build_paths::binary_dir()) / "desktop" / "app-e2e-module";

// Polls `done` until it holds; false when `limit` passes first.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The demo's game module, built with vorn_setup into one folder per build
// tree. vorn_setup finds a module that is current for the demo ROM and builds
// only when the ROM or the build's inputs changed since.
fs::path demo_module() {
    fs::create_directories(module_cache);
    const std::string lock_path = module_cache.string() + ".lock";
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
    EXPECT_TRUE(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
    const std::string command = (program_dir / "vorn_setup").string() + " --rom " + demo_rom.string() +
                                " --data " + module_cache.string() + " --jobs 3 > " +
                                (module_cache / "setup.log").string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "see " << module_cache / "setup.log";
    ::close(lock);
    return module_cache / "game";
}

// A scratch folder per scenario, kept when the scenario fails.
class AppScenario : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn-app-e2e-XXXXXX";
        folder = mkdtemp(pattern);
        storage = folder / "storage";
    }
    void TearDown() override {
        if (!HasFailure() && !getenv("VORN_KEEP_E2E")) fs::remove_all(folder);
        else std::fprintf(stderr, "scenario files kept in %s\n", folder.c_str());
    }
    void install_module() {
        fs::create_directories(storage);
        fs::copy(demo_module(), storage / "game", fs::copy_options::recursive);
    }
    std::unique_ptr<AppRun> start(std::vector<std::string> arguments, const std::string& run_name = "run",
                                  const std::string& path_prefix = "") {
        auto run = std::make_unique<AppRun>(program_dir / "vorn-app", folder / run_name, storage,
                                            std::move(arguments), path_prefix);
        EXPECT_TRUE(run->wait_for_window(patience)) << run->log();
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
bool sprite(const uint8_t* p) { return p[0] > 0xE0 && p[2] < 0x40 && p[1] > 0x40; }

double share_of(const Image& image, bool (*test)(const uint8_t*)) {
    size_t hits = 0;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) hits += test(&image.rgba[i]);
    return image.rgba.empty() ? 0.0 : static_cast<double>(hits) / (image.rgba.size() / 4);
}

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
    while (std::chrono::steady_clock::now() < end) {
        auto shot = run.screenshot("demo");
        if (shot && share_of(*shot, background) > 0.8 && sprite_centre_x(*shot)) return shot;
        std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
}

TEST_F(AppScenario, DemoStartsAndTheLauncherGoes) {
    auto run = start_demo();
    const auto shot = wait_for_demo_picture(*run, patience);
    ASSERT_TRUE(shot) << run->log();
    EXPECT_EQ(shot->width, 960u);
    EXPECT_EQ(shot->height, 720u);
}

::testing::AssertionResult sprite_moved_right(const Image& before, const Image& after) {
    const auto from = sprite_centre_x(before);
    const auto to = sprite_centre_x(after);
    if (!from || !to) return ::testing::AssertionFailure() << "no sprite";
    if (*to > *from + 6) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sprite centre " << *from << " -> " << *to;
}

// Holds Right until the window shows the sprite right of where it is in
// `before`, however many frames that takes; that picture, or none.
std::optional<Image> hold_right_until_moved(AppRun& run, const Image& before) {
    if (!run.key("keydown", "Right")) return std::nullopt;
    std::optional<Image> moved;
    poll_until(
        [&] {
            auto shot = run.screenshot("holding Right");
            if (shot && sprite_moved_right(before, *shot)) moved = std::move(shot);
            return moved.has_value();
        },
        patience);
    if (!run.key("keyup", "Right")) return std::nullopt;
    return moved;
}

TEST_F(AppScenario, HoldingRightMovesTheSpriteRight) {
    auto run = start_demo();
    const auto before = wait_for_demo_picture(*run, patience);
    ASSERT_TRUE(before) << run->log();
    EXPECT_TRUE(hold_right_until_moved(*run, *before)) << run->log();
}

TEST_F(AppScenario, ClosingTheWindowOrTerminatingEndsCleanly) {
    const struct {
        const char* name;
        std::function<void(AppRun&)> end;
    } ways[] = {
        {"window close", [](AppRun& run) { EXPECT_TRUE(run.close_window()); }},
        {"SIGTERM", [](AppRun& run) { run.signal_app(SIGTERM); }},
    };
    install_module();
    for (const auto& way : ways) {
        auto run = start({"--config=vorn.rom=" + demo_rom.string()}, way.name);
        ASSERT_TRUE(wait_for_demo_picture(*run, patience)) << run->log();
        way.end(*run);
        EXPECT_EQ(run->wait_for_exit(patience), 0) << way.name << "\n" << run->log();
        EXPECT_TRUE(run->wait_for_empty_group(patience)) << way.name;
    }
}

// Started where there is no display and no video driver was named, the
// program says so, naming a display that is set but cannot be opened, and
// ends at once with exit code 1 instead of running unseen.
TEST_F(AppScenario, WithoutADisplayTheProgramSaysWhyAndEndsWithExitCodeOne) {
    const std::string unopened = vorn::testing::display_without_server();
    const struct {
        std::string display;  // DISPLAY; empty: unset
        std::string says;
    } cases[] = {{"", "No display: SDL found none"},
                 {unopened, "No display: the X11 display \"" + unopened + "\" (DISPLAY) could not be opened"}};
    for (const auto& item : cases) {
        const fs::path log = folder / "no-display.log";
        const std::string display = item.display.empty() ? "-u DISPLAY" : "DISPLAY=" + item.display;
        const std::string command = "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + display + " timeout 20 " +
                                    (program_dir / "vorn-app").string() + " --config=vorn.storage=" +
                                    storage.string() + " > " + log.string() + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 1) << text;
        EXPECT_NE(text.find(item.says), std::string::npos) << text;
        EXPECT_NE(text.find("Run vorn-app in a desktop session, or under xvfb-run."), std::string::npos) << text;
    }
}

// The boot counter the demo keeps in its FlashRAM save (page 0: "SAVE", count).
std::optional<uint32_t> boot_count(const fs::path& save) {
    std::ifstream in(save, std::ios::binary);
    unsigned char bytes[8] = {};
    if (!in.read(reinterpret_cast<char*>(bytes), 8) || std::string(bytes, bytes + 4) != "SAVE") return std::nullopt;
    return uint32_t{bytes[4]} << 24 | uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 8 | bytes[7];
}

TEST_F(AppScenario, TimedRunsEndCleanlyAndTheSaveCountsEachBoot) {
    install_module();
    for (const uint32_t boot : {1u, 2u}) {
        const std::string name = "boot" + std::to_string(boot);
        auto run = start({"--config=vorn.rom=" + demo_rom.string(), "--config=vorn.seconds=3"}, name);
        EXPECT_EQ(run->wait_for_exit(patience), 0) << run->log();
        EXPECT_EQ(boot_count(storage / "vorn.fla"), boot);
    }
}

// The X server ends while the demo plays, or another client destroys the
// window: the program ends as when its window is closed (the game stopped in
// order, the save kept, nothing left running) with a line that names the
// cause and exit code 1, not with a crash.
TEST_F(AppScenario, ALostDisplayOrWindowEndsThePlayingProgramInOrderWithExitCodeOne) {
    const struct {
        const char* label;
        std::function<bool(AppRun&)> take_away;
        std::function<std::string(AppRun&)> line;
    } cases[] = {
        {"display",
         [](AppRun& run) {
             run.display().stop();
             return true;
         },
         [](AppRun& run) {
             return "ERROR:VORN: Display lost: the X display \"" + run.display().name() +
                    "\" went away (its server ended or the desktop session closed)";
         }},
        {"window", [](AppRun& run) { return run.destroy_window(); },
         [](AppRun&) { return std::string("ERROR:VORN: Window lost: another program destroyed the window of vorn-app"); }},
    };
    install_module();
    uint32_t boots = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++boots;
        // The debug log has the periodic statistics, which count the frames shown.
        auto run = start({"--config=vorn.rom=" + demo_rom.string(), "--config=vorn.log_level=debug"}, c.label);
        const std::regex frames_shown("\"presented\":[1-9]");
        // The guest has saved this boot and frames reach the window.
        ASSERT_TRUE(poll_until([&] { return std::regex_search(run->log(), frames_shown); }, patience)) << run->log();
        ASSERT_EQ(boot_count(storage / "vorn.fla"), boots) << run->log();

        ASSERT_TRUE(c.take_away(*run));
        const std::optional<int> exit_code = run->wait_for_exit(patience);
        ASSERT_TRUE(exit_code) << run->log();
        EXPECT_EQ(*exit_code, 1) << "(128 + a signal's number when it crashed)\n" << run->log();
        EXPECT_NE(run->log().find(c.line(*run)), std::string::npos) << run->log();
        EXPECT_EQ(run->log().find("X Error"), std::string::npos) << "Xlib's own handler ends the process\n"
                                                                   << run->log();
        EXPECT_TRUE(run->wait_for_empty_group(patience));
        EXPECT_EQ(fs::file_size(storage / "vorn.fla"), 131072u);
        EXPECT_EQ(boot_count(storage / "vorn.fla"), boots);
        EXPECT_FALSE(fs::exists(storage / "vorn.fla.pending"));
    }
}

// White text on the touch HUD's notice line, at the top of the window (the
// demo's picture holds no white there).
size_t notice_line_pixels(const Image& image) {
    size_t white = 0;
    for (uint32_t y = 4; y < 34; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            white += p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
        }
    }
    return white;
}

// Holds START until the demo has acted on it (it saves when it sees START
// go down): `saved` tells, from the log or the save file. However late the
// program's loop runs, the press and its release never fall into one frame.
bool press_start_until(AppRun& run, const std::function<bool()>& saved) {
    if (!run.key("keydown", "Return")) return false;
    const bool seen = poll_until(saved, patience);
    return run.key("keyup", "Return") && seen;
}

// While saves fail the save folder is read-only, and the save file's
// pending name is taken by a folder for a user whom permissions do not bind.
void refuse_saves(const fs::path& storage, bool refuse) {
    const fs::path pending = storage / "vorn.fla.pending";
    if (refuse) {
        fs::create_directory(pending);
        fs::permissions(storage, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    } else {
        fs::permissions(storage, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(pending);
    }
}

// START makes the demo save its counter during play. A save that fails is
// shown on the touch HUD's notice line (with the on-screen controller
// hidden) and stays on the log, the game runs on, and the next save once the
// folder takes files again lands.
TEST_F(AppScenario, ASaveThatFailsDuringPlayIsShownAndTheNextSaveLands) {
    auto run = start_demo();
    const auto playing = wait_for_demo_picture(*run, patience);
    ASSERT_TRUE(playing) << run->log();
    ASSERT_EQ(boot_count(storage / "vorn.fla"), 1u);
    EXPECT_EQ(notice_line_pixels(*playing), 0u);

    refuse_saves(storage, true);
    const std::string failed = "Could not save the game to " + (storage / "vorn.fla").string();
    EXPECT_TRUE(press_start_until(*run, [&] { return run->log().find(failed) != std::string::npos; }))
        << run->log();
    // The notice line shows for five seconds from the next frame on.
    EXPECT_TRUE(poll_until(
        [&] {
            const auto noticed = run->screenshot("notice");
            return noticed && notice_line_pixels(*noticed) > 100;
        },
        patience));
    EXPECT_EQ(boot_count(storage / "vorn.fla"), 1u);

    EXPECT_TRUE(hold_right_until_moved(*run, *playing)) << "the game runs on\n" << run->log();

    refuse_saves(storage, false);
    EXPECT_TRUE(press_start_until(*run, [&] { return boot_count(storage / "vorn.fla") == 3u; }))
        << "the failed save's count and this one\n"
        << run->log();
    EXPECT_FALSE(run->wait_for_exit(1s)) << run->log();
}

// Two programs on one storage folder: the first holds it while it runs. The
// second, started on it, says so (its launcher shows what its log says) and
// does not play; the first plays on, and the save holds its boot and its
// press, untouched by the second, also after both have ended.
TEST_F(AppScenario, ASecondProgramOnTheSameStorageFolderSaysSoAndDoesNotPlay) {
    auto first = start_demo();
    ASSERT_TRUE(wait_for_demo_picture(*first, patience)) << first->log();
    ASSERT_EQ(boot_count(storage / "vorn.fla"), 1u);

    auto second = start({"--config=vorn.rom=" + demo_rom.string()}, "second");
    const std::string refusal =
        "Another vorn-app is using the storage folder " + storage.string() + "; close it and try again.";
    EXPECT_TRUE(second->wait_for_log("VORN load failed: " + refusal, patience)) << second->log();
    EXPECT_NE(second->log().find("ERROR:VORN: " + refusal), std::string::npos) << second->log();

    EXPECT_TRUE(press_start_until(*first, [&] { return boot_count(storage / "vorn.fla") == 2u; }))
        << first->log();
    EXPECT_TRUE(first->close_window());
    EXPECT_EQ(first->wait_for_exit(patience), 0) << first->log();
    EXPECT_TRUE(second->close_window());
    EXPECT_EQ(second->wait_for_exit(patience), 0) << second->log();
    EXPECT_EQ(boot_count(storage / "vorn.fla"), 2u);
}

// Files another program or a crash left in the program's way: a named pipe
// as the touch layout, as a mod's manifest or as the ROM, and a folder in
// place of "mods.json". Nothing waits on them: the game starts, or the
// launcher says why it cannot, and the timed run ends cleanly.
TEST_F(AppScenario, FilesInTheWayAreNeverWaitedOn) {
    const fs::path pipe_rom = folder / "pipe.z64";
    const struct {
        const char* name;
        fs::path in_the_way;
        bool pipe;  // a named pipe there, else a folder
        fs::path rom;
    } cases[] = {
        {"touch layout", storage / "touch-layout-v2.json", true, demo_rom},
        {"mod manifest", storage / "mods" / "stuck" / "mod.json", true, demo_rom},
        {"mods.json", storage / "mods.json", false, demo_rom},
        {"ROM", pipe_rom, true, pipe_rom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        install_module();
        fs::create_directories(c.in_the_way.parent_path());
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(c.in_the_way.c_str(), 0644), 0);
        } else {
            fs::create_directories(c.in_the_way / "inside");
        }
        auto run = start({"--config=vorn.rom=" + c.rom.string(), "--config=vorn.seconds=4"}, c.name);
        EXPECT_EQ(run->wait_for_exit(patience), 0) << run->log();
        if (c.rom == demo_rom) {
            EXPECT_EQ(boot_count(storage / "vorn.fla"), 1u) << "the game ran\n" << run->log();
        } else {
            EXPECT_NE(run->log().find("VORN load failed: Expected a 32 MiB ROM dump: " + c.rom.string() +
                                      " is a named pipe"),
                      std::string::npos)
                << run->log();
        }
        fs::remove_all(c.in_the_way);
    }
}

// A mod folder whose manifest holds a 200 MiB description: the manifest is
// refused by its size before any of it is read, the scan says why, the game
// starts, and the program's peak memory stays near that of a run without
// the mod (reading and parsing the manifest took some 700 MiB more).
TEST_F(AppScenario, AHugeModManifestIsRefusedUnreadAndTheGameStarts) {
    install_module();
    struct Played {
        std::optional<uint64_t> peak;
        std::string log;
    };
    const auto play = [&](const std::string& name) {
        auto run = start({"--config=vorn.rom=" + demo_rom.string()}, name);
        Played played;
        if (wait_for_demo_picture(*run, patience)) played.peak = run->peak_memory();
        EXPECT_TRUE(run->close_window());
        EXPECT_EQ(run->wait_for_exit(patience), 0) << name << "\n" << run->log();
        played.log = run->log();
        return played;
    };
    const Played without = play("without the mod");
    ASSERT_TRUE(without.peak) << without.log;

    const fs::path manifest = storage / "mods" / "huge" / "mod.json";
    fs::create_directories(manifest.parent_path());
    {
        std::ofstream out(manifest, std::ios::binary);
        out << R"({"game_id": "vorn-ntsc-u", "id": "huge", "display_name": "Huge", "version": "1.0.0", )"
            << R"("authors": ["A. Uthor"], "minimum_vrt_version": "0.0.0", "description": ")";
        const std::string mebibyte(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) out << mebibyte;
        out << "\"}";
    }
    const Played with = play("with the mod");
    ASSERT_TRUE(with.peak) << with.log;
    EXPECT_NE(with.log.find("Error opening mod " + manifest.parent_path().string() +
                            ": Mod is missing a mod.json (mod.json is larger than 1 MiB)"),
              std::string::npos)
        << with.log;
    constexpr uint64_t margin = uint64_t{64} << 20;
    EXPECT_LT(*with.peak, *without.peak + margin)
        << "peak " << (*with.peak >> 20) << " MiB with the mod, " << (*without.peak >> 20) << " MiB without";
}

std::string text_of(const fs::path& path) {
    if (!fs::is_regular_file(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder in place of "mods.json" beside a good backup: the game starts
// from the backup, the run's writes of the list fail without touching the
// backup, and the next start, with the folder gone, still has the list (the
// game mode it holds, which that start writes back to "mods.json").
TEST_F(AppScenario, AModListInAFoldersPlaceLeavesItsBackupForTheNextStart) {
    install_module();
    const std::string list = R"({"enabled_mods": [], "latest_game_mode": "from-the-backup", "mod_order": []})";
    fs::create_directories(storage / "mods.json" / "inside");
    std::ofstream(storage / "mods.json.bak", std::ios::binary) << list;
    {
        auto run = start({"--config=vorn.rom=" + demo_rom.string(), "--config=vorn.seconds=4"}, "folder");
        EXPECT_EQ(run->wait_for_exit(patience), 0) << run->log();
        EXPECT_EQ(boot_count(storage / "vorn.fla"), 1u) << "the game ran\n" << run->log();
    }
    EXPECT_EQ(text_of(storage / "mods.json.bak"), list) << "the run's writes lost the backup";

    fs::remove_all(storage / "mods.json");
    auto run = start({"--config=vorn.rom=" + demo_rom.string()}, "next start");
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (text_of(storage / "mods.json").empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(text_of(storage / "mods.json").find(R"("latest_game_mode": "from-the-backup")"), std::string::npos)
        << "the next start did not have the list: " << text_of(storage / "mods.json") << "\n" << run->log();
}

// The largest count of audible frames the device played that the debug
// statistics of the log report (every five seconds of the run); 0 before any.
uint64_t audible_frames_reported(const std::string& log) {
    static const std::regex counted("\"audio_nonzero_frames\": ?([0-9]+)");
    uint64_t largest = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), counted), end; it != end; ++it) {
        largest = std::max<uint64_t>(largest, std::stoull((*it)[1].str()));
    }
    return largest;
}

// The demo plays its tone from its first frames on. The run lasts until the
// statistics report half a second of it played, however long a busy machine
// takes to get there; every frame the device played is in its file.
TEST_F(AppScenario, TheDemoToneReachesTheAudioDeviceAndTheStatistics) {
    install_module();
    auto run = start({"--config=vorn.rom=" + demo_rom.string(), "--config=vorn.log_level=debug"});
    constexpr uint64_t half_a_second = 48000 / 2;
    ASSERT_TRUE(poll_until([&] { return audible_frames_reported(run->log()) >= half_a_second; }, patience))
        << run->log();
    EXPECT_TRUE(run->close_window());
    ASSERT_EQ(run->wait_for_exit(patience), 0) << run->log();
    std::ifstream in(run->audio_file(), std::ios::binary);
    std::vector<float> frame(2);
    uint64_t audible = 0;
    while (in.read(reinterpret_cast<char*>(frame.data()), sizeof(float) * 2)) {
        audible += frame[0] != 0.0f || frame[1] != 0.0f;
    }
    EXPECT_GE(audible, audible_frames_reported(run->log())) << "audible frames in the device's file";
}

TEST_F(AppScenario, ABadRomShowsWhyAndKeepsTheLauncher) {
    install_module();
    const fs::path bad = folder / "bad.z64";
    fs::copy_file(demo_rom, bad);
    {
        std::fstream rom(bad, std::ios::binary | std::ios::in | std::ios::out);
        rom.seekp(0x1234);
        rom.put('\x5A');
    }
    auto run = start({"--config=vorn.rom=" + bad.string()});
    EXPECT_TRUE(run->wait_for_log("VORN load failed: ", patience)) << run->log();
    EXPECT_FALSE(run->wait_for_exit(2s)) << run->log();
    const auto shot = run->screenshot("launcher");
    ASSERT_TRUE(shot);
    EXPECT_LT(share_of(*shot, background), 0.5);
    EXPECT_FALSE(fs::exists(storage / "vorn-ntsc-u.z64"));
}

// The launcher's amber "Select ROM" button (its label and frame: red high,
// blue low) around a point of the window.
bool amber_at(const Image& image, uint32_t x, uint32_t y) {
    size_t amber = 0;
    for (uint32_t row = y - 30; row <= y + 30; ++row) {
        for (uint32_t column = x - 60; column <= x + 60; ++column) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(row) * image.width + column) * 4];
            amber += p[0] > 0xC0 && p[1] > 0x60 && p[2] < 0x60;
        }
    }
    return amber > 50;
}

// Screenshots until the launcher shows its "Select ROM" button.
std::optional<Image> wait_for_launcher(AppRun& run) {
    std::optional<Image> shown;
    poll_until(
        [&] {
            shown = run.screenshot("launcher");
            return shown && amber_at(*shown, 480, 720 - 288);
        },
        patience);
    return shown && amber_at(*shown, 480, 720 - 288) ? shown : std::nullopt;
}

TEST_F(AppScenario, WithoutARomTheLauncherAsksForOneAndADialogAnswerStartsTheGame) {
    install_module();
    const fs::path programs = folder / "programs";
    fs::create_directories(programs);
    // No dialog program first: "O" reports it and the app keeps running.
    auto run = start({}, "no dialog", programs.string());
    const auto shot = wait_for_launcher(*run);
    ASSERT_TRUE(shot) << run->log();
    ASSERT_TRUE(run->key("key", "o"));
    // The launcher shows the dialog's error.
    EXPECT_TRUE(poll_until(
        [&] {
            const auto reported = run->screenshot("after O");
            return reported && reported->rgba != shot->rgba;
        },
        patience))
        << run->log();
    EXPECT_FALSE(run->wait_for_exit(1s));
    run.reset();

    // A zenity that answers with the demo ROM: the key and the button both start the game.
    {
        std::ofstream zenity(programs / "zenity");
        zenity << "#!/bin/sh\necho '" << demo_rom.string() << "'\n";
    }
    fs::permissions(programs / "zenity", fs::perms::owner_all, fs::perm_options::add);
    const struct {
        const char* name;
        std::function<bool(AppRun&)> choose;
    } ways[] = {
        {"key O", [](AppRun& app) { return app.key("key", "o"); }},
        {"click", [](AppRun& app) { return app.click_at(480, 720 - 288); }},
    };
    for (const auto& way : ways) {
        fs::remove_all(storage);
        install_module();
        auto chosen = start({}, way.name, programs.string());
        ASSERT_TRUE(wait_for_launcher(*chosen)) << way.name << "\n" << chosen->log();
        ASSERT_TRUE(way.choose(*chosen)) << way.name;
        EXPECT_TRUE(wait_for_demo_picture(*chosen, patience)) << way.name << "\n" << chosen->log();
    }
}

TEST_F(AppScenario, WithoutAModuleTheAppBuildsItAndThenStartsTheGame) {
    auto run = start({"--config=vorn.rom=" + demo_rom.string()});
    EXPECT_TRUE(run->wait_for_log("VORN game build [", patience)) << run->log();
    EXPECT_TRUE(wait_for_demo_picture(*run, patience)) << run->log();
    EXPECT_TRUE(fs::exists(storage / "game" / "vorn-game.so"));
    EXPECT_TRUE(fs::exists(storage / "game" / "receipt.json"));
}

// Killed mid-run, the save and the touch layout hold whole contents (the old
// or the new), and the next run starts from them.
TEST_F(AppScenario, AKilledRunLeavesWholeFilesAndTheNextRunGoesOn) {
    install_module();
    auto first = start({"--config=vorn.rom=" + demo_rom.string()}, "killed");
    ASSERT_TRUE(wait_for_demo_picture(*first, patience)) << first->log();
    first->signal_app(SIGKILL);
    EXPECT_TRUE(first->wait_for_exit(patience));
    const auto killed_count = boot_count(storage / "vorn.fla");
    ASSERT_TRUE(killed_count == std::nullopt || *killed_count == 1u) << *killed_count;
    const fs::path layout = storage / "touch-layout-v2.json";
    if (fs::exists(layout)) {
        std::ifstream in(layout);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(!text.empty() && text.front() == '{' && text.find_last_of('}') != std::string::npos) << text;
    }
    auto second = start({"--config=vorn.rom=" + demo_rom.string(), "--config=vorn.seconds=3"}, "after");
    EXPECT_EQ(second->wait_for_exit(patience), 0) << second->log();
    EXPECT_EQ(boot_count(storage / "vorn.fla"), killed_count.value_or(0) + 1);
}

// The save the demo writes at boot, before its first frame, fails (a folder
// stands at the save's pending name): once the game's picture is shown the
// failure takes the touch HUD's notice line, as a save that fails during play.
TEST_F(AppScenario, ASaveThatFailsBeforeTheFirstFrameIsShownOnceFramesAre) {
    install_module();
    fs::create_directories(storage / "vorn.fla.pending" / "inside");
    auto run = start({"--config=vorn.rom=" + demo_rom.string()});
    ASSERT_TRUE(run->wait_for_log("Could not save the game to " + (storage / "vorn.fla").string(), patience))
        << run->log();
    const auto playing = wait_for_demo_picture(*run, patience);
    ASSERT_TRUE(playing) << run->log();
    size_t notice_pixels = notice_line_pixels(*playing);
    for (int shot = 0; shot < 10 && notice_pixels <= 100; ++shot) {
        const auto noticed = run->screenshot("notice");
        ASSERT_TRUE(noticed);
        notice_pixels = notice_line_pixels(*noticed);
    }
    EXPECT_GT(notice_pixels, 100u) << run->log();
    EXPECT_FALSE(boot_count(storage / "vorn.fla")) << "nothing was saved";
}

// However a run ends, its X server ends with it and leaves neither socket
// nor lock file in /tmp; when the test process itself dies, the program and
// the server go with it.
TEST_F(AppScenario, EveryRunsXServerEndsWithItAndLeavesNothingInTmp) {
    struct Left {
        testing::XServerFiles server;
        pid_t app = 0;
    };
    const auto left_by = [](AppRun& run) { return Left{run.display().files(), run.app_pid()}; };
    const struct {
        const char* name;
        std::function<Left()> run;
    } ways[] = {
        {"the program ends",
         [&] {
             auto run = start({}, "ends");
             const Left left = left_by(*run);
             EXPECT_TRUE(run->close_window());
             EXPECT_EQ(run->wait_for_exit(patience), 0) << run->log();
             return left;
         }},
        {"the program is killed",
         [&] {
             auto run = start({}, "killed");
             const Left left = left_by(*run);
             run->signal_app(SIGKILL);
             EXPECT_TRUE(run->wait_for_exit(patience));
             return left;
         }},
        {"the run is dropped while the program runs", [&] { return left_by(*start({}, "dropped")); }},
        {"the test process dies",
         [&] {
             int pipe_ends[2];
             if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return Left{};
             const pid_t test = ::fork();
             if (test == 0) {
                 AppRun run(program_dir / "vorn-app", folder / "test killed", storage, {});
                 const Left left = run.wait_for_window(patience) ? left_by(run) : Left{};
                 if (::write(pipe_ends[1], &left, sizeof left) != sizeof left) ::_exit(1);
                 for (;;) ::pause();
             }
             ::close(pipe_ends[1]);
             Left left;
             if (::read(pipe_ends[0], &left, sizeof left) != sizeof left) left = {};
             ::close(pipe_ends[0]);
             ::kill(test, SIGKILL);
             ::waitpid(test, nullptr, 0);
             return left;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const Left left = way.run();
        ASSERT_GT(left.app, 0);
        EXPECT_TRUE(poll_until([&] { return testing::process_gone(left.app); }, patience)) << "the program runs";
        EXPECT_TRUE(poll_until([&] { return testing::process_gone(left.server.server); }, patience)) << "the server runs";
        EXPECT_FALSE(left.server.left()) << "display " << left.server.number;
    }
}

}  // namespace
}  // namespace vorn::app
