/*
 * Follows a game's ROM through storage: import from a file in any byte order, the check at start,
 * loading into the runtime, and the start of a game from command line arguments. Each test begins
 * with an emptied folder and the same registered games, writes files there, and judges by returned
 * status, remaining files and captured error output. Importing only stores a copy; a game counts
 * as valid after check_stored_roms has compared the stored file with the registered hash, and
 * starting a game depends on that. The registry, the loaded ROM and the current game live outside
 * the fixture.
 */
#include "libvrt/src/stored_roms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "libvrt/src/rom_image.h"
#include "libvrt/tests/support/rom_synthetic.h"
#include "testing/hostile_files/hostile_files.h"
#include "testing/hooks/test_host.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vrt::RomByteOrder;
using vrt::RomImportStatus;

void write_file(const fs::path& path, const Bytes& bytes) {
    // Truncation replaces whatever an earlier case left at this path. The stream closes when the
    // function returns, so the bytes are written out before a service opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Two registered games in a fresh storage folder: "good" (named after the
// synthetic ROM) and "other" (another internal name), plus "noname".
class StoredRomsTest : public ::testing::Test {
protected:
    StoredRomsTest() {
        // The process id keeps test programs that run at the same time out of each other's folder.
        storage = fs::temp_directory_path() / ("vorn-roms-" + std::to_string(::getpid()));
        // A run that ended early may have left a folder under the same process id.
        fs::remove_all(storage);
        fs::create_directories(storage);
        vrt::set_storage_folder(storage);
        rom = vorn::testing::make_synthetic_rom(2 * 1024 * 1024);
        add_game("good", "Good Game", vorn::testing::synthetic_rom_name, vrt::rom_hash(rom));
        // The hash comes from a ROM of different size and seed, so the fixture's own ROM can stand
        // in as a wrong file for this game.
        add_game("other", "Other Game", "SOMETHING ELSE", vrt::rom_hash(vorn::testing::make_synthetic_rom(1024, 9)));
        add_game("noname", "No Name", "", 1234);
    }
    ~StoredRomsTest() override {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        fs::remove_all(storage, ignored);
    }
    static void add_game(const std::string& id, const std::string& name, const std::string& internal, uint64_t hash) {
        vrt::GameEntry entry;
        entry.rom_hash = hash;
        entry.internal_name = internal;
        entry.display_name = name;
        entry.game_id = id;
        // The two ids differ on purpose: stored files and select_rom go by game_id, while the
        // listing and the command line use mod_game_id.
        entry.mod_game_id = id + "-mods";
        vrt::register_game(entry);
    }
    fs::path storage;
    Bytes rom;
};

TEST_F(StoredRomsTest, StartCheckKeepsMatchesAndDeletesTheRest) {
    write_file(storage / "good.z64", rom);
    write_file(storage / "other.z64", rom);  // not the other game's ROM
    vrt::check_stored_roms();
    EXPECT_TRUE(vrt::is_rom_valid("good"));
    EXPECT_FALSE(vrt::is_rom_valid("other"));
    EXPECT_TRUE(fs::exists(storage / "good.z64"));
    EXPECT_FALSE(fs::exists(storage / "other.z64"));

    ::testing::internal::CaptureStderr();
    vrt::print_games();
    const std::string listing = ::testing::internal::GetCapturedStderr();
    // The line break directly after the name matters: a valid game must not carry the "(No ROM)"
    // note that the next check expects.
    EXPECT_NE(listing.find("\"good-mods\" (Good Game)\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"other-mods\" (Other Game) (No ROM)\n"), std::string::npos) << listing;
}

TEST_F(StoredRomsTest, LoadingHandsTheVerifiedCopyToTheRuntime) {
    EXPECT_FALSE(vrt::load_stored_rom("missing-game"));
    write_file(storage / "other.z64", rom);
    // Loading does its own comparison, without a start check before it, and removes a file that
    // does not match.
    EXPECT_FALSE(vrt::load_stored_rom("other"));
    EXPECT_FALSE(fs::exists(storage / "other.z64"));
    write_file(storage / "good.z64", rom);
    ASSERT_TRUE(vrt::load_stored_rom("good"));
    EXPECT_EQ(Bytes(vrt::get_rom().begin(), vrt::get_rom().end()), rom);

    // A host that already handed the ROM over is not second-guessed.
    vrt::set_rom_contents({});
    vorn::testing::host::set_rom_supplied(true);
    // This game has no stored file any more, so success can come only from the host's flag. The
    // loaded ROM was cleared beforehand, which lets the next check show that nothing was read.
    EXPECT_TRUE(vrt::load_stored_rom("other"));
    EXPECT_FALSE(vrt::is_rom_loaded());
    // The flag belongs to the test host and would make later loads succeed without a file.
    vorn::testing::host::set_rom_supplied(false);
}

// A stored ROM that cannot be read (not a regular file, or too large) is
// reported with its cause and kept; one that reads but is not the ROM is
// removed. Nothing is waited on.
TEST_F(StoredRomsTest, AStoredRomThatCannotBeReadIsKept) {
    namespace hostile = vorn::testing::hostile_files;
    hostile::for_each_hostile_file(storage / "good.z64", false,
                                   [&](const hostile::HostileFolder&, const fs::path& path, const hostile::HostileCase& c) {
        ::testing::internal::CaptureStderr();
        // Both ways of reading the file are tried within one capture. Where the file is readable
        // but wrong, the check already removes it and the load then finds nothing.
        EXPECT_FALSE(vrt::check_stored_rom({.rom_hash = vrt::rom_hash(rom), .game_id = "good"}));
        EXPECT_FALSE(vrt::load_stored_rom("good"));
        const std::string output = ::testing::internal::GetCapturedStderr();
        // A non-empty refused_as names the cause expected in the message; otherwise the file can
        // be read and merely has the wrong contents.
        if (*c.refused_as) {
            EXPECT_NE(output.find("Could not read the stored ROM: " + path.string() + " " + c.refused_as),
                      std::string::npos)
                << output;
            // symlink_status looks at the path itself without following it, so a link whose target
            // is missing still counts as present.
            EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a file that is not the ROM goes";
        }
    });
}

TEST_F(StoredRomsTest, AnyByteOrderImportsTheSameStoredBytes) {
    for (auto order : {RomByteOrder::big_endian, RomByteOrder::little_endian, RomByteOrder::byte_swapped}) {
        SCOPED_TRACE(static_cast<int>(order));
        // Without this, the copy stored in the previous round would satisfy the comparison even if
        // this import wrote nothing.
        fs::remove(storage / "good.z64");
        write_file(storage / "import.rom", vorn::testing::in_byte_order(rom, order));
        EXPECT_EQ(vrt::select_rom(storage / "import.rom", "good"), RomImportStatus::ok);
        EXPECT_EQ(vrt::read_file_bytes(storage / "good.z64"), rom);
    }
    EXPECT_FALSE(vrt::is_rom_valid("good"));  // the import does not verify
}

TEST_F(StoredRomsTest, ImportStatusTable) {
    const Bytes other_version = vorn::testing::make_synthetic_rom(64 * 1024, 3);  // same name, other bytes
    const Bytes other_game = vorn::testing::make_synthetic_rom(64 * 1024, 3, "ANOTHER GAME");
    struct Case {
        const char* name;
        std::optional<Bytes> file;  // nullopt: no file at all
        const char* game;
        RomImportStatus status;
    };
    // The rows also fix which answer wins. An unregistered game is reported even though the file
    // is a good ROM. Once a file passes as a ROM, a different internal name gives wrong_rom, and a
    // matching name with another hash gives wrong_version. A game registered without a name skips
    // the name comparison, so any other ROM is a wrong version.
    const Case cases[] = {
        {"unregistered game", rom, "nobody", RomImportStatus::unknown_game},
        {"missing file", std::nullopt, "good", RomImportStatus::unreadable},
        {"empty file", Bytes{}, "good", RomImportStatus::unreadable},
        {"not a ROM", Bytes(64, 0x11), "good", RomImportStatus::not_a_rom},
        {"three bytes", Bytes{0x80, 0x37, 0x12}, "good", RomImportStatus::not_a_rom},
        {"five bytes are padded before the check", Bytes{0x40, 0x12, 0x37, 0x80, 0x01}, "noname",
         RomImportStatus::wrong_version},
        {"same name, other revision", other_version, "good", RomImportStatus::wrong_version},
        {"another game", other_game, "good", RomImportStatus::wrong_rom},
        {"little-endian other game", vorn::testing::in_byte_order(other_game, RomByteOrder::little_endian), "good",
         RomImportStatus::wrong_rom},
        {"no internal name to compare", other_game, "noname", RomImportStatus::wrong_version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = storage / "candidate.rom";
        // The candidate of the previous case has to go, or the row without a file would find it.
        fs::remove(path);
        if (c.file) {
            write_file(path, *c.file);
        }
        EXPECT_EQ(vrt::select_rom(path, c.game), c.status);
        // Every row is a refusal, so none may leave a stored copy behind.
        EXPECT_FALSE(fs::exists(storage / "good.z64"));
    }
}

TEST_F(StoredRomsTest, GameArgumentsStartOnlyAVerifiedGame) {
    write_file(storage / "good.z64", rom);
    // Marks "good" as verified. Writing the file alone would not be enough for the last call below
    // to start it.
    vrt::check_stored_roms();
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // "nobody" is not registered, while "other-mods" is registered but has no stored ROM, and the
    // two get different messages. The last row names a game that could start, yet an unknown mode
    // must still hold it back.
    const Case refusals[] = {
        {{"app", "--game"}, "No argument was specified for the game. Possible options are:\n"},
        {{"app", "--game-mode"}, "The game must be specified first"},
        {{"app", "--game-mode", "m"}, ""},
        {{"app", "--game", "nobody"}, "Game \"nobody\" is not available. Possible options are:\n"},
        {{"app", "--game", "other-mods"}, "Game \"other-mods\" does not have a valid ROM."},
        {{"app", "--game", "good-mods", "--game-mode", "no-such-mode"}, "Game mode \"no-such-mode\" is not available."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.message);
        ::testing::internal::CaptureStderr();
        vrt::parse_game_arguments(static_cast<int>(c.args.size()), c.args.data());
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // Checked after each call, because a refusal must not leave a game selected. The accepted
        // call comes last for the same reason: it sets this global.
        EXPECT_FALSE(vrt::current_game.has_value());
    }
    // Arguments the parser does not know are passed over. The game is named by its mod id, but
    // current_game_id answers with the game id.
    const char* start[] = {"app", "--unrelated", "--game", "good-mods"};
    vrt::parse_game_arguments(4, start);
    EXPECT_EQ(vrt::current_game_id(), "good");
    EXPECT_EQ(vrt::current_game_mode, "");
}

}  // namespace
