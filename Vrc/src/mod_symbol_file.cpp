/*
 * Parses a mod's binary symbol file into a SymbolContext and fills in the machine code of its
 * functions from a separate code file. read_mod_symbol_file checks the magic and version,
 * read_mod_symbol_file_v1 reads the header, string data and record tables, and read_sections
 * handles the sections with their functions and relocations. A single RecordCursor moves through
 * the record area, so the tables must be read in file order, and a table is checked to fit before
 * its records are read. The function extents gathered on the way are used at the end to copy the
 * code.
 */
#include "Vrc/src/mod_symbol_file.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace Vrc {
namespace {

constexpr char symbol_file_magic[8] = {'N', '6', '4', 'R', 'S', 'Y', 'M', 'S'};
constexpr size_t header_size = sizeof(SymbolFileHeader);

// Builds the word from single little-endian bytes, so neither the host's byte order nor the
// alignment of offset matters. The caller must make sure that four bytes are there.
uint32_t read_u32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Sequential reader over the record area of a symbol file.
class RecordCursor {
public:
    // start must not exceed the size of bytes, since the checks below subtract the offset from
    // that size.
    RecordCursor(std::span<const uint8_t> bytes, size_t start) : bytes_(bytes), offset_(start) {}

    // True when count records of record_size bytes fit in what is left.
    bool fits(uint64_t count, size_t record_size) const {
        // Dividing the space left avoids a product that could overflow. With 50 bytes left and
        // 24-byte records, two fit and three do not.
        return count <= (bytes_.size() - offset_) / record_size;
    }
    // The same for records that start skip bytes further on.
    bool fits_after(uint64_t skip, uint64_t count, size_t record_size) const {
        const uint64_t left = bytes_.size() - offset_;
        // skip is compared first because left - skip would otherwise wrap to a huge number.
        return skip <= left && count <= (left - skip) / record_size;
    }
    // Reads the next record of N 32-bit words; the caller checked that it fits.
    template <typename Record>
    Record next() {
        // A record is decoded word by word and then copied over the struct, so its fields must be
        // laid out in the order of the file.
        static_assert(sizeof(Record) % 4 == 0);
        Record record;
        uint32_t words[sizeof(Record) / 4];
        for (size_t i = 0; i < std::size(words); ++i) words[i] = read_u32(bytes_, offset_ + 4 * i);
        std::memcpy(&record, words, sizeof(Record));
        offset_ += sizeof(Record);
        return record;
    }
    size_t offset() const { return offset_; }

private:
    std::span<const uint8_t> bytes_;
    size_t offset_;
};

// Names are given as a start and a length into this block, so they need no terminator. The
// constructor expects bytes to hold the header and size more bytes, and name expects that contains
// has accepted the same range.
class StringData {
public:
    StringData(std::span<const uint8_t> bytes, size_t size) : bytes_(bytes.subspan(header_size, size)) {}
    bool contains(uint32_t start, uint32_t size) const {
        // Added in 64 bits: start 0xFFFFFFFF with size 2 would wrap to 1 in 32 bits and pass.
        return static_cast<uint64_t>(start) + size <= bytes_.size();
    }
    std::string name(uint32_t start, uint32_t size) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + start, size);
    }
    size_t size() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
};

// Pairs a header count with the size of the record it counts, for the bounds check before anything
// is allocated.
struct HeaderCounts {
    uint64_t count;
    size_t record_size;
};

// Reads the sections, each stored as a section record, its functions and then its relocations.
// out.sections must already have num_sections elements. The functions of all sections go into one
// list, and extents gets one element per function in the same order.
bool read_sections(RecordCursor& cursor, uint32_t num_sections,
                   const std::unordered_map<uint32_t, uint16_t>& base_sections, SymbolContext& out,
                   std::vector<FunctionExtent>& extents) {
    for (size_t i = 0; i < num_sections; ++i) {
        // Checked again for each section, since the functions and relocations of earlier ones have
        // used space that the header check did not count.
        if (!cursor.fits(1, sizeof(SymbolFileSection))) return false;
        const auto record = cursor.next<SymbolFileSection>();
        Section& section = out.sections[i];
        section.rom_addr = record.file_offset;
        section.ram_addr = record.vram;
        section.size = record.size;
        section.bss_size = record.bss_size;
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (record.flags & 1) != 0;
        section.globally_loaded = (record.flags & 2) != 0;
        // The two flags have to agree: of the low two bits, 0 and 3 pass, while 1 and 2 are
        // refused here or just below.
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        // Both counts are checked before the resizes below, so a huge count fails here instead of
        // asking for memory.
        if (!cursor.fits(record.num_functions, sizeof(SymbolFileFunction))) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(record.num_functions));
            return false;
        }
        // The relocation records follow the function records.
        if (!cursor.fits_after(sizeof(SymbolFileFunction) * uint64_t{record.num_functions}, record.num_relocs,
                               sizeof(SymbolFileReloc))) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(record.num_relocs));
            return false;
        }

        // Function indices run on across sections. If section 0 has three functions, function 1 of
        // section 1 gets index 4.
        const size_t first_function = out.functions.size();
        out.functions.resize(first_function + record.num_functions);
        section.relocs.resize(record.num_relocs);
        for (size_t j = 0; j < record.num_functions; ++j) {
            const auto fn = cursor.next<SymbolFileFunction>();
            // Summed in 64 bits, so 0xFFFFFFF0 plus 0x20 stays 0x100000010 in the extent and is
            // compared with the code size as such. function.rom keeps the low 32 bits.
            const uint64_t rom = uint64_t{record.file_offset} + fn.section_offset;
            if (rom % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, i);
                return false;
            }
            // The code is later copied as size bytes into size / 4 words. A size of 6 would make
            // one word and write two bytes past it.
            if (fn.size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, i);
                return false;
            }
            const size_t k = first_function + j;
            Function& function = out.functions[k];
            function.vram = record.vram + fn.section_offset;
            function.rom = static_cast<uint32_t>(rom);
            function.section_index = static_cast<uint16_t>(i);
            extents.push_back(FunctionExtent{rom, fn.size});
            // Functions may share an address, so the map holds a list of indices for each vram.
            out.functions_by_vram[function.vram].push_back(k);
        }
        for (size_t r = 0; r < record.num_relocs; ++r) {
            const auto file_reloc = cursor.next<SymbolFileReloc>();
            Reloc& reloc = section.relocs[r];
            reloc.address = record.vram + file_reloc.section_offset;
            reloc.type = static_cast<uint8_t>(file_reloc.type);
            reloc.symbol_index = 0;
            reloc.target_section_offset = 0;
            // Both values also have the top bit set, so they must be tested before the local
            // section case. Here target is a symbol index, not a section offset.
            if (file_reloc.target_section == 0xFFFFFFFE || file_reloc.target_section == 0xFFFFFFFD) {
                reloc.reference_symbol = true;
                reloc.target_section = file_reloc.target_section == 0xFFFFFFFE ? section_import : section_event;
                reloc.symbol_index = file_reloc.target;
            } else if (file_reloc.target_section & 0x80000000u) {
                // The top bit marks a section of this same file, with its index in the low 16
                // bits: 0x80000002 means section 2.
                const uint32_t index = file_reloc.target_section & 0xFFFF;
                if (index >= num_sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", r, i,
                                index, static_cast<size_t>(num_sections));
                    return false;
                }
                reloc.reference_symbol = false;
                reloc.target_section = static_cast<uint16_t>(index);
                reloc.target_section_offset = file_reloc.target;
            } else {
                // With the top bit clear, the value is a key into base_sections, which supplies
                // the section index. An unknown key fails the whole read.
                const auto found = base_sections.find(file_reloc.target_section);
                if (found == base_sections.end()) {
                    std::printf(
                        "Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any original "
                        "section\n",
                        r, i, file_reloc.target_section);
                    return false;
                }
                reloc.reference_symbol = true;
                reloc.target_section = found->second;
                reloc.target_section_offset = file_reloc.target;
            }
        }
        // The function recompiler walks relocations in address order.
        std::stable_sort(section.relocs.begin(), section.relocs.end(),
                         [](const Reloc& a, const Reloc& b) { return a.address < b.address; });
    }
    return true;
}

}  // namespace

// Later tables are checked against earlier ones: imports against dependencies, callbacks against
// dependency events, and replacements, exports, callbacks and hooks against functions. Moving a
// table would therefore break these checks as well as the file layout. On failure out is left
// partly filled, and read_mod_symbol_file clears it.
bool read_mod_symbol_file_v1(std::span<const uint8_t> bytes, const std::unordered_map<uint32_t, uint16_t>& base_sections,
                             SymbolContext& out, std::vector<FunctionExtent>& extents) {
    extents.clear();
    if (bytes.size() < header_size) return false;
    SymbolFileHeader header;
    std::memcpy(header.magic, bytes.data(), 8);
    RecordCursor header_cursor(bytes, 8);
    // The magic is compared as raw bytes, but the version and counts go through the cursor because
    // they are little-endian words.
    header.version = header_cursor.next<std::array<uint32_t, 1>>()[0];
    const auto counts = header_cursor.next<std::array<uint32_t, 10>>();
    header.num_sections = counts[0];
    header.num_dependencies = counts[1];
    header.num_imports = counts[2];
    header.num_dependency_events = counts[3];
    header.num_replacements = counts[4];
    header.num_exports = counts[5];
    header.num_callbacks = counts[6];
    header.num_events = counts[7];
    header.num_hooks = counts[8];
    header.string_data_size = counts[9];

    if (header.string_data_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", static_cast<size_t>(header.string_data_size));
        return false;
    }
    // The size check above keeps this subtraction from wrapping, and this test in turn makes the
    // range that StringData takes valid.
    if (bytes.size() - header_size < header.string_data_size) return false;
    const StringData strings(bytes, header.string_data_size);
    RecordCursor cursor(bytes, header_size + header.string_data_size);

    // Every count must be one the rest of the file could hold before anything
    // is sized from it.
    const HeaderCounts bounded[] = {
        {header.num_sections, sizeof(SymbolFileSection)},
        {header.num_dependencies, sizeof(SymbolFileDependency)},
        {header.num_imports, sizeof(SymbolFileImport)},
        {header.num_dependency_events, sizeof(SymbolFileDependencyEvent)},
        {header.num_replacements, sizeof(SymbolFileReplacement)},
        {header.num_exports, sizeof(SymbolFileExport)},
        {header.num_callbacks, sizeof(SymbolFileCallback)},
        {header.num_events, sizeof(SymbolFileEvent)},
        {header.num_hooks, sizeof(SymbolFileHook)},
    };
    // The counts are measured one by one against the same remaining bytes, so all can pass here
    // and still not fit together. That is why the tables are checked again when the cursor reaches
    // them.
    for (const auto& [count, record_size] : bounded) {
        if (!cursor.fits(count, record_size)) return false;
    }

    // These three lists are filled by index and need their full size now. The ones below are
    // appended to, so they get capacity only.
    out.sections.resize(header.num_sections);
    out.replacements.resize(header.num_replacements);
    out.exported_functions.resize(header.num_exports);
    out.dependencies_by_name.reserve(header.num_dependencies);
    out.import_symbols.reserve(header.num_imports);
    out.dependency_events.reserve(header.num_dependency_events);
    out.callbacks.reserve(header.num_callbacks);
    out.event_symbols.reserve(header.num_events);
    out.hooks.reserve(header.num_hooks);

    if (!read_sections(cursor, header.num_sections, base_sections, out, extents)) return false;

    if (!cursor.fits(header.num_dependencies, sizeof(SymbolFileDependency))) {
        std::printf("Failed to read dependencies (count: %zu)\n", static_cast<size_t>(header.num_dependencies));
        return false;
    }
    for (size_t d = 0; d < header.num_dependencies; ++d) {
        const auto record = cursor.next<SymbolFileDependency>();
        if (!strings.contains(record.name_start, record.name_size)) {
            std::printf(
                "Dependency %zu has a name start of %u and size of %u, which extend beyond the string data's total "
                "size of %zu\n",
                d, record.name_start, record.name_size, strings.size());
            return false;
        }
        std::string name = strings.name(record.name_start, record.name_size);
        // A repeated name takes no index: names A, A, B give A index 0 and B index 1. The list can
        // thus be shorter than the header count, and later checks use its real size.
        if (out.dependencies_by_name.contains(name)) continue;
        // The index is the list's size before the push. Both lists of name maps grow along with
        // dependencies, so one dependency index is valid in all three.
        out.dependencies_by_name.emplace(name, out.dependencies.size());
        out.dependencies.push_back(std::move(name));
        out.dependency_event_names.emplace_back();
        out.dependency_import_names.emplace_back();
    }

    if (!cursor.fits(header.num_imports, sizeof(SymbolFileImport))) {
        std::printf("Failed to read imports (count: %zu)\n", static_cast<size_t>(header.num_imports));
        return false;
    }
    for (size_t m = 0; m < header.num_imports; ++m) {
        const auto record = cursor.next<SymbolFileImport>();
        if (!strings.contains(record.name_start, record.name_size)) {
            std::printf(
                "Import %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                "of %zu\n",
                m, record.name_start, record.name_size, strings.size());
            return false;
        }
        if (record.dependency_index >= out.dependencies.size()) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", m,
                        record.dependency_index, out.dependencies.size());
            return false;
        }
        std::string name = strings.name(record.name_start, record.name_size);
        // If a dependency repeats an import name, the map keeps the later index, but both records
        // stay in import_symbols, so an import's position there still matches its record number.
        out.dependency_import_names[record.dependency_index][name] = out.import_symbols.size();
        ImportedFunction import;
        import.name = std::move(name);
        import.section_index = section_import;
        import.section_offset = 0;
        import.is_function = true;
        import.dependency_index = record.dependency_index;
        out.import_symbols.push_back(std::move(import));
    }

    if (!cursor.fits(header.num_dependency_events, sizeof(SymbolFileDependencyEvent))) {
        std::printf("Failed to read dependency events (count: %zu)\n",
                    static_cast<size_t>(header.num_dependency_events));
        return false;
    }
    for (size_t e = 0; e < header.num_dependency_events; ++e) {
        const auto record = cursor.next<SymbolFileDependencyEvent>();
        if (!strings.contains(record.name_start, record.name_size)) {
            std::printf(
                "Dependency event %zu has a name start of %u and size of %u, which extend beyond the string data's "
                "total size of %zu\n",
                e, record.name_start, record.name_size, strings.size());
            return false;
        }
        // Unlike an import, an event with an unknown dependency is skipped and does not fail the
        // read.
        if (record.dependency_index >= out.dependencies.size()) continue;
        std::string name = strings.name(record.name_start, record.name_size);
        auto& names = out.dependency_event_names[record.dependency_index];
        // Names are unique within one dependency. The same name under another dependency gets an
        // event of its own.
        if (names.contains(name)) continue;
        names.emplace(name, out.dependency_events.size());
        out.dependency_events.push_back(DependencyEvent{record.dependency_index, std::move(name)});
    }

    if (!cursor.fits(header.num_replacements, sizeof(SymbolFileReplacement))) {
        std::printf("Failed to read replacements (count: %zu)\n", static_cast<size_t>(header.num_replacements));
        return false;
    }
    for (size_t p = 0; p < header.num_replacements; ++p) {
        out.replacements[p] = cursor.next<SymbolFileReplacement>();
        // The limit is the total over all sections, so this table can be read only after
        // read_sections has finished.
        if (out.replacements[p].function_index >= out.functions.size()) {
            std::printf("Replacement %zu uses function %u, but only %zu functions were specified\n", p,
                        out.replacements[p].function_index, out.functions.size());
            return false;
        }
    }

    if (!cursor.fits(header.num_exports, sizeof(SymbolFileExport))) {
        std::printf("Failed to read exports (count: %zu)\n", static_cast<size_t>(header.num_exports));
        return false;
    }
    for (size_t x = 0; x < header.num_exports; ++x) {
        const auto record = cursor.next<SymbolFileExport>();
        if (record.function_index >= out.functions.size()) {
            std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", x,
                        record.function_index, out.functions.size());
            return false;
        }
        if (!strings.contains(record.name_start, record.name_size)) {
            std::printf(
                "Export %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                "of %zu\n",
                x, record.name_start, record.name_size, strings.size());
            return false;
        }
        if (record.name_size == 0) {
            // An unnamed export could be exported again and would print an
            // unnamed definition.
            std::printf("Export %zu has an empty name\n", x);
            return false;
        }
        Function& function = out.functions[record.function_index];
        std::string name = strings.name(record.name_start, record.name_size);
        // read_sections leaves names unset, so a name found here comes from an earlier export
        // record. This works because empty names were refused above.
        if (!function.name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", record.function_index, function.name.c_str(),
                        name.c_str());
            return false;
        }
        out.exported_functions[x] = record.function_index;
        function.name = std::move(name);
    }

    if (!cursor.fits(header.num_callbacks, sizeof(SymbolFileCallback))) {
        std::printf("Failed to read callbacks (count: %zu)\n", static_cast<size_t>(header.num_callbacks));
        return false;
    }
    for (size_t c = 0; c < header.num_callbacks; ++c) {
        const auto record = cursor.next<SymbolFileCallback>();
        // Skipped event records add nothing to the list, so its size is the limit, not the
        // header's count.
        if (record.dependency_event_index >= out.dependency_events.size()) {
            std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                        "specified\n",
                        c, record.dependency_event_index, out.dependency_events.size());
            return false;
        }
        if (record.function_index >= out.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", c,
                        record.function_index, out.functions.size());
            return false;
        }
        out.callbacks.push_back(EventCallback{record.function_index, record.dependency_event_index});
    }

    if (!cursor.fits(header.num_events, sizeof(SymbolFileEvent))) {
        std::printf("Failed to read events (count: %zu)\n", static_cast<size_t>(header.num_events));
        return false;
    }
    for (size_t v = 0; v < header.num_events; ++v) {
        const auto record = cursor.next<SymbolFileEvent>();
        if (!strings.contains(record.name_start, record.name_size)) {
            std::printf(
                "Event %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                "of %zu\n",
                v, record.name_start, record.name_size, strings.size());
            return false;
        }
        out.add_event_symbol(strings.name(record.name_start, record.name_size));
    }

    if (!cursor.fits(header.num_hooks, sizeof(SymbolFileHook))) {
        std::printf("Failed to read hooks (count: %zu)\n", static_cast<size_t>(header.num_hooks));
        return false;
    }
    for (size_t h = 0; h < header.num_hooks; ++h) {
        const auto hook = cursor.next<SymbolFileHook>();
        // The hook is stored as read from the file; the function index is the one field checked
        // here.
        if (hook.function_index >= out.functions.size()) {
            std::printf("Hook %zu uses function %u, but only %zu functions were specified\n", h, hook.function_index,
                        out.functions.size());
            return false;
        }
        out.hooks.push_back(hook);
    }
    // The records must end exactly at the end of the file, so trailing bytes make it malformed.
    return cursor.offset() == bytes.size();
}

// Empties out at the start and again after a failed parse or range check, so the caller gets
// either a complete context or an empty one.
SymbolFileResult read_mod_symbol_file(std::span<const uint8_t> symbol_bytes, std::span<const uint8_t> code_bytes,
                                      const std::unordered_map<uint32_t, uint16_t>& base_sections,
                                      SymbolContext& out) {
    out = SymbolContext{};
    // Twelve bytes cover the magic and the version, enough to tell an unsupported version from a
    // file of another kind. The full header size is checked in read_mod_symbol_file_v1.
    if (symbol_bytes.data() == nullptr || symbol_bytes.size() < 12 ||
        std::memcmp(symbol_bytes.data(), symbol_file_magic, 8) != 0) {
        return SymbolFileResult::NotSymbolFile;
    }
    if (read_u32(symbol_bytes, 8) != 1) return SymbolFileResult::UnsupportedVersion;
    std::vector<FunctionExtent> extents;
    if (!read_mod_symbol_file_v1(symbol_bytes, base_sections, out, extents)) {
        out = SymbolContext{};
        return SymbolFileResult::Malformed;
    }
    for (size_t k = 0; k < out.functions.size(); ++k) {
        // extents and out.functions were filled side by side, so k names the same function in
        // both.
        const FunctionExtent& extent = extents[k];
        // The offset is tested first so that the subtraction cannot wrap. With 0x100 bytes of
        // code, offset 0xF0 and size 0x10 just fit.
        if (extent.offset > code_bytes.size() || extent.size > code_bytes.size() - extent.offset) {
            out = SymbolContext{};
            return SymbolFileResult::CodeOutOfRange;
        }
        std::vector<uint32_t>& words = out.functions[k].words;
        words.resize(extent.size / 4);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes. The words keep the byte order of the code file, as nothing is swapped.
        if (!words.empty()) std::memcpy(words.data(), code_bytes.data() + extent.offset, extent.size);
    }
    return SymbolFileResult::Success;
}

}  // namespace Vrc
