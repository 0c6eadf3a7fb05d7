// Mod code's hot paths beside baselines in the same binary: hook and event
// triggers with 1 and 4 callbacks beside direct calls of the same callbacks
// plus the register-file copies the trigger contract makes; loading 20 code
// mods of 50 functions beside the live generator compiling the same
// functions alone; regenerating 100 hooked game functions; and loading a mod
// that lists 100,000 imports of one function beside one that lists it once.
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Vrc/LiveRc/code_arena.h"
#include "Vrc/LiveRc/live_generator.h"
#include "guestcore/guest_memory.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/mod_events.h"
#include "libvrt/src/mods/mod_hooks.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/sections.h"
#include "testing/mod_kit/code_mod_files.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"

namespace {

// Adds r4 to r8 and ignores the memory pointer, which is why the benchmarks can pass nullptr for
// it. Each of them sets r4 to 1, so one call raises r8 by one.
void bump(uint8_t*, vrt_context* ctx) { ctx->r8 += ctx->r4; }

// One static context serves every call, so building it stays out of the hook timings. Its four
// positions match the indices 0 to 3 that the Arg(4) run registers; a larger Arg needs more
// entries here.
vrt::mods::ModContext& ordered_context() {
    static vrt::mods::ModContext context;
    context.mod_order_positions = {0, 1, 2, 3};
    return context;
}

void BM_HookTrigger(benchmark::State& state) {
    const auto callbacks = static_cast<size_t>(state.range(0));
    // The table is shared by the whole process, and the benchmark library calls this function
    // again for each Arg and while it settles the iteration count. Clearing first keeps callbacks
    // of an earlier call out of this run's count.
    vrt::mods::clear_hook_table();
    vrt::mods::resize_hook_table(1);
    for (size_t i = 0; i < callbacks; ++i) vrt::mods::add_hook_callback(0, i, bump);
    // Sorting happens once, after the last callback is added and before the timed loop, so the
    // loop measures triggering only.
    vrt::mods::sort_hook_callbacks(ordered_context());
    vrt_context ctx{};
    ctx.r4 = 1;
    for (auto _ : state) {
        vrt::mods::trigger_hook_slot(nullptr, &ctx, 0);
        benchmark::DoNotOptimize(ctx);
    }
}

void BM_EventTrigger(benchmark::State& state) {
    const auto callbacks = static_cast<size_t>(state.range(0));
    // As with the hook table, callbacks left by an earlier call would otherwise add to the number
    // this run is meant to trigger.
    vrt::mods::clear_event_table();
    vrt::mods::resize_event_table(1);
    for (size_t i = 0; i < callbacks; ++i) vrt::mods::add_event_callback(0, i, bump);
    vrt_context ctx{};
    ctx.r4 = 1;
    for (auto _ : state) {
        vrt::mods::trigger_mod_event(nullptr, &ctx, 0);
        benchmark::DoNotOptimize(ctx);
    }
}

// The same callbacks called directly, with one save of the register file
// and one copy back after each callback.
void BM_DirectCallsWithCopies(benchmark::State& state) {
    const auto callbacks = static_cast<size_t>(state.range(0));
    // The callbacks are reached through pointers in a vector, as a table of callbacks would be,
    // rather than by naming bump in the loop.
    std::vector<vrt_func_t*> functions(callbacks, bump);
    vrt_context ctx{};
    ctx.r4 = 1;
    for (auto _ : state) {
        vrt_context saved;
        // Taken once per iteration, before the first callback, so each callback starts from the
        // same registers.
        std::memcpy(&saved, &ctx, sizeof saved);
        for (vrt_func_t* function : functions) {
            // Hides the pointer's value from the optimiser, which could otherwise see that it is
            // bump and inline the call, making the baseline too cheap.
            benchmark::DoNotOptimize(function);
            function(nullptr, &ctx);
            // Undoes the callback's change: r8 goes from 0 to 1 in bump and back to 0 here, so it
            // is 0 after four callbacks as after one.
            std::memcpy(&ctx, &saved, sizeof saved);
        }
        benchmark::DoNotOptimize(ctx);
    }
}

constexpr size_t code_mod_count = 20;
constexpr size_t functions_per_mod = 50;
// Bytes from one function's start to the next. 0x40 bytes hold 16 words and sample_function
// returns 9, so a longer sample must stay within 16 words or the functions overlap.
constexpr uint32_t function_spacing = 0x40;

// A function of straight-line arithmetic, a loop and a return.
std::vector<uint32_t> sample_function(size_t n) {
    // n goes into the low 16 bits of the first word, so functions differ only there: n = 5 gives
    // 0x24020005. It must stay below 0x10000, or the OR would alter the upper half.
    return {0x24020000u | static_cast<uint32_t>(n), 0x24080010, 0x24090000, 0x00481021, 0x2508FFFF,
            0x1509FFFD, 0x00000000, 0x03E00008, 0x00000000};
}

// Builds one section of 50 * 0x40 = 0xC80 bytes with function f at offset 0x40 * f, the last at
// 0xC40. The generator baseline and both mod loading benchmarks use it, so they work on the same
// functions.
Vrc::SymbolContext sample_mod() {
    Vrc::SymbolContext symbols = vorn::testing::code_context({{0, 0x80000000, function_spacing * functions_per_mod}});
    for (size_t f = 0; f < functions_per_mod; ++f) {
        vorn::testing::add_function(symbols, 0, static_cast<uint32_t>(function_spacing * f), sample_function(f));
    }
    return symbols;
}

void BM_LiveGeneratorAlone(benchmark::State& state) {
    // Built by a lambda called on the spot, so that the symbols can be const and their setup stays
    // outside the timed loop.
    const Vrc::SymbolContext symbols = [] {
        Vrc::SymbolContext s = sample_mod();
        s.rom.resize(function_spacing * functions_per_mod);
        return s;
    }();
    for (auto _ : state) {
        for (size_t m = 0; m < code_mod_count; ++m) {
            Vrc::LiveRuntimeBindings bindings;
            bindings.get_function = get_function;
            // One generator per mod, sized for its 50 functions, so the baseline pays for setting
            // up and finishing 20 modules rather than one large one.
            Vrc::LiveGenerator generator(symbols.functions.size(), bindings);
            for (size_t f = 0; f < symbols.functions.size(); ++f) {
                std::ostringstream scratch;
                Vrc::live_recompile_one_function(generator, symbols, f, scratch, {}, true);
            }
            // Comes after all of the mod's functions are compiled. The module is destroyed at the
            // end of this pass, so freeing it is timed as well.
            Vrc::LiveCodeModule module = generator.finish_module();
            benchmark::DoNotOptimize(module.code);
        }
    }
    // Counts 20 * 50 = 1000 functions per iteration, reported per second. BM_LoadCodeMods reports
    // the same counter, so the two rates compare directly.
    state.counters["functions"] = benchmark::Counter(static_cast<double>(code_mod_count * functions_per_mod) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_LoadCodeMods(benchmark::State& state) {
    vorn::testing::mod_kit::ScratchFolder scratch;
    const auto mods = scratch.path() / "mods";
    std::filesystem::create_directories(mods);
    vrt::set_storage_folder(scratch.path());
    const auto files = vorn::testing::code_files(sample_mod(), std::vector<uint8_t>(function_spacing * functions_per_mod));
    auto context = std::make_unique<vrt::mods::ModContext>();
    context->add_mod_game_id("game");
    for (size_t m = 0; m < code_mod_count; ++m) {
        const std::string id = "m" + std::to_string(m);
        // The symbol and code files are the same for all 20 mods; each gets its own copy of the
        // list only to add a manifest with its own id.
        auto all = files;
        all.push_back({"mod.json", vorn::testing::mod_kit::mod_json(id, "game")});
        vorn::testing::mod_kit::write_mod_folder(mods / id, all);
    }
    context->discover_mods(mods);
    context->apply_mods_list_file();
    // Walks opened_mods, so it has to follow discover_mods, and it must precede the load, which
    // takes enabled mods only.
    for (const auto& mod : context->opened_mods) context->set_mod_enabled(mod.manifest.mod_id, true, false);
    vrt::GuestMemory memory;
    vrt::GameEntry game;
    game.mod_game_id = "game";
    for (auto _ : state) {
        uint32_t used = 0;
        const auto failures =
            context->load_enabled_mods_for_game(game, "", memory.base(), static_cast<int32_t>(0x81000000), used);
        if (!failures.empty()) state.SkipWithError(failures.front().detail.c_str());
        // Each load is paired with a release inside the timed loop, so the reported time covers
        // both.
        context->release_loaded_mods();
    }
    state.counters["functions"] = benchmark::Counter(static_cast<double>(code_mod_count * functions_per_mod) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// One code mod whose symbol file lists N imports of one function of an absent
// optional dependency (each bound to a call stub): the load's time, and the
// code memory it takes (code_KiB), for N = 100,000 beside N = 1.
void BM_LoadModWithImports(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    vorn::testing::mod_kit::ScratchFolder scratch;
    const auto mods = scratch.path() / "mods";
    std::filesystem::create_directories(mods);
    vrt::set_storage_folder(scratch.path());
    Vrc::SymbolContext symbols = sample_mod();
    symbols.dependencies = {"opt"};
    // The index here, the position in dependencies and the import's dependency_index must agree:
    // all are 0 for "opt".
    symbols.dependencies_by_name = {{"opt", 0}};
    Vrc::ImportedFunction import{};
    import.name = "absent";
    import.dependency_index = 0;
    // Every entry is a copy of the same import, so the runs for 1 and 100,000 differ only in how
    // often it is repeated.
    symbols.import_symbols.assign(count, import);
    auto files = vorn::testing::code_files(symbols, std::vector<uint8_t>(function_spacing * functions_per_mod));
    // "opt" is declared optional and no folder is written for it, so the load meets an absent
    // dependency and is still expected to report no failure.
    files.push_back({"mod.json", vorn::testing::mod_kit::mod_json("importer", "game",
                                                                   {{"optional_dependencies", {"opt"}}})});
    vorn::testing::mod_kit::write_mod_folder(mods / "importer", files);
    vrt::mods::ModContext context;
    context.add_mod_game_id("game");
    context.discover_mods(mods);
    context.apply_mods_list_file();
    context.set_mod_enabled("importer", true, false);
    vrt::GuestMemory memory;
    vrt::GameEntry game;
    game.mod_game_id = "game";
    // The mod's code stays with it between loads: what a load holds is
    // measured from before the first.
    const size_t before = Vrc::code_arena::bytes_in_use();
    size_t code_bytes = 0;
    for (auto _ : state) {
        uint32_t used = 0;
        const auto failures =
            context.load_enabled_mods_for_game(game, "", memory.base(), static_cast<int32_t>(0x81000000), used);
        if (!failures.empty()) state.SkipWithError(failures.front().detail.c_str());
        // Read before the release, while the load still holds its code. Each iteration overwrites
        // it, so the counter shows the last load's figure.
        code_bytes = Vrc::code_arena::bytes_in_use() - before;
        context.release_loaded_mods();
    }
    state.counters["code_KiB"] = static_cast<double>(code_bytes) / 1024;
}

// 100 game functions with native entries in one page and MIPS code in the
// ROM, each hooked at its entry.
void BM_RegenerateHookedFunctions(benchmark::State& state) {
    constexpr size_t count = 100;
    // Static, like the section below, because the registered table is given their addresses and
    // these must stay valid after this function returns.
    static std::vector<FuncEntry> functions(count);
    static SectionTableEntry section{};
    auto* page = static_cast<uint8_t*>(
        mmap(nullptr, 16 * count, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::memset(page, 0xC3, 16 * count);
    // The section's code starts at ROM offset 0x1000 and takes 100 * 0x40 = 0x1900 bytes, so the
    // ROM is 0x2900 bytes long.
    std::vector<uint8_t> rom(0x1000 + function_spacing * count, 0);
    for (size_t i = 0; i < count; ++i) {
        // Native entries lie 16 bytes apart and MIPS code 0x40 apart: function 3 has its entry at
        // page + 48 and its code at section offset 0xC0.
        functions[i] = FuncEntry{reinterpret_cast<vrt_func_t*>(page + 16 * i), static_cast<uint32_t>(function_spacing * i), function_spacing};
        const std::vector<uint32_t> words = sample_function(i);
        for (size_t w = 0; w < words.size(); ++w) {
            // Stores each word with its most significant byte first, whatever the host's byte
            // order: 0x24080010 becomes 24 08 00 10.
            for (size_t b = 0; b < 4; ++b) rom[0x1000 + function_spacing * i + 4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
        }
    }
    // ROM offset, size and function offsets must match the bytes written above, and the hooks
    // below repeat 0x1000 and 0x80000400 to name the same functions.
    section = SectionTableEntry{0x1000, 0x80000400, static_cast<uint32_t>(function_spacing * count), functions.data(), count,
                                nullptr, 0, 0};
    vrt::register_section_table({&section, 1, 1}, {});
    vrt::init_overlays();
    std::vector<vrt::mods::HookedFunction> hooks;
    // Hook i names the function at 0x80000400 + 0x40 * i, so hook 3 is at 0x800004C0. The final i
    // runs from 0 to 99, within the table of 100 slots made in the loop.
    for (size_t i = 0; i < count; ++i) hooks.push_back({0x1000, 0x80000400 + function_spacing * static_cast<uint32_t>(i), false, i});
    vrt::mods::ModContext context;
    for (auto _ : state) {
        vrt::mods::resize_hook_table(count);
        const auto failures =
            context.regenerate_hooked_functions(hooks, vrt::base_function_sections(), {}, rom);
        if (!failures.empty()) state.SkipWithError(failures.front().detail.c_str());
        context.release_loaded_mods();
    }
    munmap(page, 16 * count);
}

}  // namespace

// The hook, event and direct call benchmarks take the same Args, so their times can be compared at
// equal callback counts.
BENCHMARK(BM_HookTrigger)->Arg(1)->Arg(4);
BENCHMARK(BM_EventTrigger)->Arg(1)->Arg(4);
BENCHMARK(BM_DirectCallsWithCopies)->Arg(1)->Arg(4);
BENCHMARK(BM_LiveGeneratorAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCodeMods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerateHookedFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadModWithImports)->Arg(1)->Arg(100000)->Unit(benchmark::kMillisecond);
