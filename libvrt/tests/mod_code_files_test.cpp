#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/tests/support/mod_test_context.h"
#include "testing/mod_kit/code_mod_files.h"

namespace {

using vorn::testing::add_data_reloc;
using vorn::testing::code_context;
using vorn::testing::code_files;
using vorn::testing::CodeSection;
using vrt::mods::OpenedMod;

constexpr int32_t load_address = static_cast<int32_t>(0x81000000);
constexpr uint32_t sentinel = 0x5A5A5A5A;

class ModCodeFilesTest : public vorn::testing::ModContextTest {
protected:
    OpenedMod& mod_with(const std::string& id, const std::vector<vorn::testing::mod_kit::ModFile>& files,
                        const nlohmann::json& extra = nlohmann::json::object()) {
        add_zip_mod(id, extra, files);
        EXPECT_TRUE(scan().empty());
        return context->opened_mods[index_of(id)];
    }
    vrt::mods::CodeLoadStatus read(OpenedMod& mod, uint32_t& used, int32_t at = load_address, bool hooks = true) {
        std::string detail;
        return context->read_mod_code_files(rdram, base_sections, mod, at, hooks, used, detail);
    }
    // Fills guest memory around the load address with the sentinel.
    void fill_sentinel(uint32_t from = 0x81000000, uint32_t words = 0x800) {
        for (uint32_t i = 0; i < words; ++i) vrt::write_u32(rdram, from + 4 * i, sentinel);
    }
    bool sentinel_intact(uint32_t from = 0x81000000, uint32_t words = 0x800) {
        for (uint32_t i = 0; i < words; ++i) {
            if (vrt::read_u32(rdram, from + 4 * i) != sentinel) return false;
        }
        return true;
    }

    vrt::GuestMemory memory;
    uint8_t* rdram = memory.base();
    std::unordered_map<uint32_t, uint16_t> base_sections;
};

TEST_F(ModCodeFilesTest, SectionsArePlacedOneAfterAnotherAndRelocated) {
    struct Case {
        std::vector<CodeSection> sections;
        uint32_t used;
        std::vector<uint32_t> addresses;
    };
    const Case cases[] = {
        {{{0, 0x80000000, 0x120, 0x20}}, 0x540, {0x81000000}},
        {{{0, 0x80000000, 0x10}, {0x10, 0x80000010, 0x8}}, 0x820, {0x81000000, 0x81000410}},
        {{{0, 0x80000000, 0x10}, {0x10, 0x80400000, 0x8, 0, true}}, 0x410, {0x81000000, 0x80400000}},
    };
    int n = 0;
    for (const Case& c : cases) {
        Vrc::SymbolContext symbols = code_context(c.sections);
        std::vector<uint8_t> binary(0x200, 0);
        // Section 0's first word points at 0x10 bytes into the last section.
        const uint32_t target = c.sections.back().ram_addr + 4;
        std::memcpy(binary.data(), &target, 4);
        std::reverse(binary.begin(), binary.begin() + 4);  // the file is big-endian
        add_data_reloc(symbols, 0, c.sections[0].ram_addr, static_cast<uint16_t>(c.sections.size() - 1));
        OpenedMod& mod = mod_with("m" + std::to_string(n++), code_files(symbols, binary));
        uint32_t used = 0;
        ASSERT_EQ(read(mod, used), 0) << n;
        EXPECT_EQ(used, c.used) << n;
        std::vector<uint32_t> addresses(mod.section_load_addresses.begin(), mod.section_load_addresses.end());
        EXPECT_EQ(addresses, c.addresses) << n;
        // The word moved with its target; a fixed target keeps it as it was.
        EXPECT_EQ(vrt::read_u32(rdram, 0x81000000), c.addresses.back() + 4) << n;
    }
}

TEST_F(ModCodeFilesTest, MissingFilesUndeclaredDependenciesAndUnavailableHooks) {
    Vrc::SymbolContext symbols = code_context({{0, 0x80000000, 0x10}});
    const auto files = code_files(symbols, std::vector<uint8_t>(0x10));
    Vrc::SymbolContext dependent = symbols;
    dependent.dependencies_by_name = {{"*", 0}, {".", 1}, {"other", 2}};
    Vrc::SymbolContext hooking = symbols;
    vorn::testing::add_function(hooking, 0, 0, {0, 0});
    hooking.hooks = {{0, 0x1000, 0x80000400, 0}};
    struct Case {
        std::vector<vorn::testing::mod_kit::ModFile> files;
        nlohmann::json extra;
        bool hooks;
        vrt::mods::CodeLoadStatus status;
    };
    const Case cases[] = {
        {{files[0]}, {}, true, 2},
        {{files[1]}, {}, true, 3},
        {{{"mod_syms.bin", "not a symbol file"}, files[1]}, {}, true, 4},
        {code_files(dependent, std::vector<uint8_t>(0x10)), {}, true, 5},
        {code_files(dependent, std::vector<uint8_t>(0x10)), {{"dependencies", {"other:1.0.0"}}}, true, 0},
        {code_files(hooking, std::vector<uint8_t>(0x10)), {}, false, 14},
        {code_files(hooking, std::vector<uint8_t>(0x10)), {}, true, 0},
        {files, {}, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        OpenedMod& mod = mod_with("m" + std::to_string(n++), c.files, c.extra);
        uint32_t used = 0;
        EXPECT_EQ(read(mod, used, load_address, c.hooks), c.status) << n;
    }
}

TEST_F(ModCodeFilesTest, HostileSectionsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<CodeSection> sections;
        uint32_t reloc_address;  // 0: none
        int32_t at;
    };
    const Case cases[] = {
        {"bytes past the binary", {{0x100, 0x80000000, 0x10}}, 0, load_address},
        {"placement past guest memory", {{0, 0x80000000, 0x10}}, 0, static_cast<int32_t>(0x9FFFFF00)},
        {"huge bss", {{0, 0x80000000, 0x10, 0xFFFFFFF0}}, 0, load_address},
        {"fixed section outside guest memory", {{0, 0x80000000, 0x10}, {0, 0xC0000000, 0x10, 0, true}}, 0,
         load_address},
        {"relocation past its section", {{0, 0x80000000, 0x10}}, 0x80000010, load_address},
        {"unaligned relocation", {{0, 0x80000000, 0x10}}, 0x80000002, load_address},
    };
    int n = 0;
    for (const Case& c : cases) {
        Vrc::SymbolContext symbols = code_context(c.sections);
        if (c.reloc_address != 0) add_data_reloc(symbols, 0, c.reloc_address, 0);
        OpenedMod& mod = mod_with("m" + std::to_string(n++), code_files(symbols, std::vector<uint8_t>(0x20, 0xEE)));
        fill_sentinel();
        fill_sentinel(0x9FFFFF00, 0x40);
        uint32_t used = 0;
        EXPECT_EQ(read(mod, used, c.at), 4) << c.what;
        EXPECT_TRUE(sentinel_intact()) << c.what;
        EXPECT_TRUE(sentinel_intact(0x9FFFFF00, 0x40)) << c.what;
    }
}

TEST_F(ModCodeFilesTest, EventsAndHookSlotsAreNumberedAcrossMods) {
    Vrc::SymbolContext first = code_context({{0, 0x80000000, 0x10}});
    vorn::testing::add_function(first, 0, 0, {0, 0});
    first.event_symbols.resize(2);
    first.event_symbols[0].name = "a";
    first.event_symbols[1].name = "b";
    first.hooks = {{0, 0x1000, 0x80000400, 0}, {0, 0x1000, 0x80000400, 1}};
    Vrc::SymbolContext second = first;
    second.event_symbols.clear();
    second.hooks = {{0, 0x1000, 0x80000400, 1}, {0, 0x1000, 0x80000800, 0}};
    OpenedMod* a = &mod_with("a", code_files(first, std::vector<uint8_t>(0x10)));
    mod_with("b", code_files(second, std::vector<uint8_t>(0x10)));
    a = &context->opened_mods[index_of("a")];
    OpenedMod& b = context->opened_mods[index_of("b")];
    context->num_events = 3;
    uint32_t used = 0;
    ASSERT_EQ(read(*a, used), 0);
    ASSERT_EQ(read(b, used), 0);
    EXPECT_EQ(context->num_events, 5u);
    EXPECT_EQ(a->events_by_name, (std::unordered_map<std::string, size_t>{{"a", 0}, {"b", 1}}));
    using Key = vrt::mods::HookKey;
    EXPECT_EQ(context->hook_slot_map.size(), 3u);
    EXPECT_EQ(context->hook_slot_map.at(Key{0x1000, 0x80000400, false}), 0u);
    EXPECT_EQ(context->hook_slot_map.at(Key{0x1000, 0x80000400, true}), 1u);
    EXPECT_EQ(context->hook_slot_map.at(Key{0x1000, 0x80000800, false}), 2u);
}

}  // namespace
