/*
 * Builds recompiler input from encoded instruction words. Instructions and data go into one
 * big-endian rom, while a function keeps its own byte-swapped copy of its words and is entered in
 * the context's list, address map and section 0 list under the same index.
 */
#include "encode.h"

namespace vrc_test::mips {
namespace {
void append_be(std::vector<uint8_t>& rom, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) rom.push_back(static_cast<uint8_t>(word >> shift));
}
}  // namespace

size_t add_function(Vrc::SymbolContext& context, uint32_t vram, const std::vector<uint32_t>& code,
                    const std::string& name) {
    Vrc::Function function;
    function.vram = vram;
    // Read before the loop grows rom, so it is the offset of the function's first word.
    function.rom = static_cast<uint32_t>(context.rom.size());
    function.name = name;
    function.section_index = 0;
    for (uint32_t word : code) {
        append_be(context.rom, word);
        // The swap matches the stored form that host_word undoes: jr(31), 0x03E00008, is kept as
        // 0x0800E003.
        function.words.push_back(__builtin_bswap32(word));
    }
    const size_t index = context.functions.size();
    context.functions.push_back(std::move(function));
    context.functions_by_vram[vram].push_back(index);
    if (context.section_functions.empty()) context.section_functions.resize(1);
    context.section_functions[0].push_back(index);
    return index;
}

Vrc::SymbolContext one_function_context(uint32_t vram, const std::vector<uint32_t>& code,
                                        const std::vector<uint32_t>& data) {
    Vrc::SymbolContext context;
    Vrc::Section section;
    section.rom_addr = 0;
    section.ram_addr = vram;
    section.size = static_cast<uint32_t>(4 * (code.size() + data.size()));
    section.name = "test_section";
    context.sections.push_back(section);
    // Rom is still empty here, so the function starts at offset 0 like its section; the data must
    // be appended afterwards, at vram + 4 * code.size().
    add_function(context, vram, code, "test_function");
    for (uint32_t word : data) append_be(context.rom, word);
    return context;
}

}  // namespace vrc_test::mips
