// A failure the game survives (a save write that did not reach the disk) is
// reported as a notice, never through show_error: hosts end the game on an
// error report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/save_file.h"
#include "testing/kit/guest_test_kit.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> errors;
std::vector<std::string> notices;
void record_error(const char* text) { errors.emplace_back(text); }
void record_notice(const char* text) { notices.emplace_back(text); }

class RuntimeNoticeTest : public vorn::testing::GuestTest {};

TEST_F(RuntimeNoticeTest, FailedSaveWriteIsANoticeNotAnError) {
    const fs::path storage = fs::temp_directory_path() / ("vorn-notice-" + std::to_string(::getpid()));
    fs::remove_all(storage);
    fs::create_directories(storage);
    vrt::set_storage_folder(storage);
    vrt::GameEntry game;
    game.display_name = "Notice test";
    game.game_id = "notice-test";
    vrt::register_game(game);
    vrt::start_game(game.game_id, "");
    vrt::set_save_type(vrt::SaveType::eep4k);
    guestos::set_error_callbacks({&record_error, &record_notice});
    vrt::init_save(rdram);
    vrt::runtime_exited.store(true);
    vrt::join_save_thread();

    // A folder where the temporary file goes makes the write fail.
    fs::create_directories(fs::path(vrt::get_save_file_path()) += ".temp");
    vrt::write_save_file();
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Failed to write to the save file"), std::string::npos);

    guestos::report_runtime_error("fatal");
    EXPECT_EQ(errors, std::vector<std::string>{"fatal"});
    EXPECT_EQ(notices.size(), 1u);
    guestos::set_error_callbacks({});
    fs::remove_all(storage);
}

}  // namespace
