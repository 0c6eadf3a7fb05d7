/*
 * Runs one build at a time on a worker thread and reports it through a shared Impl. start()
 * creates a fresh Impl and the thread, run_build() does the work and sets `done` as its last step,
 * and poll() copies the progress text and, once `done` is set, joins the thread, hands over the
 * ROM and drops the Impl. The mutex covers the text and the failure flag; the ROM bytes rely on
 * that order around `done` instead.
 */
#include "desktop/game_build.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/log.h"
#include "setup/build_run.h"
#include "setup/setup_error.h"

namespace vorn::desktop {

struct GameBuild::Impl {
    std::mutex mutex;
    std::string message = "Preparing the game...";  // guarded by mutex
    bool failed = false;                              // guarded by mutex
    std::string rom_bytes;  // written by the worker before done, read after
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
};

namespace {

void run_build(const std::shared_ptr<GameBuild::Impl>& impl, setup::Options& options,
               const setup::CommandRunner& runner, const GameBuild::SetupFunction& setup) {
    setup::Reporter reporter;
    reporter.step = [&impl](int index, int total, const std::string& text) {
        log::info("VORN game build [%d/%d] %s", index, total, text.c_str());
        std::lock_guard lock(impl->mutex);
        impl->message = "Building the game from your ROM (one time)\n\n[" + std::to_string(index) + "/" +
                        std::to_string(total) + "] " + text;
    };
    reporter.detail = [](const std::string& text) { log::info("VORN game build: %s", text.c_str()); };
    const setup::CommandRunner cancellable = setup::cancellable_runner(runner, &impl->cancelled);
    try {
        setup(options, cancellable, reporter);
        if (options.rom_bytes.has_value()) {
            // Reached only when the setup returned normally, so a failed build hands back no ROM
            // bytes.
            impl->rom_bytes = std::move(*options.rom_bytes);
        }
    } catch (const std::exception& e) {
        // Only the program's end cancels a build: that is no failure to report.
        const bool cancelled = impl->cancelled.load() && std::string_view(e.what()) == setup::cancelled_message;
        // The flag alone is not enough: a real failure that coincides with a cancel has another
        // message and is still logged as an error.
        if (cancelled) {
            log::info("VORN game build: %s", e.what());
        } else {
            log::error("VORN game build failed: %s", e.what());
        }
        std::lock_guard lock(impl->mutex);
        impl->failed = true;
        impl->message = cancelled ? std::string(e.what()) : std::string("Building the game failed:\n") + e.what();
    }
    // This comes after all other writes, so a poll() that sees true finds the final message,
    // failure flag and ROM bytes.
    impl->done.exchange(true);
}

}  // namespace

GameBuild::GameBuild() : GameBuild(setup::run_setup) {}

GameBuild::GameBuild(SetupFunction setup) : setup_(std::move(setup)) {}

GameBuild::~GameBuild() {
    // The worker is joined, never left behind: the cancel flag stops the
    // program that runs (its whole process group) and every later one.
    if (impl && worker.joinable()) {
        // The flag must be set before the join, which would otherwise wait for the whole build.
        impl->cancelled.store(true);
    }
    if (worker.joinable()) {
        worker.join();
    }
    impl.reset();
}

void GameBuild::set_setup_function(SetupFunction setup) {
    if (!running()) {
        setup_ = std::move(setup);
    }
}

bool GameBuild::running() const { return impl && !impl->done.load(); }

void GameBuild::start(setup::Options options, setup::CommandRunner runner) {
    if (running()) {
        return;
    }
    // A finished build that was never polled still has a joinable thread, and assigning over one
    // would terminate the program.
    if (worker.joinable()) {
        worker.join();
    }
    impl = std::make_shared<Impl>();
    // The worker gets its own copies and its own share of Impl. The lambda is mutable because
    // run_build moves the ROM out of the options.
    worker = std::thread([impl = impl, options = std::move(options), runner = std::move(runner),
                          setup = setup_]() mutable { run_build(impl, options, runner, setup); });
}

void GameBuild::start_from_rom(std::vector<std::uint8_t>&& rom, const std::filesystem::path& storage) {
    // Tested here as well as in start(), so a refused call returns before the caller's ROM is
    // cleared.
    if (running()) {
        return;
    }
    setup::Options options = make_build_options(storage);
    options.rom_bytes.emplace(rom.begin(), rom.end());
    rom.clear();
    rom.shrink_to_fit();
    start(std::move(options), setup::run_command);
}

std::unique_ptr<GameBuild::Status> GameBuild::poll() {
    if (!impl) {
        return nullptr;
    }
    // `done` is read before the text. Read afterwards, it could pair an old message and failed =
    // false with a build that had just failed; this way the final state simply waits for the next
    // poll.
    const bool done = impl->done.load();
    auto status = std::make_unique<Status>();
    {
        std::lock_guard lock(impl->mutex);
        status->message = impl->message;
        status->failed = impl->failed;
    }
    status->running = !done;
    if (status->running) {
        return status;
    }
    if (worker.joinable()) {
        worker.join();
    }
    if (!status->failed) {
        status->rom.assign(impl->rom_bytes.begin(), impl->rom_bytes.end());
    }
    impl.reset();
    return status;
}

}  // namespace vorn::desktop
