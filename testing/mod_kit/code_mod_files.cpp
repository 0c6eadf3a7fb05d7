/*
 * Builds the symbol context and binary of a small code mod. Sections come first, functions and
 * relocations then refer to them by index, and at the end the context is serialized and each
 * function's words are laid over the binary. Words are byte-swapped when they are added, so that
 * last step can copy them raw.
 */
#include "testing/mod_kit/code_mod_files.h"

#include <cstring>

#include "Vrc/src/mod_symbol_file.h"

namespace vorn::testing {

Vrc::SymbolContext code_context(const std::vector<CodeSection>& sections) {
    Vrc::SymbolContext context;
    for (const CodeSection& s : sections) {
        Vrc::Section& section = context.sections.emplace_back();
        section.rom_addr = s.rom_addr;
        section.ram_addr = s.ram_addr;
        section.size = s.size;
        section.bss_size = s.bss_size;
        section.fixed_address = s.fixed_address;
        section.globally_loaded = s.fixed_address;  // the only kind of fixed section mods may have
    }
    // One list per section must exist before add_function indexes into it.
    context.section_functions.resize(sections.size());
    return context;
}

void add_data_reloc(Vrc::SymbolContext& context, size_t section, uint32_t address, uint16_t target) {
    context.sections[section].relocs.push_back(Vrc::Reloc{address, 0, 0, target, 2, false});
}

size_t add_function(Vrc::SymbolContext& context, size_t section, uint32_t offset, const std::vector<uint32_t>& words,
                    const std::string& name) {
    Vrc::Function& function = context.functions.emplace_back();
    function.vram = context.sections[section].ram_addr + offset;
    function.rom = context.sections[section].rom_addr + offset;
    // On a little-endian host the swap leaves the bytes in memory in big-endian order: 0x03E00008
    // lies there as 03 E0 00 08.
    for (const uint32_t word : words) function.words.push_back(__builtin_bswap32(word));
    function.name = name;
    function.section_index = static_cast<uint16_t>(section);
    const size_t index = context.functions.size() - 1;
    context.section_functions[section].push_back(index);
    return index;
}

std::vector<mod_kit::ModFile> code_files(const Vrc::SymbolContext& context, const std::vector<uint8_t>& binary) {
    const std::vector<uint8_t> symbols = Vrc::write_mod_symbol_file(context);
    std::string code(binary.begin(), binary.end());
    for (const Vrc::Function& function : context.functions) {
        const size_t end = function.rom + 4 * function.words.size();
        // Pads with zeros when a function ends past the binary: three words at ROM offset 0x10
        // need 0x1C bytes.
        if (code.size() < end) code.resize(end, '\0');
        std::memcpy(code.data() + function.rom, function.words.data(), 4 * function.words.size());
    }
    return {{"mod_syms.bin", std::string(symbols.begin(), symbols.end())}, {"mod_binary.bin", code}};
}

}  // namespace vorn::testing
