/*
 * Links a parsed MIPS object at one fixed address and packs it as a code mod. Layout first places
 * the allocated sections in one image; pack_mips_mod then builds a symbol context of that size,
 * and Relocator patches the image in place while it records relocations and imports in the
 * context. Only then are the functions cut out of the image, so their words carry the patched
 * fields. The description's names are resolved last, against those functions.
 */
#include "testing/mod_kit/mips_mod_packer.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "testing/mod_kit/code_mod_files.h"

namespace vorn::testing::mod_kit {
namespace {

constexpr uint8_t r_mips_none = 0;
constexpr uint8_t r_mips_32 = 2;
constexpr uint8_t r_mips_26 = 4;
constexpr uint8_t r_mips_hi16 = 5;
constexpr uint8_t r_mips_lo16 = 6;

// Rounds up to a multiple of the alignment: 0x1234 to 16 gives 0x1240. ELF uses both 0 and 1 for
// no constraint, and the test also keeps 0 away from the division.
uint32_t align_up(uint32_t value, uint32_t alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// The type alone is not enough: debug sections are progbits too, but they lack the alloc flag and
// must stay out of the mod.
bool allocated(const ElfSection& section, uint32_t type) {
    return section.type == type && (section.flags & elf_flag_alloc) != 0;
}

// The object's code and data, one after the other in file order, then its
// uninitialized data: where each ELF section lies in the mod's one section.
struct Layout {
    std::vector<uint8_t> image;
    // Counts from the end of the padded image, gaps included. After an image of 0x1240 bytes,
    // sections of 6 bytes aligned to 4 and 8 bytes aligned to 8 lie at 0x1240 and 0x1248, which
    // makes 0x10.
    uint32_t bss_size = 0;
    std::map<size_t, uint32_t> offsets;  // by ELF section index

    explicit Layout(const MipsElf& object) {
        for (size_t i = 0; i < object.sections.size(); ++i) {
            const ElfSection& section = object.sections[i];
            if (!allocated(section, elf_progbits)) continue;
            const uint32_t offset = align_up(static_cast<uint32_t>(image.size()), section.alignment);
            image.resize(offset);
            image.insert(image.end(), section.bytes.begin(), section.bytes.end());
            offsets[i] = offset;
        }
        // The loader zeroes the uninitialized data right after the section's
        // bytes at a 16-byte aligned placement: pad so its alignment holds.
        image.resize(align_up(static_cast<uint32_t>(image.size()), 16));
        uint32_t end = static_cast<uint32_t>(image.size());
        for (size_t i = 0; i < object.sections.size(); ++i) {
            const ElfSection& section = object.sections[i];
            if (!allocated(section, elf_nobits)) continue;
            offsets[i] = align_up(end, section.alignment);
            end = offsets[i] + section.size;
        }
        bss_size = end - static_cast<uint32_t>(image.size());
    }

    // A section symbol has the value 0 and so gives the section's start. Undefined symbols and
    // reserved indexes, such as that of absolute symbols, have no entry in offsets and throw.
    uint32_t offset_of(const ElfSymbol& symbol) const {
        const auto found = offsets.find(symbol.section);
        if (found == offsets.end()) throw std::runtime_error("symbol " + symbol.name + " lies outside the mod's code and data");
        return found->second + symbol.value;
    }
};

// Proposes the current list size as the index; emplace keeps the older entry when the id is known,
// so map and vector stay in step.
size_t dependency_index(Vrc::SymbolContext& context, const std::string& id) {
    const auto [found, added] = context.dependencies_by_name.emplace(id, context.dependencies.size());
    if (added) context.dependencies.push_back(id);
    return found->second;
}

// Applies the object's relocations to the image and records the ones the
// loader and the recompiler need, against the mod's section or an import.
class Relocator {
public:
    Relocator(const MipsElf& object, Layout& layout, Vrc::SymbolContext& context)
        : object_(object), layout_(layout), context_(context) {}

    void run() {
        for (const auto& [section, relocs] : object_.relocs) {
            const auto placed = layout_.offsets.find(section);
            if (placed == layout_.offsets.end() || !allocated(object_.sections[section], elf_progbits)) continue;
            for (const ElfReloc& reloc : relocs) apply(placed->second + reloc.offset, reloc);
            // A high half cannot be finished without its low half, so one left over at the
            // section's end is an error.
            if (!pending_.empty()) throw std::runtime_error("R_MIPS_HI16 without its R_MIPS_LO16");
        }
    }

private:
    struct PendingHigh {
        uint32_t place;
        uint32_t symbol;
        uint32_t immediate;  // as the assembler wrote it
    };

    void apply(uint32_t place, const ElfReloc& reloc) {
        if (reloc.type == r_mips_none) return;
        if (place + 4 > layout_.image.size()) throw std::runtime_error("relocation outside the mod's code and data");
        const ElfSymbol& symbol = object_.symbols[reloc.symbol];
        // REL relocations keep the addend in the field to be patched, so the word must be read
        // before patch overwrites it.
        const uint32_t word = load_be32(layout_.image, place);
        if (symbol.section == elf_undefined_section) {
            if (reloc.type != r_mips_26) {
                throw std::runtime_error("only calls may refer to the import " + symbol.name);
            }
            // The instruction word stays as it is; the record alone ties the call to its import.
            add(place, 0, reloc.type, import_index(symbol.name), Vrc::section_import, true);
            return;
        }
        const uint32_t base = layout_.offset_of(symbol);
        switch (reloc.type) {
            case r_mips_32:
                patch(place, packed_section_vram + base + word, ~0u, base + word, reloc.type);
                break;
            case r_mips_26: {
                const uint32_t target = base + ((word & 0x3FFFFFF) << 2);
                // A jump holds bits 2 to 27 of the address: for target 0x120, 0x80800120 shifted
                // right by 2 and masked gives 0x200048.
                patch(place, (packed_section_vram + target) >> 2, 0x3FFFFFF, target, reloc.type);
                break;
            }
            case r_mips_hi16:
                // The upper half depends on the carry from the low half, so its patch waits for a
                // LO16 against the same symbol. Several HI16 may wait for the same one.
                pending_.push_back({place, reloc.symbol, word & 0xFFFF});
                high_parts_[reloc.symbol] = word & 0xFFFF;
                break;
            case r_mips_lo16: {
                const auto low = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
                for (const PendingHigh& high : pending_) {
                    if (high.symbol != reloc.symbol) continue;
                    const uint32_t target = base + (high.immediate << 16) + low;
                    // The CPU sign-extends the low immediate, and adding 0x8000 makes up for a
                    // negative one. Target 0x9000 has the address 0x80809000 and gives the high
                    // half 0x8081; 0x80810000 - 0x7000 is 0x80809000 again. Without the addition
                    // the result would be 0x10000 too low.
                    patch(high.place, (packed_section_vram + target + 0x8000) >> 16, 0xFFFF, target, r_mips_hi16);
                    high_parts_[reloc.symbol] = high.immediate;
                }
                std::erase_if(pending_, [&](const PendingHigh& high) { return high.symbol == reloc.symbol; });
                // More LO16 may follow one HI16 of the symbol. They reuse the immediate remembered
                // here, since pending_ no longer holds it.
                const auto high = high_parts_.find(reloc.symbol);
                if (high == high_parts_.end()) throw std::runtime_error("R_MIPS_LO16 without its R_MIPS_HI16");
                const uint32_t target = base + (high->second << 16) + low;
                patch(place, packed_section_vram + target, 0xFFFF, target, reloc.type);
                break;
            }
            default:
                throw std::runtime_error("unsupported MIPS relocation type " + std::to_string(reloc.type));
        }
    }

    // Writes the field of the word under `mask` and records the relocation.
    void patch(uint32_t place, uint32_t value, uint32_t mask, uint32_t target, uint8_t type) {
        const uint32_t word = load_be32(layout_.image, place);
        store_be32(layout_.image, place, (word & ~mask) | (value & mask));
        // The target is recorded as an offset in section 0, the mod's only one, not as an address.
        add(place, target, type, 0, 0, false);
    }

    void add(uint32_t place, uint32_t target, uint8_t type, uint32_t symbol, uint16_t section, bool reference) {
        context_.sections[0].relocs.push_back({packed_section_vram + place, target, symbol, section, type, reference});
    }

    // Calls to the same name share one entry; a new name is added as a function of the dependency
    // "*".
    uint32_t import_index(const std::string& name) {
        for (size_t i = 0; i < context_.import_symbols.size(); ++i) {
            if (context_.import_symbols[i].name == name) return static_cast<uint32_t>(i);
        }
        Vrc::ImportedFunction import{};
        import.name = name;
        import.section_index = Vrc::section_import;
        import.is_function = true;
        import.dependency_index = dependency_index(context_, "*");
        context_.import_symbols.push_back(import);
        return static_cast<uint32_t>(context_.import_symbols.size() - 1);
    }

    const MipsElf& object_;
    Layout& layout_;
    Vrc::SymbolContext& context_;
    std::vector<PendingHigh> pending_;
    std::unordered_map<uint32_t, uint32_t> high_parts_;
};

}  // namespace

std::vector<ModFile> pack_mips_mod(const MipsElf& object, const ModCodeDescription& description) {
    Layout layout(object);
    // The image has its final length here: relocation changes its bytes but not its size, so these
    // numbers stay true.
    Vrc::SymbolContext context = code_context(
        {{0, packed_section_vram, static_cast<uint32_t>(layout.image.size()), layout.bss_size, false}});
    Relocator(object, layout, context).run();

    // Functions in address order, each named once.
    std::map<uint32_t, const ElfSymbol*> functions;
    for (const ElfSymbol& symbol : object.symbols) {
        if (symbol.type == elf_function_symbol && symbol.section != elf_undefined_section && symbol.size != 0) {
            // The map sorts by offset, and emplace keeps the first symbol at each. An alias of the
            // same code is dropped, so the description cannot refer to it by that other name.
            functions.emplace(layout.offset_of(symbol), &symbol);
        }
    }
    std::unordered_map<std::string, uint32_t> function_index;
    for (const auto& [offset, symbol] : functions) {
        std::vector<uint32_t> words;
        // Takes whole words only: a size of 10 yields two.
        for (uint32_t at = offset; at + 4 <= offset + symbol->size; at += 4) words.push_back(load_be32(layout.image, at));
        function_index[symbol->name] = static_cast<uint32_t>(add_function(context, 0, offset, words, symbol->name));
    }
    const auto index_of = [&](const std::string& name) {
        const auto found = function_index.find(name);
        if (found == function_index.end()) throw std::runtime_error("the object has no function " + name);
        return found->second;
    };

    for (const std::string& name : description.exports) context.exported_functions.push_back(index_of(name));
    for (const ModHook& hook : description.hooks) {
        context.hooks.push_back({index_of(hook.function), hook.target.section_vrom, hook.target.vram,
                                 hook.at_return ? 1u : 0u});
    }
    for (const ModReplacement& replacement : description.replacements) {
        context.replacements.push_back({index_of(replacement.function), replacement.target.section_vrom,
                                        replacement.target.vram, replacement.force ? 1u : 0u});
    }
    for (const ModCallback& callback : description.callbacks) {
        context.dependency_events.push_back({dependency_index(context, callback.dependency), callback.event});
        // The callback's own event was appended just before, so the last index is the one it
        // refers to.
        context.callbacks.push_back({index_of(callback.function), context.dependency_events.size() - 1});
    }
    return code_files(context, layout.image);
}

}  // namespace vorn::testing::mod_kit
