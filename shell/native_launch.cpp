// Starting the game and bringing the user's files in: the packaged ROM, a
// chosen ROM file, the private ROM copy and a game module. Every failure
// becomes a text for the launcher; progress of an in-app build and finished
// imports arrive as one notice per frame.
#include <exception>
#include <system_error>

#include "desktop/file_import.h"
#include "desktop/game_build.h"
#include "desktop/module_import.h"
#include "desktop/module_loader.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "platform/log.h"
#include "shell/native.h"
#include "shell/private_path.h"

namespace vorn::shell {
namespace {

std::filesystem::path utf8_path(const std::string& text) { return path_from_utf8(text.data(), text.size()); }

}  // namespace

// Called only after a start has succeeded, so a failed start leaves the current view alone.
// apply_pause comes last, once guest_in_game is cleared, just as the frame fetch calls it after
// updating that flag.
void Native::reset_game_state() {
    image_rect_valid = false;
    release_cursor();
    minimap_view = {};
    guest_ui = {};
    guest_in_game = false;
    apply_pause();
}

std::optional<std::string> Native::start_packaged_rom() {
    try {
        desktop::Session::instance().start_packaged(desktop::read_packaged_rom(), utf8_path(storage));
        reset_game_state();
        log::info("VORN ROM loaded from the packaged build; no private ROM copy");
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::optional<std::string> Native::start_rom_file(const std::string& path) {
    try {
        desktop::Session::instance().start_from_file(utf8_path(path), utf8_path(storage));
        reset_game_state();
        module_rejected = false;
        return std::nullopt;
    } catch (const desktop::game::ModuleError& e) {
        // Handlers are tried from top to bottom, so the module case has to stand above the general
        // one. It records the rejection and drops the cached readiness; without that,
        // launch_readiness would go on returning the answer from before the rejection.
        module_rejected = true;
        readiness_valid = false;
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
}

namespace {

// Opens the import dialog; a dialog already open or a running import opens
// nothing, and the launcher's highlight shows the one under way.
std::optional<std::string> open_dialog(Native& native, desktop::ImportKind kind) {
    // A program that failed to claim the storage folder must not import into it, so the launcher
    // gets the text configure stored instead of a dialog.
    if (native.storage_refusal) {
        return native.storage_refusal;
    }
    try {
        native.release_cursor();
        desktop::open_import_dialog(kind);
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

std::optional<std::string> Native::choose_rom_file() { return open_dialog(*this, desktop::ImportKind::rom); }

std::optional<std::string> Native::choose_module_file() {
    return open_dialog(*this, desktop::ImportKind::game_module);
}

std::optional<desktop::ImportKind> Native::pending_import() { return desktop::import_in_progress(); }

// Nothing is returned both when the copy is absent and when looking for it throws, so callers
// cannot tell the two apart and treat either as no ROM.
std::optional<std::string> Native::private_rom_path() {
    try {
        const auto path = utf8_path(storage) / desktop::private_rom_name;
        if (!desktop::game::is_regular_file_quiet(path)) {
            return std::nullopt;
        }
        return desktop::game::path_to_utf8(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The answer is cached, so the module and ROM checks are not repeated on each call. Code that
// changes what they would find must clear readiness_valid. The flag is set last: if a check
// throws, the next call tries again.
LaunchReadiness Native::launch_readiness() {
    if (readiness_valid) {
        return readiness;
    }
    LaunchReadiness fresh;
    fresh.module_import_offered = desktop::game::game_build_supported() && !desktop::game::module_present() &&
                                  !desktop::game_build_available();
    fresh.module_found = desktop::game::any_module_present(utf8_path(storage));
    // A rejection is reported only while a module is still found. Once the file is gone this reads
    // false, even though the member module_rejected stays set.
    fresh.module_rejected = module_rejected && fresh.module_found;
    fresh.rom_copy_present = private_rom_path().has_value();
    readiness = fresh;
    readiness_valid = true;
    return readiness;
}

// Three outcomes: without a private ROM copy the user is asked for one; with a copy the game
// starts at once, giving a status notice, or an error notice if that start fails. Exceptions
// become error notices too, so the caller still gets to remove the temporary file.
Notice Native::finish_module_import(const desktop::ImportResult& result) {
    try {
        desktop::game::import_module(utf8_path(result.path), utf8_path(storage));
        // Cleared before the start below, because start_rom_file sets it again if the new module
        // is rejected as well.
        module_rejected = false;
        Notice notice{static_cast<int32_t>(NoticeKind::needs_rom),
                      "The game module is installed. Now choose your ROM."};
        if (const auto rom = private_rom_path()) {
            const auto error = start_rom_file(*rom);
            notice = error ? Notice{static_cast<int32_t>(NoticeKind::error), *error}
                           : Notice{static_cast<int32_t>(NoticeKind::status), ""};
        }
        readiness_valid = false;
        if (notice.kind != static_cast<int32_t>(NoticeKind::error)) {
            log::info("VORN game module imported");
        }
        return notice;
    } catch (const std::exception& e) {
        readiness_valid = false;
        return {static_cast<int32_t>(NoticeKind::error), e.what()};
    }
}

// Sources are asked in a fixed order, and the first with something to say ends the call: the
// build, a delivered import, an import error, then a session notice. While a build runs, each call
// returns its progress, so an import result stays untaken until the build is over.
std::optional<Notice> Native::poll_notice() {
    try {
        if (auto build = desktop::Session::instance().poll_game_build()) {
            if (build->state == desktop::GameBuildState::running) {
                return Notice{static_cast<int32_t>(NoticeKind::progress), build->message};
            }
            // The build has ended, well or badly, so the cached readiness may no longer hold.
            readiness_valid = false;
            if (build->state == desktop::GameBuildState::failed) {
                return Notice{static_cast<int32_t>(NoticeKind::error), build->message};
            }
            // A finished build does not pass through start_rom_file or start_packaged_rom, so the
            // state of the previous game is cleared here.
            reset_game_state();
            return Notice{static_cast<int32_t>(NoticeKind::status), ""};
        }
        desktop::ImportResult result = desktop::take_import_result();
        // A path means a file was delivered; result.error is looked at only when the path is
        // empty.
        if (!result.path.empty()) {
            readiness_valid = false;
            Notice notice;
            if (result.kind == desktop::ImportKind::game_module) {
                notice = finish_module_import(result);
            } else if (const auto error = start_rom_file(result.path)) {
                notice = {static_cast<int32_t>(NoticeKind::error), *error};
            } else {
                notice = {static_cast<int32_t>(NoticeKind::status), ""};
            }
            std::error_code removal;
            // The delivered file is a temporary, removed whether or not its import worked, but
            // only after the calls above have used it. The error_code form does not throw on a
            // failed removal, so that costs a log warning and the notice still reaches the
            // launcher.
            std::filesystem::remove(utf8_path(result.path), removal);
            if (removal) {
                log::warning("Import temporary cleanup: %s", removal.message().c_str());
            }
            return notice;
        }
        if (!result.error.empty()) {
            readiness_valid = false;
            return Notice{static_cast<int32_t>(NoticeKind::error), result.error};
        }
        // A runtime problem the game survives, such as a save that could not
        // be written, is shown to the user like any other error.
        if (std::optional<std::string> text = desktop::Session::instance().take_notice()) {
            return Notice{static_cast<int32_t>(NoticeKind::error), *text};
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        // Neither the build poll nor the import hand-over should throw; if
        // one does, the launcher shows the text instead of the loop ending.
        readiness_valid = false;
        return Notice{static_cast<int32_t>(NoticeKind::error), e.what()};
    }
}

}  // namespace vorn::shell
