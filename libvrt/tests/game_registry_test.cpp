/*
 * Tests for registering, starting and quitting games, the save type queries and the way a guest
 * thread is entered. The tests work on the runtime's global state: a registration feeds both the
 * game registry and the mod context's id table, and starting a game sets the current id, mode and
 * state that later queries and thread entry read. No test resets these globals, yet several assert
 * on their initial values, so each relies on starting with fresh ones.
 */
#include <gtest/gtest.h>

#include <optional>

#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/sections.h"
#include "testing/kit/guest_test_kit.h"

namespace {

vrt::GameEntry make_game(const std::string& id, const std::string& display_name, const std::string& mod_game_id = "") {
    vrt::GameEntry game;
    game.game_id = id;
    game.display_name = display_name;
    game.mod_game_id = mod_game_id;
    return game;
}

// Returns a copy made under the mutex, so the caller can compare it after the lock is released.
std::unordered_map<std::string, size_t> mod_game_ids() {
    std::lock_guard lock(vrt::mod_context_mutex);
    return vrt::mod_context().mod_game_ids;
}

// A repeated game id still returns true and keeps the first entry, but its mod id is added all the
// same: "other" gets index 1 although the second "g" is dropped. "h" has an empty mod id and adds
// nothing.
TEST(GameRegistryTest, FirstRegistrationWinsAndOnlyNonEmptyModIdsAreRegistered) {
    EXPECT_TRUE(vrt::register_game(make_game("g", "First", "mod-game")));
    EXPECT_TRUE(vrt::register_game(make_game("g", "Second", "other")));
    EXPECT_TRUE(vrt::register_game(make_game("h", "No mods")));
    EXPECT_EQ(vrt::game_registry.at("g").display_name, "First");
    EXPECT_EQ(mod_game_ids(), (std::unordered_map<std::string, size_t>{{"mod-game", 0}, {"other", 1}}));
}

TEST(GameRegistryDeathTest, EmptyDisplayNameIsFatal) {
    EXPECT_EXIT(vrt::register_game(make_game("g", "")), ::testing::ExitedWithCode(1),
                "Game display name was not set.\nExiting with exit status '1'. Function register_game");
}

TEST(GameRegistryTest, StartGameTwiceReplacesGameAndMode) {
    vrt::register_game(make_game("a", "A", "mods-a"));
    vrt::register_game(make_game("b", "B", "mods-b"));
    EXPECT_THROW(vrt::current_game_id(), std::bad_optional_access);
    vrt::start_game("a", "mode 1");
    vrt::start_game("b", "mode 2");
    EXPECT_EQ(vrt::current_game_id(), "b");
    EXPECT_EQ(vrt::current_game_mode, "mode 2");
    EXPECT_EQ(vrt::current_mod_game_id(), "mods-b");
    EXPECT_EQ(vrt::game_state.load(), vrt::game_state_started);
    EXPECT_EQ(vrt::get_latest_game_mode(), "mode 2");
}

// The id is not registered in this test; starting and quitting work without an entry.
TEST(GameRegistryTest, QuitAfterStartKeepsTheStartedState) {
    vrt::start_game("a", "");
    vrt::quit();
    EXPECT_TRUE(vrt::runtime_exited.load());
    EXPECT_EQ(vrt::game_state.load(), vrt::game_state_started);
}

// The state differs from a real start, yet is_game_started() reports true for both.
TEST(GameRegistryTest, QuitBeforeStartCountsAsStarted) {
    EXPECT_FALSE(vrt::is_game_started());
    vrt::quit();
    EXPECT_EQ(vrt::game_state.load(), vrt::game_state_quit_before_start);
    EXPECT_TRUE(vrt::is_game_started());
}

// Both EEPROM sizes answer the same query, and "any" allows all three kinds.
TEST(GameRegistryTest, SaveTypeQueries) {
    struct Case {
        vrt::SaveType type;
        bool eeprom, sram, flashram;
    };
    const Case cases[] = {
        {vrt::SaveType::none, false, false, false},   {vrt::SaveType::eep4k, true, false, false},
        {vrt::SaveType::eep16k, true, false, false},  {vrt::SaveType::sram, false, true, false},
        {vrt::SaveType::flashram, false, false, true}, {vrt::SaveType::any, true, true, true},
    };
    for (const Case& c : cases) {
        vrt::set_save_type(c.type);
        EXPECT_EQ(vrt::get_save_type(), c.type);
        EXPECT_EQ(vrt::eeprom_allowed(), c.eeprom) << static_cast<int>(c.type);
        EXPECT_EQ(vrt::sram_allowed(), c.sram) << static_cast<int>(c.type);
        EXPECT_EQ(vrt::flashram_allowed(), c.flashram) << static_cast<int>(c.type);
    }
}

// What the thread init and the entry function saw.
struct Seen {
    uint64_t r4 = 0, r29 = 0;
    bool f_odd_at_f0_high = false;
    int calls = 0;
} thread_init_seen, entry_seen;

// The call number is the sum of both records plus one: the init gets 0 + 0 + 1 = 1, then the entry
// 1 + 0 + 1 = 2. In the reverse order the numbers would swap, which is how the test proves the
// sequence.
void record_registers(Seen& seen, vrt_context* ctx) {
    seen.r4 = ctx->r4;
    seen.r29 = ctx->r29;
    seen.f_odd_at_f0_high = ctx->f_odd == reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + 260);
    seen.calls = thread_init_seen.calls + entry_seen.calls + 1;
    ctx->r4 = 0;  // the entry must still see what the init left
}

TEST(RunThreadEntryTest, PreparesRegistersAndRunsThreadInitBeforeTheEntry) {
    vrt::GameEntry game = make_game("g", "G");
    game.thread_init = [](uint8_t*, vrt_context* ctx) { record_registers(thread_init_seen, ctx); };
    vrt::register_game(game);
    vrt::start_game("g", "");
    // Must be the address passed to run_thread_entry below, here in its signed form.
    vrt::set_function_at(static_cast<int32_t>(0x80012340),
                         [](uint8_t*, vrt_context* ctx) { record_registers(entry_seen, ctx); });
    vrt::GuestMemory memory;
    vrt::run_thread_entry(memory.base(), 0x80012340, 0x807FFFF0, 0x80001234);

    EXPECT_EQ(thread_init_seen.calls, 1);
    // Guest addresses are sign-extended into 64-bit registers: 0x80001234 has bit 31 set, so the
    // upper half becomes all ones.
    EXPECT_EQ(thread_init_seen.r4, 0xFFFFFFFF80001234ull);
    EXPECT_EQ(thread_init_seen.r29, 0xFFFFFFFF807FFFF0ull);
    EXPECT_TRUE(thread_init_seen.f_odd_at_f0_high);
    EXPECT_EQ(entry_seen.calls, 2);
    // Zero, not the argument, shows that init and entry share one context that is not set up again
    // in between.
    EXPECT_EQ(entry_seen.r4, 0u);
    EXPECT_EQ(entry_seen.r29, 0xFFFFFFFF807FFFF0ull);
}

TEST(RunThreadEntryTest, WithoutACurrentGameThrows) {
    vrt::GuestMemory memory;
    EXPECT_THROW(vrt::run_thread_entry(memory.base(), 0x80012340, 0x807FFFF0, 0), std::bad_optional_access);
}

}  // namespace
