#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/patch_sections.h"
#include "libvrt/src/sections.h"
#include "testing/kit/guest_test_kit.h"

// The section registry is process-wide; every test case runs in its own
// process, so each starts from an empty registry.
namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// Distinct functions that tell who ran by the value they leave in r2.
template <int N>
void fn(uint8_t*, vrt_context* ctx) {
    ctx->r2 = N;
}

// Which of the fn<N> the address answers with.
uint64_t run_at(int32_t address) {
    // Passing no guest memory is fine, as fn ignores it. A miss in get_function ends the process,
    // so use this only where a function is expected.
    vrt_context ctx{};
    get_function(address)(nullptr, &ctx);
    return ctx.r2;
}

// Guest addresses from 0x80000000 up are negative as int32_t, the type the lookups and the slots
// use.
constexpr int32_t addr(uint32_t address) { return static_cast<int32_t>(address); }

// Four sections registered out of ROM order; C and D are overlays sharing
// one link address. Slot 4 of the section address table belongs to none.
class SectionsTest : public ::testing::Test {
protected:
    static constexpr uint32_t overlay_link = 0x80400000;
    // Slots follow neither the registered order nor the sorted one: sorted by ROM the sections are
    // B, A, C, D, at positions 0 to 3, while A has slot 2 and C slot 1. Mixing up slot and
    // position therefore shows in the tests.
    static constexpr size_t slot_a = 2, slot_b = 0, slot_c = 1, slot_d = 3;

    SectionsTest() {
        // The 5 is the size of the address table, one more than there are sections. Registering
        // only hands over the tables; init() stays a separate step so that a test can register
        // another table before it.
        vrt::register_section_table({sections.data(), sections.size(), 5}, {overlay_ids.data(), overlay_ids.size()});
    }

    void init() { vrt::init_overlays(); }

    int32_t slot(size_t index) { return vrt::section_load_addresses()[index]; }

    // Each entry holds the function, its offset in the section and its size, so fn<2> answers 0x40
    // bytes after wherever A is loaded.
    std::array<FuncEntry, 2> funcs_a{{{fn<1>, 0x0, 0x40}, {fn<2>, 0x40, 0x40}}};
    std::array<FuncEntry, 2> funcs_b{{{fn<3>, 0x0, 0x100}, {fn<4>, 0x100, 0x100}}};
    std::array<FuncEntry, 2> funcs_c{{{fn<5>, 0x0, 0x20}, {fn<6>, 0x20, 0x60}}};
    std::array<FuncEntry, 1> funcs_d{{{fn<7>, 0x0, 0x80}}};
    std::array<vrt_reloc, 2> relocs_b{{{0x10, 0x20, 1, 0, 4}, {0x14, 0x24, 1, 0, 5}}};
    // The fields used here are ROM address, link address, size, functions, relocations and, last,
    // the slot. In ROM, B is 0x1000 to 0x1200, A is 0x3000 to 0x3100, C is 0x5000 to 0x5080 and D
    // is 0x6000 to 0x6080.
    std::array<SectionTableEntry, 4> sections{{
        {0x3000, 0x80300000, 0x100, funcs_a.data(), funcs_a.size(), nullptr, 0, slot_a},
        {0x5000, overlay_link, 0x80, funcs_c.data(), funcs_c.size(), nullptr, 0, slot_c},
        {0x1000, 0x80100000, 0x200, funcs_b.data(), funcs_b.size(), relocs_b.data(), relocs_b.size(), slot_b},
        {0x6000, overlay_link, 0x80, funcs_d.data(), funcs_d.size(), nullptr, 0, slot_d},
    }};
    // Overlay id 0 is C (sorted position 2), id 1 is D (position 3).
    std::array<uint32_t, 2> overlay_ids{2, 3};
};

using SectionsDeathTest = SectionsTest;

TEST_F(SectionsTest, InitSortsByRomAndFillsLinkAddresses) {
    init();
    std::vector<uint32_t> roms;
    for (const SectionTableEntry& section : vrt::section_table()) {
        roms.push_back(section.rom_addr);
    }
    EXPECT_THAT(roms, ElementsAre(0x1000u, 0x3000u, 0x5000u, 0x6000u));
    // Listed by slot: B, C, A, D, then 0 for the slot that no section owns.
    EXPECT_THAT(vrt::section_load_addresses(),
                ElementsAre(addr(0x80100000), addr(overlay_link), addr(0x80300000), addr(overlay_link), 0));
    // Maps a ROM address to the sorted position, here 2 for C, not to its slot, which is 1.
    EXPECT_EQ(vrt::base_function_sections().at(0x5000), 2);
    EXPECT_EQ(vrt::section_ram_address(1), 0x80300000u);
    EXPECT_THAT(vrt::section_relocs(0), ElementsAre(::testing::Field(&vrt_reloc::kind, 4u),
                                                    ::testing::Field(&vrt_reloc::kind, 5u)));
}

TEST_F(SectionsTest, ATableInReadOnlyMemoryIsSortedAsACopy) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* table = static_cast<SectionTableEntry*>(memory);
    std::copy(sections.begin(), sections.end(), table);
    // With the page read-only, a sort in place would crash on its first write.
    ASSERT_EQ(::mprotect(memory, page, PROT_READ), 0);
    vrt::register_section_table({table, sections.size(), 5}, {overlay_ids.data(), overlay_ids.size()});
    init();
    std::vector<uint32_t> roms;
    for (const SectionTableEntry& section : vrt::section_table()) {
        roms.push_back(section.rom_addr);
    }
    EXPECT_THAT(roms, ElementsAre(0x1000u, 0x3000u, 0x5000u, 0x6000u));
    EXPECT_EQ(table[0].rom_addr, 0x3000u);  // the module's own order is untouched
    // A lookup after the sort shows that the sorted copy serves loads as well: 0x100 into B is
    // fn<4>.
    vrt::load_sections(0x1000, addr(0x80100000), 0x1000);
    EXPECT_EQ(run_at(addr(0x80100100)), 4u);
    ::munmap(memory, page);
}

TEST_F(SectionsTest, BootLoadTakesWholeSectionsAtTheCopyAddress) {
    init();
    // Covers B and A whole, C only in its first half.
    vrt::load_sections(0x1000, addr(0x80100000), 0x4040);
    EXPECT_EQ(run_at(addr(0x80100000)), 3u);
    EXPECT_EQ(run_at(addr(0x80100100)), 4u);
    EXPECT_EQ(run_at(addr(0x80102040)), 2u);  // A's ROM offset from the copy's start
    EXPECT_EQ(slot(slot_a), addr(0x80102000));
    EXPECT_EQ(slot(slot_c), addr(overlay_link));
}

TEST_F(SectionsTest, DmaLoadsOnlySectionsItCoversWhole) {
    init();
    struct Case {
        uint32_t rom;
        uint32_t size;
        bool loads_c;
        bool loads_d;
    };
    const Case cases[] = {
        {0x5000, 0x80, true, false},    // exactly C
        {0x5000, 0x7F, false, false},   // C less its last byte
        {0x5001, 0x80, false, false},   // starts inside C
        {0x4F00, 0x1200, true, true},   // C and D
        {0x5040, 0x1040, false, true},  // the second half of C, and D
    };
    uint32_t ram = 0x80600000;
    for (const Case& c : cases) {
        ram += 0x10000;  // a fresh range each time, so nothing is unloaded
        const int32_t c_before = slot(slot_c);
        const int32_t d_before = slot(slot_d);
        vrt::load_sections_for_dma(c.rom, addr(ram), c.size);
        // A loaded section lands as far into the target as it lies into the copy: for ROM 0x4F00,
        // C goes to ram + 0x100 and D to ram + 0x1100. One that is not covered whole keeps the
        // slot value left by the case before.
        EXPECT_EQ(slot(slot_c), c.loads_c ? addr(ram + (0x5000 - c.rom)) : c_before) << std::hex << c.rom;
        EXPECT_EQ(slot(slot_d), c.loads_d ? addr(ram + (0x6000 - c.rom)) : d_before) << std::hex << c.rom;
    }
}

TEST_F(SectionsTest, SectionEndsDoNotWrapAtTheTopOfTheRomSpace) {
    // A section reaching past 4 GiB must not look as if it ended near 0.
    std::array<FuncEntry, 1> funcs{{{fn<9>, 0, 4}}};
    // The section ends at 0x1_0000_0080, which cut to 32 bits would be 0x80.
    std::array<SectionTableEntry, 1> high{{{0xFFFFFF80u, 0x80500000, 0x100, funcs.data(), 1, nullptr, 0, 0}}};
    vrt::register_section_table({high.data(), high.size(), 1}, {});
    init();
    // This copy ends at 0xFFFFFFF0, short of the section's end. Were the end taken as 0x80, the
    // section would seem covered and its slot would become 0x80500080.
    vrt::load_sections(0xFFFFFF00u, addr(0x80500000), 0xF0);
    vrt::load_sections_for_dma(0xFFFFFF00u, addr(0x80500000), 0xF0);
    EXPECT_EQ(slot(0), addr(0x80500000));
    vrt::load_sections_for_dma(0xFFFFFF00u, addr(0x80600000), 0xFFFFFFFFu);  // reaches 0x1_FFFF_FEFF
    EXPECT_EQ(slot(0), addr(0x80600080));
}

TEST_F(SectionsTest, DmaElsewhereMovesTheSectionAndASecondCopyKeepsTheFirst) {
    init();
    vrt::load_sections_for_dma(0x5000, addr(0x80500000), 0x80);
    EXPECT_EQ(run_at(addr(0x80500020)), 6u);
    EXPECT_EQ(slot(slot_c), addr(0x80500000));

    // The first copy still answers, but a slot holds one address, and that is now the newer
    // copy's.
    vrt::load_sections_for_dma(0x5000, addr(0x80510000), 0x80);
    EXPECT_EQ(run_at(addr(0x80500020)), 6u);
    EXPECT_EQ(run_at(addr(0x80510020)), 6u);
    EXPECT_EQ(slot(slot_c), addr(0x80510000));

    // D over the first copy unloads that copy only; its slot returns to the
    // link address although the second copy is still loaded.
    vrt::load_sections_for_dma(0x6000, addr(0x80500000), 0x80);
    EXPECT_EQ(run_at(addr(0x80500000)), 7u);
    EXPECT_EQ(run_at(addr(0x80510020)), 6u);
    EXPECT_EQ(slot(slot_c), addr(overlay_link));
    EXPECT_EQ(slot(slot_d), addr(0x80500000));
    // D has a single function, at offset 0, so offset 0x20 must find nothing; an answer here would
    // be left over from C.
    EXPECT_DEATH(get_function(addr(0x80500020)), "Failed to find function at 0x80500020");
}

TEST_F(SectionsTest, OverlayReplacementAndRestore) {
    init();
    const uint32_t shared = 0x80700000;
    vrt::load_sections_for_dma(0x5000, addr(shared), 0x80);
    vrt::load_sections_for_dma(0x6000, addr(shared), 0x80);
    EXPECT_EQ(run_at(addr(shared)), 7u);
    EXPECT_EQ(slot(slot_c), addr(overlay_link));
    EXPECT_EQ(slot(slot_d), addr(shared));
    // C had fn<6> here. D covers the range but has no function at 0x20, so the old entry must be
    // gone and not just hidden.
    EXPECT_DEATH(get_function(addr(shared + 0x20)), "Failed to find function at 0x80700020");

    vrt::load_sections_for_dma(0x5000, addr(shared), 0x80);
    EXPECT_EQ(run_at(addr(shared)), 5u);
    EXPECT_EQ(run_at(addr(shared + 0x20)), 6u);
    EXPECT_EQ(slot(slot_c), addr(shared));
    EXPECT_EQ(slot(slot_d), addr(overlay_link));
}

TEST_F(SectionsTest, OverlaysByIdAndRangeUnloads) {
    init();
    vrt::load_overlay_by_id(0, 0x80800000);
    EXPECT_EQ(run_at(addr(0x80800020)), 6u);
    // Loading by id keeps one copy, unlike the DMA load, which leaves the first one answering.
    vrt::load_overlay_by_id(0, 0x80900000);  // moves: the old copy goes
    EXPECT_EQ(run_at(addr(0x80900020)), 6u);
    EXPECT_DEATH(get_function(addr(0x80800020)), "0x80800020");

    vrt::unload_overlay_by_id(0);
    EXPECT_EQ(slot(slot_c), addr(overlay_link));
    vrt::unload_overlay_by_id(1);  // not loaded: nothing happens

    vrt::load_sections(0x6000, addr(0x80A00000), 0x80);
    vrt::unload_sections_in_range(0x80A00000, 0x80);
    EXPECT_EQ(slot(slot_d), addr(overlay_link));
    EXPECT_DEATH(get_function(addr(0x80A00000)), "0x80A00000");
}

TEST_F(SectionsDeathTest, PartialUnloadStops) {
    init();
    vrt::load_sections(0x6000, addr(0x80A00000), 0x80);
    // The range begins in the middle of D, which is loaded from 0x80A00000 to 0x80A00080. The exit
    // happens in a child process, so the registry of the test itself stays as it was.
    EXPECT_EXIT(vrt::unload_sections_in_range(0x80A00040, 0x100), ExitedWithCode(EXIT_FAILURE),
                "Cannot partially unload section\n  rom: 0x00006000 size: 0x00000080 loaded_addr: 0x80A00000\n"
                "  unloaded_ram: 0x80A00040 unloaded_size : 0x00000100\n");
}

TEST_F(SectionsTest, SetFunctionAtAddsAndReplacesUntilTheSectionGoes) {
    init();
    // No section is loaded here; an address can be given a function on its own.
    vrt::set_function_at(addr(0x80F00000), fn<8>);
    EXPECT_EQ(run_at(addr(0x80F00000)), 8u);

    vrt::load_sections(0x1000, addr(0x80100000), 0x200);
    vrt::set_function_at(addr(0x80100100), fn<8>);
    EXPECT_EQ(run_at(addr(0x80100100)), 8u);
    // A reload at the same place puts the section's own function back.
    vrt::load_sections_for_dma(0x1000, addr(0x80100000), 0x200);
    EXPECT_EQ(run_at(addr(0x80100100)), 4u);
}

TEST_F(SectionsDeathTest, MissInGetFunctionStops) {
    init();
    EXPECT_EXIT(get_function(addr(0x80123450)), ExitedWithCode(EXIT_FAILURE),
                "^Failed to find function at 0x80123450\nExiting with exit status '1'");
}

TEST_F(SectionsDeathTest, BadPositionsStop) {
    init();
    // Four sections have positions 0 to 3, so 4 is the first one outside. 0xFFFE means something
    // to get_section_function but is no position here.
    EXPECT_DEATH(vrt::section_relocs(4), "position");
    EXPECT_DEATH(vrt::section_ram_address(0xFFFE), "position");
}

TEST_F(SectionsTest, SectionFunctionLookups) {
    init();
    // The list ends at the entry with address 0 and no function. These symbols are found under
    // position 0xFFFE, where the offset is the full address.
    const vrt::ManualPatchSymbol symbols[] = {{0x8F000010, fn<10>}, {0, nullptr}};
    vrt::register_manual_patch_symbols(symbols);
    struct Case {
        uint16_t position;
        uint32_t offset;
        vrt_func_t* expected;
    };
    const Case cases[] = {
        {0, 0x100, fn<4>},        // B, second function
        {1, 0x40, fn<2>},         // A
        {1, 0x44, nullptr},       // inside a function, not its start
        {1, 0x100, nullptr},      // past the section
        {4, 0x0, nullptr},        // no such position
        {0xFFFE, 0x8F000010, fn<10>},
        {0xFFFE, 0x8F000020, nullptr},
        {0xFFFE, 0x80000010, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vrt::get_section_function(c.position, c.offset), c.expected)
            << c.position << " " << std::hex << c.offset;
        FuncEntry entry{};
        // Position 0xFFFE is left out of this lookup, which knows real sections only; both sides
        // of the check are then null.
        const bool found = c.position != 0xFFFE && vrt::find_section_function(c.position, c.offset, entry);
        EXPECT_EQ(found ? entry.func : nullptr, c.position == 0xFFFE ? nullptr : c.expected);
    }
    // Takes the section's ROM address and an address as linked: 0x80300040 less A's link address
    // gives offset 0x40. Nothing has to be loaded for it.
    EXPECT_EQ(vrt::get_base_function(0x3000, 0x80300040), fn<2>);
    EXPECT_EQ(vrt::get_base_function(0x3000, 0x80300044), nullptr);
    EXPECT_EQ(vrt::get_base_function(0x4000, 0x80300040), nullptr);
}

TEST(BaseExportsTest, FirstRegistrationWins) {
    vrt::register_base_export("vrt_alloc", fn<1>);
    vrt::register_base_export("vrt_alloc", fn<2>);
    // An export registered with a null function looks the same to the caller as one that was not
    // registered.
    vrt::register_ext_base_export("recomp_get_config", nullptr);
    EXPECT_EQ(vrt::find_base_export("vrt_alloc"), fn<1>);
    EXPECT_EQ(vrt::find_base_export("vrt_free"), nullptr);
    EXPECT_EQ(vrt::find_ext_base_export("recomp_get_config"), nullptr);
    EXPECT_EQ(vrt::find_ext_base_export("missing"), nullptr);
}

TEST(BaseEventsTest, IndicesByFirstPosition) {
    EXPECT_EQ(vrt::base_event_count(), 0u);
    EXPECT_EQ(vrt::find_base_event_index("on_frame"), -1);
    const char* const names[] = {"on_init", "on_frame", "on_init", "on_save", nullptr};
    vrt::register_base_events(names);
    EXPECT_EQ(vrt::find_base_event_index("on_init"), 0);
    // An index is the place in the registered list, with repeats keeping their places, while the
    // count is of distinct names. Here the index 3 equals the count, so the count is no upper
    // bound for indices.
    EXPECT_EQ(vrt::find_base_event_index("on_save"), 3);
    EXPECT_EQ(vrt::find_base_event_index("On_save"), -1);
    EXPECT_EQ(vrt::base_event_count(), 3u);
}

// Patch code: base section B's second function is also a patch function.
class PatchSectionsTest : public SectionsTest {
protected:
    // The base class has registered the game's sections by now, so both kinds are known before a
    // test calls init().
    PatchSectionsTest() { vrt::register_patches(data.data(), data.size(), patches.data(), patches.size()); }

    std::array<uint8_t, 6> data{1, 2, 3, 4, 5, 6};
    std::array<FuncEntry, 2> patch_funcs_0{{{fn<11>, 0x0, 0x10}, {fn<4>, 0x10, 0x10}}};
    std::array<FuncEntry, 1> patch_funcs_1{{{fn<12>, 0x0, 0x10}}};
    // Both sections have the same ROM address on purpose, to show which one a lookup by ROM
    // address gives.
    std::array<SectionTableEntry, 2> patches{{
        {0x9000, 0x80801000, 0x20, patch_funcs_0.data(), patch_funcs_0.size(), nullptr, 0, 0},
        {0x9000, 0x80802000, 0x10, patch_funcs_1.data(), patch_funcs_1.size(), nullptr, 0, 1},
    }};
};

using PatchSectionsDeathTest = PatchSectionsTest;

TEST_F(PatchSectionsTest, PatchFunctionsAnswerAtTheirFixedAddresses) {
    init();
    // No load call is needed: after init() patch functions answer at the addresses in their table.
    EXPECT_EQ(run_at(addr(0x80801000)), 11u);
    EXPECT_EQ(run_at(addr(0x80802000)), 12u);
    EXPECT_EQ(vrt::patch_sections().at(0x9000), 0);  // the first section keeps the ROM address
    EXPECT_EQ(vrt::patch_section_ram_address(1), 0x80802000u);
    EXPECT_EQ(vrt::patch_section_rom_address(1), 0x9000u);
    EXPECT_EQ(vrt::patch_section_function(0, 1).func, fn<4>);
    FuncEntry entry{};
    EXPECT_TRUE(vrt::find_patch_section_function(0, 0x10, entry));
    EXPECT_EQ(entry.func, fn<4>);
    // Offset 0x20 is the end of the section, and position 2 is past the last one. This lookup
    // answers false for both, where patch_section_ram_address stops the process.
    EXPECT_FALSE(vrt::find_patch_section_function(0, 0x20, entry));
    EXPECT_FALSE(vrt::find_patch_section_function(2, 0, entry));

    // Holds only patch functions that are also functions of a base section, so fn<11> and fn<12>
    // are missing. The value tells where in the patches fn<4> is: section 0, function 1.
    const auto map = vrt::patch_function_map();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(fn<4>).section, 0u);
    EXPECT_EQ(map.at(fn<4>).function, 1u);
}

TEST_F(PatchSectionsTest, PatchExportsBecomeBaseExports) {
    const vrt::PatchExport exports[] = {{"patch_twelve", 0x80802000}, {"patch_four", 0x80801010}, {nullptr, 0}};
    // Works without init(), since exports are looked up in the registered patch sections:
    // 0x80801010 is 0x10 into the first one, where fn<4> starts.
    vrt::register_patch_exports(exports);
    EXPECT_EQ(vrt::find_base_export("patch_twelve"), fn<12>);
    EXPECT_EQ(vrt::find_base_export("patch_four"), fn<4>);
}

TEST_F(PatchSectionsDeathTest, FatalRegistrations) {
    // The address lies inside fn<11> but is not its start, and an export must name the start of a
    // function.
    const vrt::PatchExport missing[] = {{"nowhere", 0x80801004}, {nullptr, 0}};
    EXPECT_EXIT(vrt::register_patch_exports(missing), ExitedWithCode(EXIT_FAILURE),
                "Failed to find exported function in patch function sections!");
    const vrt::ManualPatchSymbol twice[] = {{0x8F000010, fn<1>}, {0x8F000010, fn<2>}, {0, nullptr}};
    EXPECT_EXIT(vrt::register_manual_patch_symbols(twice), ExitedWithCode(EXIT_FAILURE),
                "Duplicate manual patch symbol address \\(syms\\.ld\\)!");
    EXPECT_DEATH(vrt::patch_section_ram_address(2), "position");
    EXPECT_DEATH(vrt::patch_section_function(0, 2), "function_index");
}

class PatchDataTest : public vorn::testing::GuestTest {};

TEST_F(PatchDataTest, CopiesTheBytesAtTheAddress) {
    const uint8_t data[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    vrt::load_patch_data(rdram, 0x80801000);  // nothing registered: nothing copied
    EXPECT_EQ(vrt::read_u32(rdram, 0x80801000), 0u);
    // Patch data can be registered with no sections at all. Five bytes are used so that the end of
    // the copy does not fall on a word boundary.
    vrt::register_patches(data, sizeof(data), nullptr, 0);
    vrt::load_patch_data(rdram, 0x80801000);
    EXPECT_EQ(0, std::memcmp(vrt::guest_pointer(rdram, 0x80801000), data, sizeof(data)));
    EXPECT_EQ(vrt::patch_data().size(), sizeof(data));
}

}  // namespace
