// Function names that mean something to C compilers, the C library or the
// linker (functions the compiler knows never return, library functions it
// has built-in knowledge of, the linker's own symbols, keywords and the
// runtime header's names): a symbol list that gives them to guest functions
// goes through Vrc, builds with the setup's own arguments under gcc and
// clang without a diagnostic, loads, and every call through such a name runs
// the guest function and comes back to its caller.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/game/module_abi.h"
#include "resources/tests/support/module_build.h"
#include "setup/command.h"
#include "testing/build_paths.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> guest_names = {
    // Functions the compilers know never return, or return twice.
    "exit", "abort", "_Exit", "quick_exit", "longjmp", "siglongjmp", "setjmp", "vfork",
    // The linker's and the C start files' symbols.
    "_init", "_fini", "_start", "_end", "_edata", "__bss_start", "_DYNAMIC", "_GLOBAL_OFFSET_TABLE_",
    // C library functions the compilers have built-in knowledge of.
    "memcpy", "memset", "memmove", "bzero", "printf", "malloc", "free", "strlen", "abs", "sqrtf", "floor",
    // Keywords, the program entry, names of the runtime header, of the C headers it includes and of the
    // module's own source, and a local of every generated body.
    "int", "_Bool", "main", "get_function", "do_lwl", "MEM_W", "ARRLEN", "vrt_context", "section_addresses", "sqrt",
    "rintf", "INT8_MAX", "section_table", "vorn_module_init", "hi"};

constexpr uint32_t rom_offset = 0x1000;
constexpr uint32_t section_vram = 0x80000400;
constexpr uint32_t jr_ra = 0x03E00008u;

uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
uint32_t addiu_zero(int reg, uint16_t value) { return 0x24000000u | (uint32_t(reg) << 16) | value; }

// The value a guest function leaves in v1 (r3), and its caller in v0 (r2)
// once the call has come back.
uint16_t callee_value(size_t k) { return static_cast<uint16_t>(0x100 + k); }
constexpr uint16_t caller_value = 42;

// One guest function in the ROM and the symbol list.
struct GuestCode {
    std::vector<uint32_t> words;
    std::string symbols;

    uint32_t add(const std::string& name, const std::vector<uint32_t>& code) {
        const uint32_t vram = section_vram + static_cast<uint32_t>(words.size() * 4);
        words.insert(words.end(), code.begin(), code.end());
        symbols += fmt::format("\n[[section.function]]\nname = \"{}\"\nvram = 0x{:X}\nsize = 0x{:X}\n", name, vram,
                               code.size() * 4);
        return vram;
    }
};

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// For guest name k: the function itself (sets v1 in the delay slot of its
// return) and caller_k, which calls it and then sets v0. Returns the
// callers' addresses.
std::vector<uint32_t> write_inputs(const fs::path& folder) {
    GuestCode code;
    code.add("vrt_entrypoint", {jr_ra, 0});
    code.add("vorn_pointer_function", {jr_ra, 0});
    std::vector<uint32_t> callers;
    for (size_t k = 0; k < guest_names.size(); ++k) {
        const uint32_t callee = code.add(guest_names[k], {jr_ra, addiu_zero(3, callee_value(k))});
        callers.push_back(
            code.add(fmt::format("caller_{}", k), {jal(callee), 0, jr_ra, addiu_zero(2, caller_value)}));
    }
    std::string rom(rom_offset, '\0');
    for (uint32_t word : code.words) {
        for (int shift = 24; shift >= 0; shift -= 8) rom.push_back(static_cast<char>(word >> shift));
    }
    write_file(folder / "rom.z64", rom);
    write_file(folder / "names.syms.toml",
               fmt::format("[[section]]\nname = \".text\"\nrom = 0x{:X}\nvram = 0x{:X}\nsize = 0x{:X}\n", rom_offset,
                           section_vram, code.words.size() * 4) +
                   code.symbols);
    write_file(folder / "vorn.toml",
               "[input]\nrom = \"rom.z64\"\nsymbols = \"names.syms.toml\"\n[output]\nfolder = \"generated\"\n");
    return callers;
}

bool installed(const std::string& driver) {
    try {
        vorn::setup::resolve_executable(vorn::setup::Command{driver, {}, {}, {}, nullptr});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void unused_slot(uint8_t*, vrt_context*) {}

// A host table the module accepts: every slot set; the guest code here
// calls none of them.
vorn_host_api complete_host() {
    vorn_host_api host{};
    host.abi = VORN_MODULE_ABI;
    host.size = VORN_HOST_API_SIZE;
    auto** slots = reinterpret_cast<vorn_guest_fn**>(reinterpret_cast<uint8_t*>(&host) + 8);
    for (int k = 0; k < VORN_HOST_API_SLOTS; ++k) slots[k] = unused_slot;
    return host;
}

vrt_func_t* function_at(const vorn_module_descriptor& descriptor, uint32_t vram) {
    const SectionTableEntry& section = descriptor.sections[0];
    for (size_t k = 0; k < section.num_funcs; ++k) {
        if (section.ram_addr + section.funcs[k].offset == vram) return section.funcs[k].func;
    }
    return nullptr;
}

class ModuleNames : public ::testing::TestWithParam<const char*> {};

TEST_P(ModuleNames, EveryGuestFunctionNameBuildsCleanlyAndItsCallComesBack) {
    const std::string driver = GetParam();
    if (!installed(driver)) {
        GTEST_SKIP() << driver << " is not installed here (scripts/install-deps installs it)";
    }
    const fs::path folder = fs::path(vorn::build_paths::binary_dir()) / "resources" / "module-names-test" / driver;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<uint32_t> callers = write_inputs(folder);

    const fs::path vrc_log = folder / "recompile.log";
    ASSERT_EQ(vorn::setup::run_command(vorn::setup::Command{
                  vorn::build_paths::vrc_program(), {(folder / "vorn.toml").string()}, vrc_log, {}, nullptr}),
              0)
        << std::ifstream(vrc_log).rdbuf();
    const auto build = vorn::resources_test::build_module(driver, folder / "generated", folder / "build",
                                                          "0123456789abcdef0123456789abcdef01234567");
    ASSERT_TRUE(build.built) << build.log;
    EXPECT_EQ(build.log, "");  // not one warning

    void* library = dlopen(build.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* init = reinterpret_cast<vorn_module_init_fn*>(dlsym(library, "vorn_module_init"));
    ASSERT_NE(init, nullptr);
    static vorn_host_api host = complete_host();
    const vorn_module_descriptor* descriptor = init(&host);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->section_count, 1u);
    uint8_t memory[16] = {};
    for (size_t k = 0; k < guest_names.size(); ++k) {
        vrt_func_t* caller = function_at(*descriptor, callers[k]);
        ASSERT_NE(caller, nullptr) << guest_names[k];
        vrt_context context{};
        context.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&context.f0) + 4);
        caller(memory, &context);
        EXPECT_EQ(context.r3, callee_value(k)) << "the call of " << guest_names[k];
        EXPECT_EQ(context.r2, caller_value) << "after the call of " << guest_names[k];
    }
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Compilers, ModuleNames, ::testing::Values("gcc", "clang"));

}  // namespace
