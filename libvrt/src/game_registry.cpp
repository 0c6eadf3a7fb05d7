/*
 * Keeps the registered games and the choice of which one runs, and sets up the registers a guest
 * thread starts with. register_game fills the registry, start_game publishes the chosen id and
 * wakes whoever waits on game_state, and run_thread_entry later looks that id up to find the
 * game's thread_init. The chosen game is guarded by runtime_mutex, the registry by registry_mutex
 * and the mod context by mod_context_mutex.
 */
#include "libvrt/src/game_registry.h"

#include <atomic>
#include <cstring>

#include "guestcore/runtime_flags.h"
#include "guestcore/thread_entry.h"
#include "guestos/errors.h"
#include "libvrt/src/sections.h"

namespace vrt {

std::unordered_map<std::string, GameEntry> game_registry;
std::mutex registry_mutex;
std::unordered_set<std::string> verified_roms;
std::optional<std::string> current_game;
std::string current_game_mode;
std::mutex mod_context_mutex;

namespace {
std::filesystem::path storage_folder;
std::atomic<SaveType> started_save_type{SaveType::none};

// Guest registers are 64 bits wide and hold 32-bit values sign-extended: 0x80001000 becomes
// 0xFFFFFFFF80001000.
uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Guest threads run the started game's code through this hook.
const bool thread_entry_installed = set_thread_entry(&run_thread_entry);
}  // namespace

mods::ModContext& mod_context() {
    static mods::ModContext context;
    return context;
}

bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        guestos::report_runtime_error("Game display name was not set.");
        guestos::fatal_exit(__FILE__, __LINE__, "register_game", 1);
    }
    {
        std::lock_guard lock(registry_mutex);
        // try_emplace leaves an existing entry untouched, yet the mod game id of a repeated
        // registration is still passed on below.
        game_registry.try_emplace(entry.game_id, entry);
    }
    if (!entry.mod_game_id.empty()) {
        std::lock_guard lock(mod_context_mutex);
        mod_context().add_mod_game_id(entry.mod_game_id);
    }
    return true;
}

void start_game(const std::string& game_id, const std::string& game_mode) {
    std::lock_guard lock(runtime_mutex);
    current_game_mode = game_mode;
    current_game = game_id;
    game_state.store(game_state_started);
    game_state.notify_all();
    // Taken while runtime_mutex is still held, so code that holds mod_context_mutex must not wait
    // for runtime_mutex, or the two can deadlock.
    std::lock_guard mods_lock(mod_context_mutex);
    mod_context().set_latest_game_mode(game_mode);
}

void set_storage_folder(const std::filesystem::path& folder) { storage_folder = folder; }
std::filesystem::path get_storage_folder() { return storage_folder; }

std::string current_game_id() {
    std::lock_guard lock(runtime_mutex);
    return current_game.value();
}

std::string current_mod_game_id() {
    // Copied first, so runtime_mutex is released before registry_mutex is taken. The lookup throws
    // std::out_of_range for an id that was not registered.
    const std::string game_id = current_game_id();
    std::lock_guard lock(registry_mutex);
    return game_registry.at(game_id).mod_game_id;
}

void set_save_type(SaveType type) { started_save_type.store(type); }
SaveType get_save_type() { return started_save_type.load(); }

bool eeprom_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::eep4k || type == SaveType::eep16k || type == SaveType::any;
}
bool sram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::sram || type == SaveType::any;
}
bool flashram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::flashram || type == SaveType::any;
}

void run_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument) {
    vrt_context context;
    std::memset(&context, 0, sizeof(context));
    context.r4 = sign_extend(argument);
    context.r29 = sign_extend(stack_pointer);
    // Has to follow the memset, which would clear it. It points into this very context, one 32-bit
    // word past the low half of f0.
    context.f_odd = &context.f0.u32l + 1;

    vrt_func_t* thread_init;
    {
        const std::string game_id = current_game_id();
        std::lock_guard lock(registry_mutex);
        // Only the pointer is taken under the lock, so registry_mutex is free while guest code
        // runs.
        thread_init = game_registry.at(game_id).thread_init;
    }
    if (thread_init != nullptr) {
        thread_init(rdram, &context);
    }
    get_function(static_cast<int32_t>(entry))(rdram, &context);
}

}  // namespace vrt
