/*
 * Checks the helpers that deal with the host: reading a ROM dump, choosing the storage folder and
 * deciding when the system cursor hides. File tests work in a scratch folder and compare error
 * texts, while the path and cursor rules run from tables of cases. The last test drives a real
 * window on a virtual display, because the cursor code remembers what it did last and a table
 * cannot show that. The storage test rewrites environment variables of the whole process.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop/platform_services.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "platform/app.h"
#include "platform/paths.h"
#include "setup/storage_folder.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Returns the text of a std::runtime_error. Other exception types pass through and fail the test,
// and the fallback text equals none of the expected messages, so a missing throw shows as a
// mismatch.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no exception)";
}

// A file of the size whose bytes are all zero, without writing them.
void make_sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // An ASSERT needs a function returning void, and a failure leaves only this helper, not the
    // test that called it.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(PlatformServices, RomDumpMustHoldExactly32MiB) {
    ScratchFolder scratch;
    const fs::path exact = scratch.path() / "exact.z64";
    const fs::path longer = scratch.path() / "longer.z64";
    const fs::path shorter = scratch.path() / "shorter.z64";
    // One byte to either side pins the bound exactly. All three files hold only zeros, so the size
    // alone decides.
    make_sparse(exact, rom_dump_size);
    make_sparse(longer, rom_dump_size + 1);
    make_sparse(shorter, rom_dump_size - 1);

    EXPECT_EQ(read_rom_dump(exact.string()).size(), rom_dump_size);
    EXPECT_EQ(message_of([&] { read_rom_dump(longer.string()); }),
              "Packaged ROM is not a 32 MiB dump: " + longer.string() + " is larger than 32 MiB");
    EXPECT_EQ(message_of([&] { read_rom_dump(shorter.string()); }),
              "Packaged ROM is not a 32 MiB dump: " + shorter.string());
    // A folder gets wording of its own instead of a system error text.
    EXPECT_EQ(message_of([&] { read_rom_dump(scratch.path().string()); }),
              "Packaged ROM unavailable (" + scratch.path().string() + "): " + scratch.path().string() + " is a folder");
    // The end of this message is the C library's text for ENOENT in the default locale.
    const fs::path missing = scratch.path() / "missing.z64";
    EXPECT_EQ(message_of([&] { read_rom_dump(missing.string()); }),
              "Packaged ROM unavailable (" + missing.string() + "): No such file or directory");
    // The packaged ROM is looked for beside the test program, where there is none.
    const std::string packaged = platform::base_path() + "vorn-ntsc-u.z64";
    // A dump lying there would make the next check fail for a reason that has nothing to do with
    // the code.
    ASSERT_FALSE(fs::exists(packaged));
    EXPECT_EQ(message_of([] { read_packaged_rom(); }),
              "Packaged ROM unavailable (" + packaged + "): No such file or directory");
}

// Slashes and backslashes both count, on any platform, and stripping stops at one character. So
// the four separators after /data all go, // becomes /, and an empty path stays empty.
TEST(PlatformServices, TrailingSeparatorsGoButALoneOneStays) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/data/Dunehaven64/", "/data/Dunehaven64"}, {"C:\\Users\\me\\Dunehaven64\\", "C:\\Users\\me\\Dunehaven64"},
        {"/data//\\/", "/data"},                     {"/", "/"},
        {"\\", "\\"},                                {"//", "/"},
        {"plain", "plain"},                          {"", ""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(without_trailing_separators(item.path), item.expected) << item.path;
    }
}

TEST(PlatformServices, StorageFolderIsTheOneVornSetupUses) {
    ScratchFolder scratch;
    const struct {
        const char* name;
        std::string data_home;
        bool with_home;
    } cases[] = {
        {"data home", (scratch.path() / "data").string(), true},
        {"empty data home", "", true},
        {"home only", "(unset)", true},
    };
    for (const auto& item : cases) {
        // The marker tells an absent variable from an empty one, which has its own row. Both must
        // fall back to HOME.
        if (item.data_home == "(unset)") {
            unsetenv("XDG_DATA_HOME");
        } else {
            setenv("XDG_DATA_HOME", item.data_home.c_str(), 1);
        }
        setenv("HOME", (scratch.path() / "home").c_str(), 1);
        const std::string folder = default_storage_folder();
        // The desktop and the setup program have to agree on the folder, or one would not find
        // what the other stored.
        EXPECT_EQ(folder, setup::user_storage_folder().string()) << item.name;
        EXPECT_TRUE(fs::is_directory(folder)) << item.name;
        EXPECT_EQ(fs::path(folder).filename(), "Dunehaven64") << item.name;
    }

    // With neither variable there is no base folder to build on, so the call must throw rather
    // than pick a place.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(message_of([] { default_storage_folder(); }),
              "Storage directory unavailable: neither XDG_DATA_HOME nor HOME is set");
    // A file where the folder should be.
    setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    make_sparse(scratch.path() / "Dunehaven64", 1);
    // A search with rfind from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(message_of([] { default_storage_folder(); }).rfind("Storage directory unavailable: cannot create ", 0),
              0u);
}

TEST(PlatformServices, TheCursorHidesOnlyOverTheImageOfAFocusedVisibleWindow) {
    // A 200 x 100 window with the mouse at (50, 25): x 0.25, y 0.75.
    CursorWindowState base;
    // Mouse y counts down from the top and the areas count up from the bottom, so y is 1 - 25/100
    // = 0.75. A window of zero size has no such fraction and gets its own rows.
    base.has_window = true;
    base.mouse_focus = true;
    base.flags = platform::window_input_focus;
    base.width = 200;
    base.height = 100;
    base.mouse_x = 50;
    base.mouse_y = 25;
    const CursorRect whole{0, 0, 1, 1};
    // A row that expects false departs from the base in one respect, so its name tells which
    // condition broke. Area corners are left, bottom, right, top: a mouse at x 0.25 is inside an
    // area that starts there and outside one that ends there.
    const struct {
        const char* name;
        std::function<void(CursorWindowState&)> change;
        bool enabled;
        CursorRect area;
        std::optional<CursorRect> keep_out1;
        std::optional<CursorRect> keep_out2;
        bool hides;
    } cases[] = {
        {"inside", [](CursorWindowState&) {}, true, whole, {}, {}, true},
        {"disabled", [](CursorWindowState&) {}, false, whole, {}, {}, false},
        {"no window", [](CursorWindowState& s) { s.has_window = false; }, true, whole, {}, {}, false},
        {"another window under the mouse", [](CursorWindowState& s) { s.mouse_focus = false; }, true, whole, {}, {},
         false},
        {"unfocused", [](CursorWindowState& s) { s.flags = 0; }, true, whole, {}, {}, false},
        {"hidden", [](CursorWindowState& s) { s.flags |= platform::window_hidden; }, true, whole, {}, {}, false},
        {"minimized", [](CursorWindowState& s) { s.flags |= platform::window_minimized; }, true, whole, {}, {},
         false},
        {"zero width", [](CursorWindowState& s) { s.width = 0; }, true, whole, {}, {}, false},
        {"zero height", [](CursorWindowState& s) { s.height = 0; }, true, whole, {}, {}, false},
        {"top row is y 1, outside", [](CursorWindowState& s) { s.mouse_y = 0; }, true, whole, {}, {}, false},
        {"lower bounds are inclusive", [](CursorWindowState&) {}, true, CursorRect{0.25, 0.75, 0.5, 0.8}, {}, {},
         true},
        {"upper bounds are exclusive", [](CursorWindowState&) {}, true, CursorRect{0, 0, 0.25, 1}, {}, {}, false},
        {"first keep-out", [](CursorWindowState&) {}, true, whole, CursorRect{0.2, 0.7, 0.3, 0.8}, {}, false},
        {"second keep-out", [](CursorWindowState&) {}, true, whole, {}, CursorRect{0.2, 0.7, 0.3, 0.8}, false},
        {"keep-outs elsewhere", [](CursorWindowState&) {}, true, whole, CursorRect{0.5, 0, 1, 1},
         CursorRect{0, 0, 1, 0.5}, true},
    };
    for (const auto& item : cases) {
        // A fresh copy keeps one row's change from leaking into the next.
        CursorWindowState state = base;
        item.change(state);
        // A null pointer means no keep-out area.
        EXPECT_EQ(cursor_may_hide(item.enabled, state, item.area, item.keep_out1 ? &*item.keep_out1 : nullptr,
                                  item.keep_out2 ? &*item.keep_out2 : nullptr),
                  item.hides)
            << item.name;
    }
}

// The unit changes the cursor only when its own answer changes, so it does not fight other code
// that shows or hides it. The test alters the cursor directly between updates to tell the
// remembered state from the real one.
TEST(PlatformServices, ARealWindowHidesTheCursorOnceAndShowsItOnce) {
    // Has to come before init, which opens the video display.
    vorn::testing::use_virtual_display();
    ASSERT_TRUE(platform::init(platform::init_video)) << platform::last_error();
    const auto window = platform::Window::create("cursor", 200, 100, 0);
    ASSERT_NE(window, nullptr) << platform::last_error();
    window->focus();
    window->warp_mouse(50, 25);
    // Focus and mouse moves take effect through events, so pump them for about 250 ms before the
    // state is read.
    for (int round = 0; round < 50; ++round) {
        platform::pump_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const CursorRect whole{0, 0, 1, 1};
    const CursorRect over_mouse{0.2, 0.7, 0.3, 0.8};

    EXPECT_FALSE(update_system_cursor(true, whole, nullptr, nullptr));  // no parent yet
    set_dialog_parent(window.get());
    EXPECT_TRUE(update_system_cursor(true, whole, nullptr, nullptr));
    EXPECT_FALSE(platform::cursor_visible());
    // Shown behind this unit's back: a second update does not hide it again.
    platform::show_cursor();
    EXPECT_TRUE(update_system_cursor(true, whole, nullptr, nullptr));
    EXPECT_TRUE(platform::cursor_visible());

    platform::hide_cursor();
    // The mouse is in the keep-out area, so the answer turns from hide to show and the cursor is
    // shown once.
    EXPECT_FALSE(update_system_cursor(true, whole, &over_mouse, nullptr));
    EXPECT_TRUE(platform::cursor_visible());
    // Hidden behind its back: it shows the cursor only once.
    platform::hide_cursor();
    EXPECT_FALSE(update_system_cursor(true, whole, &over_mouse, nullptr));
    // The unit already counts the cursor as shown, so this call does nothing either and the cursor
    // stays hidden.
    show_system_cursor();
    EXPECT_FALSE(platform::cursor_visible());

    // Brings the real cursor back in line with the remembered state before the next change.
    platform::show_cursor();
    EXPECT_TRUE(update_system_cursor(true, whole, nullptr, nullptr));
    // The unit was given a raw pointer, so it must be cleared before the window goes. Without a
    // parent the next update must also show the cursor again.
    set_dialog_parent(nullptr);
    EXPECT_FALSE(update_system_cursor(true, whole, nullptr, nullptr));
    EXPECT_TRUE(platform::cursor_visible());
    platform::shutdown();
}

}  // namespace
}  // namespace vorn::desktop
