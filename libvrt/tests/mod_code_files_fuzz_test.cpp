#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/tests/support/mod_test_context.h"
#include "testing/kit/fuzz_kit.h"
#include "testing/mod_kit/code_mod_files.h"

namespace {

using vorn::testing::CodeSection;

// The two code files served from memory.
class MemoryCodeFiles final : public vrt::mods::ModFileHandle {
public:
    MemoryCodeFiles(std::vector<uint8_t> symbols, std::vector<uint8_t> binary)
        : symbols_(std::move(symbols)), binary_(std::move(binary)) {}
    std::vector<char> load_file(const std::string& name, bool& exists, uint64_t, std::string*) override {
        const std::vector<uint8_t>* file = name == "mod_syms.bin"     ? &symbols_
                                           : name == "mod_binary.bin" ? &binary_
                                                                      : nullptr;
        exists = file != nullptr;
        return file != nullptr ? std::vector<char>(file->begin(), file->end()) : std::vector<char>{};
    }
    bool contains_file(const std::string& name) override { return name == "mod_syms.bin" || name == "mod_binary.bin"; }

private:
    std::vector<uint8_t> symbols_, binary_;
};

class ModCodeFilesFuzzTest : public vorn::testing::ModContextTest {};

TEST_F(ModCodeFilesFuzzTest, MutatedCodeFilesAreRefusedOrWrittenOnlyWhereTheyArePlaced) {
    Vrc::SymbolContext symbols =
        vorn::testing::code_context({{0, 0x80000000, 0x40, 0x10}, {0x40, 0x80001000, 0x20}, {0x60, 0x80400000, 0x10, 0, true}});
    vorn::testing::add_function(symbols, 0, 0, {0x24020007, 0x03E00008, 0}, "seven");
    vorn::testing::add_function(symbols, 1, 0, {0x03E00008, 0}, "");
    symbols.exported_functions = {0};
    symbols.event_symbols.resize(1);
    symbols.event_symbols[0].name = "tick";
    symbols.hooks = {{1, 0x1000, 0x80000400, 0}};
    vorn::testing::add_data_reloc(symbols, 0, 0x80000010, 1);
    vorn::testing::add_data_reloc(symbols, 1, 0x80001004, 0);
    vorn::testing::add_data_reloc(symbols, 0, 0x80000020, 2);
    const auto files = vorn::testing::code_files(symbols, std::vector<uint8_t>(0x70, 0x11));
    const std::vector<uint8_t> symbol_bytes(files[0].data.begin(), files[0].data.end());
    const std::vector<uint8_t> binary_bytes(files[1].data.begin(), files[1].data.end());

    add_zip_mod("fuzzed");
    ASSERT_TRUE(scan().empty());
    vrt::mods::OpenedMod& mod = context->opened_mods[index_of("fuzzed")];
    vrt::GuestMemory memory;
    uint8_t* rdram = memory.base();
    const std::unordered_map<uint32_t, uint16_t> base_sections;
    constexpr uint32_t window = 0x80FF0000, window_words = 0x8000, load = 0x81000000, sentinel = 0xA5A5A5A5;

    vorn::testing::run_fuzz("code files", [&](std::mt19937_64& rng) {
        const bool mutate_symbols = rng() % 4 != 0;
        mod.manifest.handle = std::make_unique<MemoryCodeFiles>(
            mutate_symbols ? vorn::testing::mutate_bytes(symbol_bytes, rng) : symbol_bytes,
            mutate_symbols && rng() % 2 ? binary_bytes : vorn::testing::mutate_bytes(binary_bytes, rng));
        mod.recompiler_context = std::make_unique<Vrc::SymbolContext>();
        mod.exports_by_name.clear();
        mod.events_by_name.clear();
        context->hook_slot_map.clear();
        for (uint32_t i = 0; i < window_words; ++i) vrt::write_u32(rdram, window + 4 * i, sentinel);
        uint32_t used = 0;
        std::string detail;
        const int status =
            context->read_mod_code_files(rdram, base_sections, mod, static_cast<int32_t>(load), true, used, detail);
        bool undeclared = false;
        for (const auto& [id, index] : mod.recompiler_context->dependencies_by_name) undeclared |= id != "*" && id != ".";
        ASSERT_TRUE(status == 0 || status == 4 || (status == 5 && undeclared)) << status;
        for (uint32_t i = 0; i < window_words; ++i) {
            const uint32_t address = window + 4 * i;
            if (vrt::read_u32(rdram, address) == sentinel) continue;
            ASSERT_EQ(status, 0) << std::hex << address;
            bool inside = address >= load && address - load < used;
            for (const Vrc::Section& section : mod.recompiler_context->sections) {
                inside |= section.fixed_address && address >= section.ram_addr && address - section.ram_addr < section.size;
            }
            ASSERT_TRUE(inside) << std::hex << address;
        }
    });
}

}  // namespace
