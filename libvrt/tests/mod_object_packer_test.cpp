// The tests' mod packer (testing/mod_kit): a MIPS object of the cross
// compiler, packed and read back by the runtime's symbol-file reader, still
// refers to the same places from its code and its data; what a mod cannot
// carry is refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Vrc/src/mod_symbol_file.h"
#include "testing/build_paths.h"
#include "testing/mod_kit/mips_mod_packer.h"

namespace {

namespace mod_kit = vorn::testing::mod_kit;

const std::filesystem::path object_path = std::filesystem::path(vorn::build_paths::mips_mod_dir()) / "relocations.o";

// The ELF numbers for these types. They are compared with the relocations read back and also
// written into the input object's relocations, so both sides have to use the same numbering.
constexpr uint8_t r_mips_32 = 2, r_mips_26 = 4, r_mips_hi16 = 5, r_mips_lo16 = 6;

// The result of one packing, read back: the symbols in `context` and the code and data bytes in
// `binary`. The accessors assume a single section whose bytes start at offset 0 of `binary`.
struct Packed {
    Vrc::SymbolContext context;
    std::vector<uint8_t> binary;

    const Vrc::Section& section() const { return context.sections.at(0); }
    // Takes a link address, not an offset: ram_addr + 8 reads bytes 8 to 11. Addresses in the
    // uninitialized data have no bytes in `binary` and can't be read this way.
    uint32_t word(uint32_t address) const { return mod_kit::load_be32(binary, address - section().ram_addr); }
    // Returns a reference into context.functions rather than a copy, because index_of in a later
    // test derives the function's index from its address.
    const Vrc::Function& function(const std::string& name) const {
        const auto found = std::find_if(context.functions.begin(), context.functions.end(),
                                        [&](const Vrc::Function& f) { return f.name == name; });
        if (found == context.functions.end()) throw std::runtime_error("no function " + name);
        return *found;
    }
    // The relocations of one type inside the function, in address order.
    std::vector<Vrc::Reloc> relocs(const Vrc::Function& function, uint8_t type) const {
        // Nothing is sorted here; the result keeps the order of section().relocs. The function's
        // range is half open, so three words at `vram` cover the addresses up to vram + 11.
        std::vector<Vrc::Reloc> found;
        for (const Vrc::Reloc& reloc : section().relocs) {
            if (reloc.type == type && reloc.address >= function.vram &&
                reloc.address < function.vram + 4 * function.words.size()) {
                found.push_back(reloc);
            }
        }
        return found;
    }
};

class ModObjectPacker : public ::testing::Test {
protected:
    // Runs before each test, so every test gets a newly read object and may extend `description`
    // before it calls pack(). Skipping here also keeps the test body from running when the object
    // wasn't built.
    void SetUp() override {
        if (!std::filesystem::is_regular_file(object_path)) {
            GTEST_SKIP() << "needs the test mod object built with mips-linux-gnu-gcc";
        }
        object = mod_kit::read_mips_elf(object_path);
        description.exports = {"far_entry", "read_table"};
    }

    // The packer's output is used by position, symbols first and binary second, and the names are
    // checked to confirm it. The checks are EXPECT because ASSERT can't be used in a function that
    // returns a value; after a failed read the caller still gets whatever the context holds.
    Packed pack() const {
        const std::vector<mod_kit::ModFile> files = mod_kit::pack_mips_mod(object, description);
        Packed packed;
        packed.binary.assign(files.at(1).data.begin(), files.at(1).data.end());
        const std::span symbols(reinterpret_cast<const uint8_t*>(files.at(0).data.data()), files.at(0).data.size());
        EXPECT_EQ(files.at(0).name, "mod_syms.bin");
        EXPECT_EQ(files.at(1).name, "mod_binary.bin");
        EXPECT_EQ(Vrc::read_mod_symbol_file(symbols, packed.binary, {}, packed.context), Vrc::SymbolFileResult::Success);
        return packed;
    }

    // The index also serves as the key into `relocs`, which groups relocations by the section they
    // patch.
    size_t text_section() const {
        for (size_t i = 0; i < object.sections.size(); ++i) {
            if (object.sections[i].name == ".text") return i;
        }
        throw std::runtime_error("no .text");
    }

    mod_kit::MipsElf object;
    mod_kit::ModCodeDescription description;
};

TEST_F(ModObjectPacker, CodeAndDataStillReferToTheSamePlaces) {
    const Packed packed = pack();
    ASSERT_EQ(packed.context.sections.size(), 1u);
    const Vrc::Section& section = packed.section();

    // pointers[]: &table[1] and &table[0x2801], words holding the section's
    // link address plus their target, 0xA000 bytes apart.
    std::vector<Vrc::Reloc> data;
    std::copy_if(section.relocs.begin(), section.relocs.end(), std::back_inserter(data),
                 [](const Vrc::Reloc& r) { return r.type == r_mips_32; });
    ASSERT_EQ(data.size(), 2u);
    // The two indices are 0x2800 elements apart, at four bytes each: 0x2800 * 4 = 0xA000.
    EXPECT_EQ(data[1].target_section_offset - data[0].target_section_offset, 0xA000u);
    for (const Vrc::Reloc& reloc : data) {
        EXPECT_FALSE(reloc.reference_symbol);
        EXPECT_EQ(packed.word(reloc.address), section.ram_addr + reloc.target_section_offset);
    }
    // The first pointer is &table[1], so one four-byte element back is the start of the table, as
    // an offset from the section's start.
    const uint32_t table = data[0].target_section_offset - 4;
    EXPECT_GE(table, section.size) << "the table is uninitialized data after the section's bytes";
    EXPECT_EQ(table % 16, 0u);
    // 0xC000 bytes hold 0x3000 elements, so index 0x2801 falls inside the memory reserved after
    // the section's bytes.
    EXPECT_GE(section.size + section.bss_size, table + 0xC000);

    // far_entry returns &table[0x2801] through a %hi/%lo pair whose low half
    // is negative: both name the pointer's target, and the immediates add up.
    const Vrc::Function& far = packed.function("far_entry");
    const std::vector<Vrc::Reloc> far_high = packed.relocs(far, r_mips_hi16), far_low = packed.relocs(far, r_mips_lo16);
    ASSERT_EQ(far_high.size(), 1u);
    ASSERT_EQ(far_low.size(), 1u);
    EXPECT_EQ(far_high[0].target_section_offset, data[1].target_section_offset);
    EXPECT_EQ(far_low[0].target_section_offset, data[1].target_section_offset);
    // The instruction sign-extends its low half, so the high half has to be one larger whenever
    // bit 15 of the address is set. For 0x8000A004 the halves are 0x8001 and 0xA004, read as
    // -0x5FFC, and 0x80010000 - 0x5FFC gives 0x8000A004 again. Reading the half as unsigned would
    // land 0x10000 too high.
    const auto low = static_cast<int16_t>(packed.word(far_low[0].address) & 0xFFFF);
    EXPECT_LT(low, 0);
    EXPECT_EQ(((packed.word(far_high[0].address) & 0xFFFF) << 16) + static_cast<uint32_t>(low),
              section.ram_addr + data[1].target_section_offset);

    // read_table: the option name through %hi/%lo, far_entry by jal, the
    // import by jal.
    const Vrc::Function& read = packed.function("read_table");
    const std::vector<Vrc::Reloc> name_high = packed.relocs(read, r_mips_hi16), name_low = packed.relocs(read, r_mips_lo16);
    ASSERT_EQ(name_high.size(), 1u);
    ASSERT_EQ(name_low.size(), 1u);
    EXPECT_EQ(name_high[0].target_section_offset, name_low[0].target_section_offset);
    // The target offset indexes `binary` directly because the section starts at its first byte.
    // The string is read up to its terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packed.binary.data()) + name_low[0].target_section_offset), "x");

    const std::vector<Vrc::Reloc> calls = packed.relocs(read, r_mips_26);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].reference_symbol);
    EXPECT_EQ(section.ram_addr + calls[0].target_section_offset, far.vram);
    // A jal holds bits 2 to 27 of its target and takes the top four from its own location. For a
    // function at 0x80001040 the field is 0x410.
    EXPECT_EQ(packed.word(calls[0].address) & 0x3FFFFFF, (far.vram >> 2) & 0x3FFFFFF) << "the jal reaches far_entry";
    EXPECT_TRUE(calls[1].reference_symbol);
    // Has to hold before the next line, since symbol_index is an index into import_symbols only
    // for a relocation against an import.
    ASSERT_EQ(calls[1].target_section, Vrc::section_import);
    const Vrc::ImportedFunction& import = packed.context.import_symbols.at(calls[1].symbol_index);
    EXPECT_EQ(import.name, "vrt_get_config_u32");
    EXPECT_EQ(packed.context.dependencies_by_name.at("*"), import.dependency_index);
}

TEST_F(ModObjectPacker, TheDescriptionNamesTheObjectsFunctions) {
    // Both hooks name the same original function, so each must survive as its own entry. They
    // differ in the last member, which is left out for the first and expected to come back as flag
    // 0, and as 1 for the second.
    description.hooks = {{"read_table", {0x1000, 0x80001230}}, {"far_entry", {0x1000, 0x80001230}, true}};
    description.replacements = {{"far_entry", {0x2000, 0x80004560}, true}};
    description.callbacks = {{"read_table", "*", "frame"}, {"far_entry", "other_mod", "loaded"}};
    const Packed packed = pack();
    const Vrc::SymbolContext& context = packed.context;
    // Pointer arithmetic, valid because function() returns an element of this same vector and
    // `packed` isn't changed afterwards.
    const auto index_of = [&](const std::string& name) {
        return static_cast<uint32_t>(&packed.function(name) - context.functions.data());
    };
    ASSERT_EQ(context.hooks.size(), 2u);
    EXPECT_EQ(context.hooks[0].function_index, index_of("read_table"));
    EXPECT_EQ(context.hooks[0].flags, 0u);
    EXPECT_EQ(context.hooks[1].function_index, index_of("far_entry"));
    EXPECT_EQ(context.hooks[1].flags, 1u) << "at the return";
    EXPECT_EQ(context.hooks[1].original_section_vrom, 0x1000u);
    EXPECT_EQ(context.hooks[1].original_vram, 0x80001230u);
    ASSERT_EQ(context.replacements.size(), 1u);
    EXPECT_EQ(context.replacements[0].function_index, index_of("far_entry"));
    EXPECT_EQ(context.replacements[0].original_section_vrom, 0x2000u);
    EXPECT_EQ(context.replacements[0].original_vram, 0x80004560u);
    EXPECT_EQ(context.replacements[0].flags, 1u) << "forced";
    ASSERT_EQ(context.callbacks.size(), 2u);
    const std::pair<const char*, const char*> events[] = {{"*", "frame"}, {"other_mod", "loaded"}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(context.callbacks[i].function_index, index_of(i == 0 ? "read_table" : "far_entry"));
        // A callback reaches its mod in two steps: its event index selects a dependency event, and
        // that event's dependency index must equal the one registered under the mod's name.
        const Vrc::DependencyEvent& event = context.dependency_events.at(context.callbacks[i].dependency_event_index);
        EXPECT_EQ(event.dependency_index, context.dependencies_by_name.at(events[i].first));
        EXPECT_EQ(event.event_name, events[i].second);
    }
}

TEST_F(ModObjectPacker, WhatAModCannotCarryIsRefused) {
    const size_t text = text_section();
    // Finds the nth relocation of a type in .text, counting from 0. `nth` drops only on a matching
    // type, because && skips the decrement otherwise. The reference lets a case rewrite the
    // relocation in place, so `elf` must be the copy made for that case.
    const auto reloc_at = [&](mod_kit::MipsElf& elf, uint8_t type, size_t nth) -> mod_kit::ElfReloc& {
        for (mod_kit::ElfReloc& reloc : elf.relocs.at(text)) {
            if (reloc.type == type && nth-- == 0) return reloc;
        }
        throw std::runtime_error("the object lacks the relocation");
    };
    struct Case {
        const char* name;
        std::function<void(mod_kit::MipsElf&, mod_kit::ModCodeDescription&)> change;
        const char* reason;
    };
    // Each case breaks one thing. Changing the first %lo to type 7 gives a type the packer doesn't
    // take, and erasing every %lo leaves the %hi entries unpaired. Number 1 of the jal relocations
    // is the call to the import, after the one to far_entry, so retyping it turns that call into a
    // plain address.
    const Case cases[] = {
        {"a GP-relative relocation", [&](auto& elf, auto&) { reloc_at(elf, r_mips_lo16, 0).type = 7; },
         "unsupported MIPS relocation type 7"},
        {"a %hi without its %lo",
         [&](auto& elf, auto&) { std::erase_if(elf.relocs.at(text), [](const auto& r) { return r.type == r_mips_lo16; }); },
         "R_MIPS_HI16 without its R_MIPS_LO16"},
        {"the address of an import", [&](auto& elf, auto&) { reloc_at(elf, r_mips_26, 1).type = r_mips_32; },
         "only calls may refer to the import vrt_get_config_u32"},
        {"a hook by a function the object lacks",
         [](auto&, auto& d) { d.hooks = {{"missing", {0x1000, 0x80001000}}}; }, "the object has no function missing"},
    };
    for (const Case& c : cases) {
        // Copies, so that one case's damage doesn't reach the next or the fixture.
        mod_kit::MipsElf elf = object;
        mod_kit::ModCodeDescription changed = description;
        c.change(elf, changed);
        try {
            mod_kit::pack_mips_mod(elf, changed);
            ADD_FAILURE() << c.name << " was packed";
        } catch (const std::runtime_error& error) {
            // Looks for the reason as a part of the message, which may carry more text around it.
            // An exception not derived from std::runtime_error isn't caught here and ends the test
            // as a failure.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

}  // namespace
