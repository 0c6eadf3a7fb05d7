/*
 * Serializes a SymbolContext into the byte image of a mod symbol file. Names are gathered first
 * into one string table, because the header needs its padded size and the later records hold
 * offsets into it. The header, the strings and the record tables then go out in a fixed order,
 * with the function and relocation records nested directly behind the section that owns them.
 * Inconsistent section, dependency or relocation indices print an internal error and yield an
 * empty vector, so a partly built file is not returned.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "Vrc/src/mod_symbol_file.h"

namespace Vrc {
namespace {

class FileBuilder {
public:
    void u32(uint32_t value) {
        // Least significant byte first, whatever the host's byte order: 0x12345678 is stored as 78
        // 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    void raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    size_t size() const { return bytes_.size(); }
    // Moves the buffer out, so this has to be the last use of the builder.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// A name's position counted from the start of the string data, not of the file. The size is the
// only end mark, since names are stored without a terminator.
struct NameRef {
    uint32_t start;
    uint32_t size;
};

class StringTable {
public:
    NameRef add(const std::string& name) {
        // The start has to be taken before the append. Adding "ab" and then "cde" gives {0, 2} and
        // {2, 3}. Equal names are stored again each time, and an empty name gets a size of 0.
        const NameRef ref{static_cast<uint32_t>(data_.size()), static_cast<uint32_t>(name.size())};
        data_ += name;
        return ref;
    }
    // Run after the last add and before the size is written to the header: the padding belongs to
    // the string data, and keeps the records behind it on 4-byte offsets. Five bytes of names
    // become eight.
    void pad() {
        while (data_.size() % 4 != 0) data_.push_back('\0');
    }
    const std::string& data() const { return data_; }

private:
    std::string data_;
};

}  // namespace

std::vector<uint8_t> write_mod_symbol_file(const SymbolContext& context) {
    // Names, in the order their records are written.
    StringTable strings;
    // Inverts the name-to-index map, so that names can be written in index order whatever order
    // the map iterates in. The indices must be distinct, as each slot is dereferenced below. The
    // pointers refer to the map's own keys, which stay put while the context is const.
    std::vector<const std::string*> dependency_ids(context.dependencies_by_name.size(), nullptr);
    for (const auto& [id, index] : context.dependencies_by_name) {
        if (index >= dependency_ids.size()) {
            std::printf("Internal error: dependency %s has index %zu, but only %zu exist. Please report this issue.\n",
                        id.c_str(), index, dependency_ids.size());
            return {};
        }
        dependency_ids[index] = &id;
    }
    std::vector<NameRef> dependency_names, import_names, dependency_event_names, export_names, event_names;
    for (const std::string* id : dependency_ids) dependency_names.push_back(strings.add(*id));
    for (const auto& import : context.import_symbols) import_names.push_back(strings.add(import.name));
    for (const auto& event : context.dependency_events) dependency_event_names.push_back(strings.add(event.event_name));
    for (size_t index : context.exported_functions) export_names.push_back(strings.add(context.functions.at(index).name));
    for (const auto& event : context.event_symbols) event_names.push_back(strings.add(event.name));
    strings.pad();

    FileBuilder file;
    // Eight characters without the terminating zero. With the eleven words that follow, the header
    // is 8 + 44 = 52 bytes, the size of SymbolFileHeader, whose field order the word list must
    // match.
    file.raw("N64RSYMS", 8);
    const uint32_t header_words[] = {
        1,
        static_cast<uint32_t>(context.sections.size()),
        static_cast<uint32_t>(context.dependencies_by_name.size()),
        static_cast<uint32_t>(context.import_symbols.size()),
        static_cast<uint32_t>(context.dependency_events.size()),
        static_cast<uint32_t>(context.replacements.size()),
        static_cast<uint32_t>(context.exported_functions.size()),
        static_cast<uint32_t>(context.callbacks.size()),
        static_cast<uint32_t>(context.event_symbols.size()),
        static_cast<uint32_t>(context.hooks.size()),
        static_cast<uint32_t>(strings.data().size()),
    };
    for (uint32_t word : header_words) file.u32(word);
    file.raw(strings.data().data(), strings.data().size());

    for (size_t i = 0; i < context.sections.size(); ++i) {
        const Section& section = context.sections[i];
        if (i >= context.section_functions.size()) {
            std::printf("Internal error: section %zu has no function list. Please report this issue.\n", i);
            return {};
        }
        const auto& function_indices = context.section_functions[i];
        // Bit 0 marks a fixed address and bit 1 a globally loaded section, so a section that is
        // both gets 3.
        file.u32((section.fixed_address ? 1u : 0u) | (section.globally_loaded ? 2u : 0u));
        file.u32(section.rom_addr);
        file.u32(section.ram_addr);
        file.u32(section.size);
        file.u32(section.bss_size);
        file.u32(static_cast<uint32_t>(function_indices.size()));
        file.u32(static_cast<uint32_t>(section.relocs.size()));
        for (size_t index : function_indices) {
            const Function& function = context.functions.at(index);
            // Addresses become offsets from the section start: a function at 0x80001040 in a
            // section at 0x80001000 is written as 0x40.
            file.u32(function.vram - section.ram_addr);
            file.u32(static_cast<uint32_t>(4 * function.words.size()));
        }
        for (size_t r = 0; r < section.relocs.size(); ++r) {
            const Reloc& reloc = section.relocs[r];
            uint32_t target = reloc.target_section_offset;
            uint32_t target_section = 0;
            // The marker values have to be tested before the section number is used as an index,
            // and an absolute target is refused even when the relocation is flagged as a
            // reference.
            if (reloc.target_section == section_absolute) {
                std::printf(
                    "Internal error: reloc %zu in section %zu references an absolute symbol and should have been "
                    "relocated already. Please report this issue.\n",
                    r, i);
                return {};
            } else if (reloc.target_section == section_import) {
                // For imports and events the target field carries the symbol index in place of a
                // section offset; the section word tells a reader which meaning applies.
                target = reloc.symbol_index;
                target_section = 0xFFFFFFFE;
            } else if (reloc.target_section == section_event) {
                target = reloc.symbol_index;
                target_section = 0xFFFFFFFD;
            } else if (reloc.reference_symbol) {
                if (reloc.target_section >= context.reference_sections.size()) {
                    std::printf(
                        "Internal error: reloc %zu in section %zu references reference section %u, but only %zu "
                        "exist. Please report this issue.\n",
                        r, i, reloc.target_section, context.reference_sections.size());
                    return {};
                }
                // A reference section is identified by its ROM address rather than by its index in
                // this context.
                target_section = context.reference_sections[reloc.target_section].rom_addr;
            } else if (reloc.target_section >= context.sections.size()) {
                std::printf(
                    "Internal error: reloc %zu in section %zu references section %u, but only %zu exist. Please "
                    "report this issue.\n",
                    r, i, reloc.target_section, context.sections.size());
                return {};
            } else {
                // The top bit sets the mod's own section indices apart: section 3 is written as
                // 0x80000003.
                target_section = reloc.target_section + 0x80000000u;
            }
            file.u32(reloc.address - section.ram_addr);
            file.u32(reloc.type);
            file.u32(target);
            file.u32(target_section);
        }
    }
    for (const NameRef& name : dependency_names) {
        // The reserved word of SymbolFileDependency comes before the name.
        file.u32(0);
        file.u32(name.start);
        file.u32(name.size);
    }
    for (size_t m = 0; m < context.import_symbols.size(); ++m) {
        file.u32(import_names[m].start);
        file.u32(import_names[m].size);
        file.u32(static_cast<uint32_t>(context.import_symbols[m].dependency_index));
    }
    for (size_t e = 0; e < context.dependency_events.size(); ++e) {
        file.u32(dependency_event_names[e].start);
        file.u32(dependency_event_names[e].size);
        file.u32(static_cast<uint32_t>(context.dependency_events[e].dependency_index));
    }
    for (const Replacement& replacement : context.replacements) {
        file.u32(replacement.function_index);
        file.u32(replacement.original_section_vrom);
        file.u32(replacement.original_vram);
        // Only bit 0 is stored; other flag bits are dropped, here and for hooks.
        file.u32(replacement.flags & 1);
    }
    for (size_t x = 0; x < context.exported_functions.size(); ++x) {
        file.u32(static_cast<uint32_t>(context.exported_functions[x]));
        file.u32(export_names[x].start);
        file.u32(export_names[x].size);
    }
    for (const EventCallback& callback : context.callbacks) {
        file.u32(static_cast<uint32_t>(callback.dependency_event_index));
        file.u32(static_cast<uint32_t>(callback.function_index));
    }
    for (const NameRef& name : event_names) {
        file.u32(name.start);
        file.u32(name.size);
    }
    for (const Hook& hook : context.hooks) {
        file.u32(hook.function_index);
        file.u32(hook.original_section_vrom);
        file.u32(hook.original_vram);
        file.u32(hook.flags & 1);
    }
    return file.take();
}

}  // namespace Vrc
