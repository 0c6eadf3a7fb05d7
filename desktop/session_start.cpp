// Starting a game: the ROM checks, the choice between the installed game
// module and an in-app build, the FlashRAM save and the private ROM copy,
// all after this process has taken the storage folder.
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "desktop/flashram.h"
#include "desktop/module_loader.h"
#include "desktop/output_services.h"
#include "desktop/outside_file.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "desktop/storage_lock.h"
#include "files/files.h"
#include "libvrt/src/rom_byte_order.h"
#include "setup/digest.h"

namespace vorn::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* one_session_message = "Runtime supports one session per process; restart to change ROM";
constexpr const char* rom_size_message = "Expected a 32 MiB ROM dump";

bool module_override_set() {
    const char* value = std::getenv("VORN_GAME_MODULE");
    return value != nullptr && value[0] != '\0';
}

// Brings the dump into big-endian order and checks that it is the supported
// revision.
void check_rom(std::vector<uint8_t>& rom) {
    if (rom.size() != rom_dump_size) {
        throw std::runtime_error(rom_size_message);
    }
    if (!vrt::normalize_rom_byte_order(rom)) {
        throw std::runtime_error("Unsupported ROM byte order");
    }
    if (setup::sha1_hex(setup::ByteSpan(rom.data(), rom.size())) != game::expected_rom_sha1()) {
        throw std::runtime_error("ROM SHA-1 does not match the researched NTSC-U revision");
    }
}

}  // namespace

void Session::start(std::vector<uint8_t> rom, const fs::path& storage, bool keep_private_copy, bool allow_build) {
    if (session_used) {
        throw std::runtime_error(one_session_message);
    }
    check_rom(rom);
    // Before the build, the save, the private copy or the mods touch the folder.
    claim_storage_folder(storage);

    const bool can_build = allow_build && !pending_start && build_available();
    try {
        if (can_build && !module_override_set() && !module_current(storage)) {
            throw game::ModuleError("The game module does not match this version of the application");
        }
        game::load_module(storage);
    } catch (const game::ModuleError&) {
        if (can_build) {
            pending_start = PendingStart{storage, keep_private_copy};
            game_build.start_from_rom(std::move(rom), storage);
            return;
        }
        if (keep_private_copy) {
            try {
                fs::create_directories(storage);
                save_rom_copy(rom, storage);
            } catch (const std::exception&) {
                // The copy is a convenience; the module error is what the user must see.
            }
        }
        throw;
    }

    fs::create_directories(storage);
    FlashRam::instance().load(storage / "vorn.fla", {});
    if (keep_private_copy) {
        save_rom_copy(rom, storage);
    }
    vorn::audio::start_device();
    try {
        start_runtime(std::move(rom), storage, keep_private_copy);
    } catch (...) {
        running.store(false);
        started.store(false);
        vorn::audio::stop();
        throw;
    }
}

void Session::start_packaged(std::vector<uint8_t> rom, const fs::path& storage) {
    start(std::move(rom), storage, false, true);
}

void Session::start_from_file(const fs::path& rom_file, const fs::path& storage) {
    if (session_used) {
        throw std::runtime_error(one_session_message);
    }
    start(read_exact_file(rom_file, rom_dump_size, rom_size_message), storage, true, true);
}

std::optional<GameBuildReport> Session::poll_game_build() {
    if (!pending_start) {
        return std::nullopt;
    }
    const std::unique_ptr<GameBuild::Status> status = game_build.poll();
    if (!status) {
        return std::nullopt;
    }
    if (status->running) {
        return GameBuildReport{GameBuildState::running, status->message};
    }
    const PendingStart pending = std::move(*pending_start);
    pending_start.reset();
    if (status->failed) {
        return GameBuildReport{GameBuildState::failed, status->message};
    }
    try {
        start(std::move(status->rom), pending.storage, pending.keep_private_copy, false);
    } catch (const std::exception& error) {
        return GameBuildReport{GameBuildState::failed, error.what()};
    }
    return GameBuildReport{GameBuildState::started, {}};
}

void Session::save_rom_copy(const std::vector<uint8_t>& rom, const fs::path& storage) {
    // Reading is cheaper than writing 32 MiB, and a start with the same ROM
    // as last time is the usual case.
    if (files::file_holds(storage / private_rom_name, rom)) {
        return;
    }
    // A link planted at the temporary's name is removed, never followed. The
    // copy is flushed before it replaces the old one, and the folder after.
    const fs::path temporary = storage / private_rom_temporary;
    files::write_new_file(temporary, {reinterpret_cast<const char*>(rom.data()), rom.size()});
    try {
        files::publish_file(temporary, storage / private_rom_name, 0644);
    } catch (const files::Error&) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

}  // namespace vorn::desktop
