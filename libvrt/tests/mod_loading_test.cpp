#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mods/hooked_functions.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/mod_events.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/patch_sections.h"
#include "libvrt/src/sections.h"
#include "libvrt/tests/support/fake_game.h"
#include "libvrt/tests/support/mod_test_context.h"
#include "testing/mod_kit/bps_writer.h"
#include "testing/build_paths.h"
#include "testing/hostile_files/hostile_files.h"
#include "testing/mod_kit/code_mod_files.h"
#include "testing/refused_execution/refused_execution.h"
#include "Vrc/LiveRc/code_arena.h"

namespace {

namespace fs = std::filesystem;
namespace hostile = vorn::testing::hostile_files;
using vorn::testing::add_function;
using vorn::testing::code_context;
using vorn::testing::code_files;
using vorn::testing::FakeGame;
using vrt::mods::ModLoadFailure;

constexpr uint32_t addiu_v0(uint32_t value) { return 0x24020000 | value; }
constexpr uint32_t jr_ra = 0x03E00008;
// Adds 1 to the guest word at 0x80200000.
const std::vector<uint32_t> count_call = {0x3C088020, 0x8D090000, 0x25290001, 0xAD090000, jr_ra, 0};

// A second function, at 0x10, whose first instruction calls through a
// relocation: an import, an own event or a game section (by number).
void add_reference_call(Vrc::SymbolContext& s, uint16_t target, uint32_t number, uint32_t offset = 0) {
    add_function(s, 0, 0x10, {0x0C000000, 0, jr_ra, 0});  // jal; nop; jr ra; nop
    s.sections[0].relocs.push_back({0x80000010, offset, number, target, 4, true});
}

// A symbol-file edit: the mod replaces these game functions.
std::function<void(Vrc::SymbolContext&)> replaces(std::vector<Vrc::Replacement> replacements) {
    return [replacements](Vrc::SymbolContext& s) { s.replacements = replacements; };
}

// A symbol-file edit: the mod's one function adds 1 to the guest word at
// 0x80200000 and is hooked at these places.
std::function<void(Vrc::SymbolContext&)> counting_hooks(std::vector<Vrc::Hook> hooks) {
    return [hooks](Vrc::SymbolContext& s) {
        s.functions.clear();
        s.section_functions[0].clear();
        add_function(s, 0, 0, count_call, "count");
        s.hooks = hooks;
    };
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string failures_text(const std::vector<ModLoadFailure>& failures) {
    std::string text;
    for (const ModLoadFailure& f : failures) text += f.mod_id + "|" + std::to_string(f.status) + "|" + f.detail + "\n";
    return text;
}

// Failures in the order of their mod ids (mods fail in mod-index order,
// which is the scan's).
std::string failures_by_id(std::vector<ModLoadFailure> failures) {
    std::sort(failures.begin(), failures.end(),
              [](const ModLoadFailure& a, const ModLoadFailure& b) { return a.mod_id < b.mod_id; });
    return failures_text(failures);
}

// A symbol-file edit: the mod imports a function of the optional dependency
// "opt", which is never there, so linking binds the import to a stub.
void import_from_absent_dependency(Vrc::SymbolContext& s) {
    s.dependencies = {"opt"};
    s.dependencies_by_name = {{"opt", 0}};
    Vrc::ImportedFunction import{};
    import.name = "absent";
    import.dependency_index = 0;
    s.import_symbols = {import};
}

// A symbol-file edit: the mod imports these functions of one dependency, in
// this order.
std::function<void(Vrc::SymbolContext&)> imports_of(const std::string& dependency, std::vector<std::string> names) {
    return [=](Vrc::SymbolContext& s) {
        s.dependencies = {dependency};
        s.dependencies_by_name = {{dependency, 0}};
        for (const std::string& name : names) {
            Vrc::ImportedFunction import{};
            import.name = name;
            import.dependency_index = 0;
            s.import_symbols.push_back(import);
        }
    };
}

// A mod API function that reports which mod called it.
void report_caller(uint8_t*, vrt_context* ctx, size_t mod_index) { ctx->r2 = 1000 + mod_index; }

// Takes every block the code arena can still hand out, and gives them back
// when it goes.
class ExhaustedCodeArena {
public:
    ExhaustedCodeArena() {
        for (size_t size = size_t{1} << 32; size >= 4096; size /= 2) {
            while (uint8_t* block = Vrc::code_arena::take(size)) blocks_.emplace_back(block, size);
        }
    }
    ~ExhaustedCodeArena() {
        for (const auto& [block, size] : blocks_) Vrc::code_arena::give(block, size);
    }
    ExhaustedCodeArena(const ExhaustedCodeArena&) = delete;
    ExhaustedCodeArena& operator=(const ExhaustedCodeArena&) = delete;

private:
    std::vector<std::pair<uint8_t*, size_t>> blocks_;
};

class ModLoadingTest : public vorn::testing::ModContextTest {
protected:
    // A code mod with one section of `size` bytes holding one function that
    // sets r2 = 7, plus whatever `edit` adds.
    template <typename Edit>
    void add_code_mod(const std::string& id, Edit edit, const nlohmann::json& extra = nlohmann::json::object(),
                      uint32_t size = 0x40) {
        Vrc::SymbolContext symbols = code_context({{0, 0x80000000, size}});
        add_function(symbols, 0, 0, {addiu_v0(7), jr_ra, 0}, id + "_seven");
        edit(symbols);
        add_zip_mod(id, extra, code_files(symbols, std::vector<uint8_t>(size, 0)));
    }
    void add_code_mod(const std::string& id) {
        add_code_mod(id, [](Vrc::SymbolContext&) {});
    }
    std::vector<ModLoadFailure> load(const std::string& game_id = "game") {
        vrt::GameEntry game;
        game.mod_game_id = game_id;
        ram_used = 0;
        return context->load_enabled_mods_for_game(game, "", rdram, static_cast<int32_t>(0x81000000), ram_used);
    }
    // An offline mod whose function 0 sets r2 = 7 (plus its event base),
    // with an import from the absent optional dependency "opt".
    void add_offline_mod_with_absent_import(const std::string& id) {
        Vrc::SymbolContext symbols = code_context({{0, 0x80000000, 0x20}});
        add_function(symbols, 0, 0, {addiu_v0(7), jr_ra, 0}, "add_seven");
        add_function(symbols, 0, 0x10, {jr_ra, 0});
        symbols.exported_functions = {0};  // the symbol file names exported functions only
        import_from_absent_dependency(symbols);
        add_zip_mod(id, {{"optional_dependencies", {"opt"}}}, code_files(symbols, std::vector<uint8_t>(0x20, 0)),
                    id + ".offline");
        std::filesystem::copy_file(std::filesystem::path(vorn::build_paths::native_mod_dir()) / "good.offline.so",
                                   mods_folder / (id + ".offline.so"));
    }
    void empty_mods_folder() {
        std::filesystem::remove_all(mods_folder);
        std::filesystem::create_directories(mods_folder);
    }
    void enable_all() {
        ASSERT_TRUE(scan().empty());
        for (const auto& mod : context->opened_mods) context->set_mod_enabled(mod.manifest.mod_id, true, false);
    }
    void expect_released() {
        EXPECT_EQ(context->loaded_game_index, SIZE_MAX);
        EXPECT_TRUE(context->patched_base_entries.empty());
        EXPECT_EQ(vrt::mods::event_table_size(), 0u);
        EXPECT_EQ(vrt::mods::hook_table_size(), 0u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(game.entry_bytes(i), entries_before[i]) << i;
        EXPECT_EQ(vrt::find_function_at(static_cast<int32_t>(0x81000000)), nullptr);
    }

    // The last function's entry is not on 16 bytes, so it has no room for a jump.
    FakeGame game{5, 4};
    std::array<std::array<uint8_t, 16>, 4> entries_before{game.entry_bytes(0), game.entry_bytes(1),
                                                          game.entry_bytes(2), game.entry_bytes(3)};
    vrt::GuestMemory memory;
    uint8_t* rdram = memory.base();
    uint32_t ram_used = 0;
};

TEST_F(ModLoadingTest, SelectionVersionsPatchesAndDependenciesFailWithEveryMod) {
    add_zip_mod("a", {{"display_name", "First patch"}}, {{"patch.bps", "not a patch"}});
    add_zip_mod("b", {}, {{"patch.bps", "not a patch"}});
    add_zip_mod("base", {{"version", "1.1.5"}});
    add_zip_mod("needs", {{"dependencies", {"base:1.2.0", "gone:1.0.0"}}});
    add_zip_mod("future", {{"minimum_vrt_version", "9.0.0"}});
    enable_all();
    EXPECT_EQ(failures_text(load("nothing")), "nothing|1|\n");
    EXPECT_EQ(failures_text(load()), "future|2|9.0.0\n");
    expect_released();
    context->set_mod_enabled("future", false, false);
    EXPECT_EQ(failures_text(load()), "b|6|conflicts with First patch\n");
    context->set_mod_enabled("b", false, false);
    EXPECT_EQ(failures_text(load()), "a|7|\n");
    context->set_mod_enabled("a", false, false);
    EXPECT_EQ(failures_text(load()), "needs|4|requires mod \"base\" 1.2.0, got 1.1.5\nneeds|3|gone\n");
    expect_released();
}

TEST_F(ModLoadingTest, CodeModsArePlacedInTurnAndReadFailuresAreGathered) {
    add_code_mod("first", [](Vrc::SymbolContext&) {}, {}, 0x418);
    add_code_mod("second", [](Vrc::SymbolContext&) {}, {}, 0x140);
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(ram_used, 0x820u + 0x540u);
    // Mods load in mod-index order, each after the one before.
    const auto& earlier = context->opened_mods[0];
    const auto& later = context->opened_mods[1];
    const uint32_t earlier_used = earlier.manifest.mod_id == "first" ? 0x820 : 0x540;
    EXPECT_EQ(static_cast<uint32_t>(earlier.section_load_addresses[0]), 0x81000000u);
    EXPECT_EQ(static_cast<uint32_t>(later.section_load_addresses[0]), 0x81000000u + earlier_used);
    vrt_func_t* placed = vrt::find_function_at(later.section_load_addresses[0]);
    ASSERT_NE(placed, nullptr);
    vrt_context ctx{};
    placed(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 7u);

    context->release_loaded_mods();
    add_zip_mod("broken", {}, {code_files(code_context({{0, 0x80000000, 0x10}}), {})[0]});
    enable_all();
    EXPECT_EQ(failures_text(load()), "broken|5|Mod has a symbol file but no binary file\n");
    expect_released();
}

// What the code files held is freed once the code is made: neither a load
// that succeeded nor one that failed after reading them keeps the binary
// file's bytes or the functions' words.
TEST_F(ModLoadingTest, TheCodeFilesBytesAreNotKeptOnceTheLoadEnds) {
    const auto expect_no_code_bytes = [&](const std::string& id) {
        const Vrc::SymbolContext& symbols = *context->opened_mods[index_of(id)].recompiler_context;
        EXPECT_FALSE(symbols.functions.empty()) << id;
        EXPECT_EQ(symbols.rom.capacity(), 0u) << id;
        for (const Vrc::Function& function : symbols.functions) EXPECT_EQ(function.words.capacity(), 0u) << id;
    };
    add_code_mod("kept", [](Vrc::SymbolContext&) {}, {}, 0x4000);
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    expect_no_code_bytes("kept");
    context->release_loaded_mods();
    expect_no_code_bytes("kept");

    add_code_mod("unlinked", replaces({{0, 0x10, 0x1234, 0}}));
    enable_all();
    ASSERT_NE(failures_text(load()), "");
    expect_no_code_bytes("kept");
    expect_no_code_bytes("unlinked");
}

// A mod archive replaced after the scan (by a named pipe, a folder, a
// device, a file that is no zip): the load opens it again through the
// shared reader, refuses it at once and fails that mod with the reason, and
// the load is undone.
TEST_F(ModLoadingTest, AnArchiveReplacedAfterTheScanFailsItsModWithTheReason) {
    add_code_mod("code");
    add_zip_mod("patch", {}, {{"patch.bps", "never read"}});
    enable_all();
    const struct {
        std::string id;
        std::string failure;
    } mods[] = {
        {"code", "code|5|" + vrt::mods::code_mod_load_error_text(4) + ":"},
        {"patch", "patch|7|"},
    };
    for (const auto& mod : mods) {
        SCOPED_TRACE(mod.id);
        for (const auto& other : mods) context->set_mod_enabled(other.id, other.id == mod.id, false);
        const fs::path archive = mods_folder / (mod.id + ".vmod");
        hostile::for_each_hostile_file(
            archive, false, [&](const hostile::HostileFolder&, const fs::path&, const hostile::HostileCase& c) {
                const std::string failures = failures_text(load());
                EXPECT_EQ(failures.rfind(mod.failure + archive.string(), 0), 0u) << failures;
                // An archive has no size limit: the sparse file is read, and is no zip.
                const bool sparse = c.kind == hostile::Hostile::sparse_terabyte;
                EXPECT_NE(failures.find(sparse ? ": Not a zip archive" : c.refused_as), std::string::npos) << failures;
                expect_released();
            });
    }
}

TEST_F(ModLoadingTest, ReplacementsRedirectGameEntriesUntilReleased) {
    add_code_mod("replacer", replaces({{0, FakeGame::section_rom, FakeGame::vram(1), 0}}));
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(game.call(1, rdram), 7u);
    EXPECT_EQ(game.call(0, rdram), 100u);

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Mods already loaded!\n");
    EXPECT_EQ(game.call(1, rdram), 7u);

    context->release_loaded_mods();
    expect_released();
    EXPECT_EQ(game.call(1, rdram), 101u);
}

TEST_F(ModLoadingTest, LinkFailuresReleaseTheWholeLoad) {
    using Edit = std::function<void(Vrc::SymbolContext&)>;
    struct Case {
        const char* name;
        Edit second;
        std::string failure;
    };
    const std::string text11 = vrt::mods::code_mod_load_error_text(11);
    const std::string text19 = vrt::mods::code_mod_load_error_text(19);
    const std::string text13 = vrt::mods::code_mod_load_error_text(13);
    const std::string text12 = vrt::mods::code_mod_load_error_text(12);
    const std::string text10 = vrt::mods::code_mod_load_error_text(10);
    const std::string text1 = vrt::mods::code_mod_load_error_text(1);
    const auto callback_on = [](const std::string& dependency, const std::string& event) {
        return [=](Vrc::SymbolContext& s) {
            s.dependencies = {dependency};
            s.dependencies_by_name = {{dependency, 0}};
            s.dependency_events = {{0, event}};
            s.callbacks = {{0, 0}};
        };
    };
    const Case cases[] = {
        {"missing export",
         [](Vrc::SymbolContext& s) {
             s.dependencies = {"*"};
             s.dependencies_by_name = {{"*", 0}};
             Vrc::ImportedFunction import{};
             import.name = "no_such_export";
             import.dependency_index = 0;
             s.import_symbols = {import};
         },
         "second|5|" + text11 + ":*:no_such_export\n"},
        {"same function", replaces({{0, FakeGame::section_rom, FakeGame::vram(1), 0}}), text19},
        {"one function twice",
         replaces({{0, FakeGame::section_rom, FakeGame::vram(2), 0}, {0, FakeGame::section_rom, FakeGame::vram(2), 0}}),
         "second|5|" + text19 + ":second\n"},
        {"no game function", replaces({{0, 0x10, 0x1234, 0}}),
         "second|5|" + text13 + ":section: 0x10 func: 0x00001234\n"},
        {"entry off 16 bytes", replaces({{0, FakeGame::section_rom, FakeGame::vram(4), 0}}),
         "second|5|" + text1 + ":section: 0x1000 func: 0x80000440\n"},
        {"callback on a missing game event", callback_on("*", "no_such_event"),
         "second|5|" + text12 + ":*:no_such_event\n"},
        {"callback on a missing own event", callback_on(".", "missing"), "second|5|" + text12 + ":.:missing\n"},
        // Its own list has one event: number 1 would be the next mod's first.
        {"event number past the mod's events",
         [](Vrc::SymbolContext& s) {
             s.add_event_symbol("ping");
             add_reference_call(s, Vrc::section_event, 1);
         },
         "second|5|" + text10 + ":event number 1\n"},
        {"import number past the mod's imports",
         [](Vrc::SymbolContext& s) { add_reference_call(s, Vrc::section_import, 0); },
         "second|5|" + text10 + ":import number 0\n"},
        {"call into the game where no function starts",
         [](Vrc::SymbolContext& s) {
             s.reference_sections = {{FakeGame::section_rom, FakeGame::section_ram, 0x40, true}};
             add_reference_call(s, 0, 0, 4);
         },
         "second|5|" + text10 + ":section: " + hex(vrt::base_function_sections().at(FakeGame::section_rom)) +
             " func offset: 0x4\n"},
    };
    for (const Case& c : cases) {
        context->forget_opened_mods();
        empty_mods_folder();
        add_code_mod("first", replaces({{0, FakeGame::section_rom, FakeGame::vram(1), 0}}));
        add_code_mod("second", c.second);
        enable_all();
        std::string failure = c.failure;
        if (failure == text19) {
            // The mod linked later names the one linked first.
            const bool first_earlier = index_of("first") < index_of("second");
            failure = std::string(first_earlier ? "second" : "first") + "|5|" + text19 + ":" +
                      (first_earlier ? "first" : "second") + "\n";
        }
        EXPECT_EQ(failures_text(load()), failure) << c.name;
        expect_released();
        EXPECT_EQ(game.call(1, rdram), 101u) << c.name;
    }
}

TEST_F(ModLoadingTest, HookedGameFunctionsAreRegeneratedWithTheirHooks) {
    add_code_mod("hooker", counting_hooks({{0, FakeGame::section_rom, FakeGame::vram(2), 0},
                                           {0, FakeGame::section_rom, FakeGame::vram(2), 1}}));
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(game.call(2, rdram), 9u);  // the game's MIPS code, recompiled
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), 2u);
    EXPECT_EQ(game.call(3, rdram), 103u);

    context->release_loaded_mods();
    expect_released();
    EXPECT_EQ(game.call(2, rdram), 102u);
}

TEST_F(ModLoadingTest, WhatIsSelectedDependsOnTheGameModeAndDependenciesAndThePatchIsInstalled) {
    const std::vector<uint8_t> rom(vrt::get_rom().begin(), vrt::get_rom().end());
    vorn::testing::mod_kit::BpsWriter patch(rom);
    patch.source_read(0x10);
    patch.target_read(std::vector<uint8_t>{0xAB, 0xCD});
    patch.source_copy(rom.size() - 0x12, 2);
    const std::vector<uint8_t> patch_bytes = patch.finish();
    add_zip_mod("patcher", {}, {{"patch.bps", std::string(patch_bytes.begin(), patch_bytes.end())}});
    add_zip_mod("mode_a", {{"custom_gamemode", true}});
    add_zip_mod("plain", {{"dependencies", {"dep_only"}}});
    add_zip_mod("dep_only", {{"enabled_by_default", false}});
    ASSERT_TRUE(scan().empty());
    ASSERT_FALSE(context->enabled_mods.contains("dep_only"));
    struct Case {
        const char* game_mode;
        std::vector<std::string> loaded;
    };
    const Case cases[] = {
        {"", {"dep_only", "patcher", "plain"}},
        {"mode_a", {"dep_only", "mode_a", "patcher", "plain"}},
        {"mode_b", {"dep_only", "patcher", "plain"}},
    };
    for (const Case& c : cases) {
        vrt::set_rom_contents(std::vector<uint8_t>(rom));
        vrt::GameEntry game_entry;
        game_entry.mod_game_id = "game";
        ASSERT_EQ(failures_text(context->load_enabled_mods_for_game(game_entry, c.game_mode, rdram,
                                                                    static_cast<int32_t>(0x81000000), ram_used)),
                  "")
            << c.game_mode;
        std::vector<std::string> loaded;
        for (const auto& [id, index] : context->loaded_mods_by_id) loaded.push_back(id);
        std::sort(loaded.begin(), loaded.end());
        EXPECT_EQ(loaded, c.loaded) << c.game_mode;
        const std::span<const uint8_t> installed = vrt::get_rom();
        EXPECT_TRUE(std::equal(installed.begin(), installed.end(), patch.target().begin(), patch.target().end()))
            << c.game_mode;
        context->release_loaded_mods();
    }
}

TEST_F(ModLoadingTest, EventCallbacksAttachToGameModAndOwnEventsAndSkipAnAbsentOptionalDependency) {
    const char* const game_events[] = {"on_frame", nullptr};
    vrt::register_base_events(game_events);
    add_code_mod("talker", [](Vrc::SymbolContext& s) { s.add_event_symbol("ping"); });
    add_code_mod("listener", [](Vrc::SymbolContext& s) {
        add_function(s, 0, 0x10, count_call, "count");
        s.add_event_symbol("mine");
        s.dependencies = {"*", ".", "talker", "opt"};
        s.dependencies_by_name = {{"*", 0}, {".", 1}, {"talker", 2}, {"opt", 3}};
        s.dependency_events = {{0, "on_frame"}, {1, "mine"}, {2, "ping"}, {3, "gone"}};
        s.callbacks = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    }, {{"dependencies", {"talker"}}, {"optional_dependencies", {"opt"}}});
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    vrt::mods::OpenedMod& listener = context->opened_mods[index_of("listener")];
    size_t mine = 0;
    size_t ping = 0;
    ASSERT_TRUE(listener.find_event("mine", mine));
    ASSERT_TRUE(context->opened_mods[index_of("talker")].find_event("ping", ping));
    uint32_t expected = 0;
    for (const size_t event : {size_t{0}, mine, ping}) {
        vrt_context ctx{};
        vrt::mods::trigger_mod_event(rdram, &ctx, static_cast<uint32_t>(event));
        EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), ++expected) << event;
    }

    // Linked again with "opt" required: its absence is no longer skipped.
    listener.manifest.dependencies[listener.manifest.dependency_index.at("opt")].optional = false;
    std::string detail;
    EXPECT_EQ(context->link_mod_symbols(listener, index_of("listener"), {}, detail), 1);
    EXPECT_EQ(detail, "Failed to find callback dependency while loading code: opt");
    context->release_loaded_mods();
}

// Game function 2 is also the project's patch function, whose MIPS code
// (addiu v0, zero, 55; jr ra) is in the patch data, held in guest memory's
// word order as the game start copies it.
class PatchedGameFunctionTest : public ModLoadingTest {
protected:
    PatchedGameFunctionTest() {
        vrt::register_patches(reinterpret_cast<const uint8_t*>(patch_words.data()), sizeof patch_words,
                              &patch_section, 1);
    }
    ~PatchedGameFunctionTest() override { vrt::register_patches(nullptr, 0, nullptr, 0); }

    std::array<uint32_t, 4> patch_words{addiu_v0(55), jr_ra, 0, 0};
    FuncEntry patch_function{game.function(2), 0, 0x10};
    SectionTableEntry patch_section{0, 0x80801000, 0x10, &patch_function, 1, nullptr, 0, 0};
};

TEST_F(PatchedGameFunctionTest, OnlyAForcedReplacementOverridesThePatchAndHooksRunThePatchCode) {
    const std::string text18 = vrt::mods::code_mod_load_error_text(18);
    add_code_mod("unforced", replaces({{0, FakeGame::section_rom, FakeGame::vram(2), 0}}));
    enable_all();
    EXPECT_EQ(failures_text(load()), "unforced|5|" + text18 + ":section: 0x1000 func: 0x80000420\n");
    expect_released();

    empty_mods_folder();
    add_code_mod("forced", replaces({{0, FakeGame::section_rom, FakeGame::vram(2), 1}}));
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(game.call(2, rdram), 7u);
    context->release_loaded_mods();

    empty_mods_folder();
    add_code_mod("hooker", counting_hooks({{0, FakeGame::section_rom, FakeGame::vram(2), 0}}));
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(game.call(2, rdram), 55u);  // the patch code, recompiled with the hook
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), 1u);
}

TEST_F(ModLoadingTest, ALiveReplacementCarriesAnotherModsHook) {
    add_code_mod("replacer", replaces({{0, FakeGame::section_rom, FakeGame::vram(1), 0}}));
    add_code_mod("hooker", counting_hooks({{0, FakeGame::section_rom, FakeGame::vram(1), 0}}));
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(game.call(1, rdram), 7u);  // the replacement
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), 1u);  // with the hook at its entry
    EXPECT_EQ(game.call(1, rdram), 7u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), 2u);
}

TEST_F(ModLoadingTest, CollectingHookedFunctionsNamesTheFirstFaultyHook) {
    const std::string missing = vrt::mods::code_mod_load_error_text(15) + ":section: 0x";
    const std::string unhookable = vrt::mods::code_mod_load_error_text(16) + ":section: 0x";
    struct Case {
        std::vector<vrt::mods::HookedFunction> hooks;
        size_t image_size;
        std::string failure;
        size_t functions;
    };
    const Case cases[] = {
        {{{0x1000, FakeGame::vram(1), false, 0}, {0x1000, FakeGame::vram(1), true, 1}}, 0x2000, "", 1},
        {{{0x1000, FakeGame::vram(0), false, 0}, {0x1000, FakeGame::vram(3), true, 1}}, 0x2000, "", 2},
        {{{0x2000, 0x80000400, false, 0}}, 0x2000, "|5|" + missing + "2000 func: 0x80000400\n", 0},
        {{{0x1000, 0x80000404, false, 0}}, 0x2000, "|5|" + missing + "1000 func: 0x80000404\n", 0},
        {{{0x1000, FakeGame::vram(0), false, 0}, {0x1000, FakeGame::vram(1), false, 1}}, 0x1018,
         "|5|" + unhookable + "1000 func: 0x80000410\n", 1},
    };
    const vrt::mods::PatchFunctionMap no_patches;
    for (const Case& c : cases) {
        vrt::mods::HookedFunctionSet set;
        const auto failures = vrt::mods::collect_hooked_functions(
            c.hooks, vrt::mods::game_section_source(vrt::base_function_sections(), no_patches, c.image_size), set);
        EXPECT_EQ(failures_text(failures), c.failure);
        EXPECT_EQ(set.functions.size(), c.functions);
        if (c.failure.empty()) {
            EXPECT_EQ(set.sections.size(), 1u);
            EXPECT_EQ(set.native_entries.front(), game.function(c.hooks.front().vram == FakeGame::vram(1) ? 1 : 0));
        }
    }
    // One function hooked at its entry and its return: one function, both maps.
    vrt::mods::HookedFunctionSet set;
    ASSERT_TRUE(vrt::mods::collect_hooked_functions(cases[0].hooks,
                                                    vrt::mods::game_section_source(vrt::base_function_sections(),
                                                                                   no_patches, 0x2000),
                                                    set)
                    .empty());
    EXPECT_EQ(set.entry_hooks, (std::unordered_map<size_t, size_t>{{0, 0}}));
    EXPECT_EQ(set.return_hooks, (std::unordered_map<size_t, size_t>{{0, 1}}));
}

TEST_F(ModLoadingTest, NoRescanWhileModsAreLoaded) {
    add_code_mod("kept");
    enable_all();
    ASSERT_EQ(failures_text(load()), "");
    add_zip_mod("late");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(context->discover_mods(mods_folder).empty());
    context->forget_opened_mods();
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(context->opened_mods.size(), 1u);
    EXPECT_EQ(context->opened_mods[0].manifest.mod_id, "kept");
    context->release_loaded_mods();
    EXPECT_EQ(scan().size(), 0u);
    EXPECT_EQ(context->opened_mods.size(), 2u);
}

using ModLoadingDeathTest = ModLoadingTest;

TEST_F(ModLoadingDeathTest, CallingAnImportOfAnUnmetOptionalDependencyEndsTheProgram) {
    add_code_mod("user", [](Vrc::SymbolContext& s) {
        s.dependencies = {"opt"};
        s.dependencies_by_name = {{"opt", 0}};
        Vrc::ImportedFunction import{};
        import.name = "helper";
        import.dependency_index = 0;
        s.import_symbols = {import};
    }, {{"optional_dependencies", {"opt:1.0.0"}}});
    enable_all();
    {
        std::lock_guard lock(vrt::mod_context_mutex);
        vrt::mod_context().opened_mods.clear();
    }
    ASSERT_EQ(failures_text(load()), "");
    ASSERT_FALSE(context->trampolines.empty());
    vrt_func_t* stub = context->trampolines.entry(context->trampolines.size() - 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message names the mod through the runtime's own context.
    EXPECT_EXIT(
        {
            std::swap(vrt::mod_context().opened_mods, context->opened_mods);
            vrt_context ctx{};
            stub(rdram, &ctx);
        },
        ::testing::ExitedWithCode(1),
        "Fatal error in mod \"Mod user\": Called function \"helper\" in unmet optional dependency \"opt\"\\.");
}

// A host that will not make memory executable. The code made for a load is
// sealed when the load ends, and a refusal then fails the load as a refusal
// of one mod's code fails it outside a load: each mod whose own code cannot
// run as not recompiled, its handle dropped; when only the load's shared code
// was refused (here the stub of an offline mod's import), as an internal
// error. The process goes on, the whole load is released, and none of its
// code stays unsealed: once the host allows it, the same mods load and run.
TEST_F(ModLoadingTest, ALoadWhoseCodeTheHostRefusesToMakeExecutableFails) {
    const nlohmann::json optional_opt = {{"optional_dependencies", {"opt"}}};
    // A replacement whose import is bound to a stub, and a hook that
    // regenerates a game function.
    add_code_mod("replacer", [](Vrc::SymbolContext& s) {
        replaces({{0, FakeGame::section_rom, FakeGame::vram(1), 0}})(s);
        import_from_absent_dependency(s);
    }, optional_opt);
    add_code_mod("hooker", counting_hooks({{0, FakeGame::section_rom, FakeGame::vram(2), 0}}));
    enable_all();
    const std::string not_recompiled = "|5|" + vrt::mods::code_mod_load_error_text(9) + "\n";
    {
        const vorn::testing::RefusedExecution host;
        EXPECT_EQ(failures_by_id(load()), "hooker" + not_recompiled + "replacer" + not_recompiled);
        EXPECT_GT(host.refusals(), 0u);
    }
    expect_released();
    for (const char* id : {"replacer", "hooker"}) {
        EXPECT_EQ(context->opened_mods[index_of(id)].code_handle, nullptr) << id;
    }
    EXPECT_EQ(game.call(1, rdram), 101u);
    EXPECT_EQ(game.call(2, rdram), 102u);
    ASSERT_EQ(failures_text(load()), "");
    EXPECT_EQ(game.call(1, rdram), 7u);
    EXPECT_EQ(game.call(2, rdram), 9u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), 1u);
    context->release_loaded_mods();

    // An offline mod: its functions are the library's, its stub is generated.
    context->forget_opened_mods();
    empty_mods_folder();
    add_offline_mod_with_absent_import("offline");
    enable_all();
    {
        const vorn::testing::RefusedExecution host;
        EXPECT_EQ(failures_text(load()), "|5|" + vrt::mods::code_mod_load_error_text(1) + "\n");
        EXPECT_GT(host.refusals(), 0u);
    }
    expect_released();
    const vrt::mods::OpenedMod& offline = context->opened_mods[index_of("offline")];
    ASSERT_NE(offline.code_handle, nullptr);
    ASSERT_EQ(failures_text(load()), "");
    vrt_func_t* placed = vrt::find_function_at(static_cast<int32_t>(0x81000000));
    ASSERT_NE(placed, nullptr);
    vrt_context ctx{};
    placed(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 7u + offline.code_handle->base_event_index());
    context->release_loaded_mods();
}

// Imports of one function share one stub, and stubs share blocks: the code
// memory a load takes grows with the functions its imports call, not with
// how often they are listed. The last import still reaches its function.
TEST_F(ModLoadingTest, ImportsTakeCodeMemoryByTheFunctionsTheyCall) {
    vrt::register_ext_base_export("report_caller", report_caller);
    const nlohmann::json optional_opt = {{"optional_dependencies", {"opt"}}};
    constexpr size_t listed = 4000;
    const auto names = [](size_t count, size_t distinct, const std::string& prefix) {
        std::vector<std::string> result;
        for (size_t i = 0; i < count; ++i) result.push_back(distinct == 1 ? prefix : prefix + std::to_string(i % distinct));
        return result;
    };
    struct Case {
        const char* name;
        std::string dependency;
        size_t distinct;
        std::vector<std::string> imports;
    };
    const Case cases[] = {
        {"one absent function", "opt", 1, names(listed, 1, "absent")},
        {"two absent functions in turn", "opt", 2, names(listed, 2, "absent")},
        {"as many absent functions", "opt", listed, names(listed, listed, "absent")},
        {"one mod API function", "*", 1, names(listed, 1, "report_caller")},
    };
    // What a load takes beside the mod's own code, which is the same in
    // every case: one import of one function.
    const auto code_memory_of_load = [&](const std::vector<std::string>& imports, const std::string& dependency) {
        context->forget_opened_mods();
        empty_mods_folder();
        add_code_mod("importer", [&](Vrc::SymbolContext& s) {
            imports_of(dependency, imports)(s);
            add_reference_call(s, Vrc::section_import, static_cast<uint32_t>(imports.size() - 1));
        }, optional_opt);
        enable_all();
        const size_t before = Vrc::code_arena::bytes_in_use();
        EXPECT_EQ(failures_text(load()), "");
        return Vrc::code_arena::bytes_in_use() - before;
    };
    for (const Case& c : cases) {
        const size_t alone = code_memory_of_load({c.imports.back()}, c.dependency);
        context->release_loaded_mods();
        const size_t stub_pages = (c.distinct * 32 + 4095) / 4096;
        EXPECT_LE(code_memory_of_load(c.imports, c.dependency), alone + stub_pages * 4096) << c.name;
        if (c.dependency == "*") {
            vrt_func_t* caller = vrt::find_function_at(static_cast<int32_t>(0x81000010));
            ASSERT_NE(caller, nullptr) << c.name;
            vrt_context ctx{};
            caller(rdram, &ctx);
            EXPECT_EQ(ctx.r2, 1000 + index_of("importer")) << c.name;
        }
        context->release_loaded_mods();
    }
}

// When the code arena cannot place a load's code, be it the mod's own code
// or only the stub of its import, the mod fails as code that cannot be made
// runnable, and nothing of the load stays registered: no entry without code
// is ever called. Once there is room, the same mods load and run.
TEST_F(ModLoadingTest, ALoadWhoseCodeCannotBePlacedFailsAndIsUndone) {
    for (const bool offline : {false, true}) {
        const char* name = offline ? "an offline mod's stub" : "recompiled code";
        context->forget_opened_mods();
        empty_mods_folder();
        if (offline) {
            add_offline_mod_with_absent_import("placed");
        } else {
            add_code_mod("placed", import_from_absent_dependency, {{"optional_dependencies", {"opt"}}});
        }
        enable_all();
        {
            const ExhaustedCodeArena full;
            EXPECT_EQ(failures_text(load()), "placed|5|" + vrt::mods::code_mod_load_error_text(9) + "\n") << name;
            expect_released();
            EXPECT_TRUE(context->trampolines.empty()) << name;
        }
        ASSERT_EQ(failures_text(load()), "") << name;
        vrt_func_t* placed = vrt::find_function_at(static_cast<int32_t>(0x81000000));
        ASSERT_NE(placed, nullptr) << name;
        vrt_context ctx{};
        placed(rdram, &ctx);
        // The library's function adds its event base.
        const uint32_t event_base = context->opened_mods[index_of("placed")].code_handle->base_event_index();
        EXPECT_EQ(ctx.r2, 7u + (offline ? event_base : 0)) << name;
        context->release_loaded_mods();
    }
}

}  // namespace
