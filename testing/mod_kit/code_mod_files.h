// Code mods for the mod-code tests: a symbol context described in a few
// lines, written as "mod_syms.bin" and "mod_binary.bin".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vrc/src/symbol_context.h"
#include "testing/mod_kit/vmod_writer.h"

namespace vorn::testing {

// One section of a code mod; its bytes are `size` bytes of `fill` in the
// binary file at `rom_addr`.
struct CodeSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    bool fixed_address = false;
};

Vrc::SymbolContext code_context(const std::vector<CodeSection>& sections);
// A data word relocation (R_MIPS_32) in section `section` at `address`
// against section `target`.
void add_data_reloc(Vrc::SymbolContext& context, size_t section, uint32_t address, uint16_t target);
// A function of `words` MIPS instructions (as the CPU reads them) at the
// section's start plus `offset`; returns its index.
size_t add_function(Vrc::SymbolContext& context, size_t section, uint32_t offset, const std::vector<uint32_t>& words,
                    const std::string& name = "");

// The two files of the mod; the binary file holds `binary` with every
// function's words written over it at the function's ROM offset.
std::vector<mod_kit::ModFile> code_files(const Vrc::SymbolContext& context, const std::vector<uint8_t>& binary);

}  // namespace vorn::testing
