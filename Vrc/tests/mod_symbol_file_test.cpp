/*
 * Tests the mod symbol file reader and writer, both against hand-built bytes and against each
 * other. FileBytes assembles a file word by word, read() passes it to the reader together with a
 * code image and the shared base_sections map, and the tests compare the result code, the printed
 * message and the filled context. full_context() goes the other way: it builds a context for the
 * writer, whose bytes are then read back, cut short or altered one byte at a time. Stdout is
 * captured around these calls because the messages are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vrc/src/mod_symbol_file.h"

namespace {

using Vrc::SymbolFileResult;

// Byte-level builder for symbol files, so malformed cases can be written
// record by record.
class FileBytes {
public:
    // Copies exactly eight characters and no terminator, so the text passed in must be at least
    // eight characters long.
    FileBytes& magic(const char* text = "N64RSYMS") {
        bytes.insert(bytes.end(), text, text + 8);
        return *this;
    }
    // Appends the value lowest byte first, whatever the host byte order: 0x1000 becomes 00 10 00
    // 00.
    FileBytes& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    FileBytes& words(std::initializer_list<uint32_t> values) {
        for (uint32_t v : values) u32(v);
        return *this;
    }
    // Appends the raw characters without length, terminator or padding. The caller has to give the
    // matching size as the last argument of header().
    FileBytes& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Header with version 1: counts in file order, then string data size.
    FileBytes& header(uint32_t sections, uint32_t deps, uint32_t imports, uint32_t dep_events, uint32_t replacements,
                      uint32_t exports, uint32_t callbacks, uint32_t events, uint32_t hooks, uint32_t strings) {
        // Eight magic bytes and eleven words make 52 bytes. Nothing compares the counts with the
        // records appended later, which lets a test promise more than it supplies.
        magic();
        return words({1, sections, deps, imports, dep_events, replacements, exports, callbacks, events, hooks, strings});
    }
    std::vector<uint8_t> bytes;
};

// The only original section the reader can resolve: a relocation aimed at vrom 0x1000 gets section
// index 3, and any other vrom is unknown.
const std::unordered_map<uint32_t, uint16_t> base_sections = {{0x1000, 3}};

// Keeps the context even when the read fails, so a test can check what a failed read leaves
// behind.
struct ReadResult {
    SymbolFileResult result;
    std::string output;
    Vrc::SymbolContext context;
};

// The default code image is 64 zero bytes, which is the limit that the function range cases below
// are measured against.
ReadResult read(const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& code = std::vector<uint8_t>(64)) {
    ReadResult r;
    testing::internal::CaptureStdout();
    r.result = Vrc::read_mod_symbol_file(symbols, code, base_sections, r.context);
    r.output = testing::internal::GetCapturedStdout();
    return r;
}

// Samples the main tables rather than all of them. The validation flag is expected to be true,
// since that is its default value.
bool is_default(const Vrc::SymbolContext& c) {
    return c.sections.empty() && c.functions.empty() && c.dependencies.empty() && c.event_symbols.empty() &&
           c.hooks.empty() && c.replacements.empty() && c.skip_reference_symbol_validation;
}

TEST(ModSymbolFile, EmptyFileAndWriterAgree) {
    FileBytes file;
    file.header(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(file.bytes.size(), 52u);
    const auto r = read(file.bytes);
    EXPECT_EQ(r.result, SymbolFileResult::Success);
    EXPECT_TRUE(is_default(r.context));
    // An empty context must produce the same 52 bytes, which ties the writer's header layout to
    // the one spelled out by hand.
    EXPECT_EQ(Vrc::write_mod_symbol_file(Vrc::SymbolContext{}), file.bytes);
}

TEST(ModSymbolFile, HeaderChecks) {
    FileBytes valid;
    valid.header(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Eleven bytes hold the magic but not a whole version word, and that counts as a foreign file.
    // From 12 bytes on, magic and version are complete, so a short header is reported as malformed
    // instead.
    EXPECT_EQ(read(std::vector<uint8_t>(valid.bytes.begin(), valid.bytes.begin() + 11)).result,
              SymbolFileResult::NotSymbolFile);
    EXPECT_EQ(read({}).result, SymbolFileResult::NotSymbolFile);
    for (size_t size = 12; size < 52; ++size) {
        const auto r = read(std::vector<uint8_t>(valid.bytes.begin(), valid.bytes.begin() + size));
        EXPECT_EQ(r.result, SymbolFileResult::Malformed) << size;
        EXPECT_EQ(r.output, "");
    }
    FileBytes version2;
    // The header is full length, so only the version word can cause the rejection.
    version2.magic().words({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(read(version2.bytes).result, SymbolFileResult::UnsupportedVersion);
    FileBytes wrong_magic;
    wrong_magic.magic("N64RSYMX").words({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(read(wrong_magic.bytes).result, SymbolFileResult::NotSymbolFile);
}

// A file with one section holding one function of `size` bytes at `offset`.
FileBytes one_function(uint32_t flags, uint32_t offset, uint32_t size) {
    FileBytes file;
    // The last two section words are the function count and the relocation count, here 1 and 0.
    // The function record that follows is its offset within the section and its size.
    file.header(1, 0, 0, 0, 0, 0, 0, 0, 0, 0).words({flags, offset, 0x80000000, 0x40, 0, 1, 0}).words({0, size});
    return file;
}

TEST(ModSymbolFile, MalformedCasesAndTheirMessages) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SymbolFileResult result;
        std::string message;
    };
    FileBytes string_size;
    // All six promised bytes are present, so the file is rejected for the size itself and not for
    // being short.
    string_size.header(0, 0, 0, 0, 0, 0, 0, 0, 0, 6).text("abcdef");
    FileBytes bad_local;
    // Relocation records directly follow their own section, before the next section starts. The
    // set top bit in 0x80000003 marks a section of this file, here number 3 where only 0 and 1
    // exist.
    bad_local.header(2, 0, 0, 0, 0, 0, 0, 0, 0, 0)
        .words({0, 0, 0x80000000, 4, 0, 0, 1})
        .words({0, 5, 0, 0x80000003})
        .words({0, 0, 0x80001000, 4, 0, 0, 0});
    FileBytes bad_vrom;
    // Without the top bit the last word is the vrom of an original section, and 0x2000 is not a
    // key of base_sections.
    bad_vrom.header(1, 0, 0, 0, 0, 0, 0, 0, 0, 0).words({0, 0, 0x80000000, 4, 0, 0, 1}).words({0, 5, 0, 0x2000});
    FileBytes name_overflow;
    // Start plus size is 0x100000010, which does not fit in 32 bits. The message must still show
    // both values as they were given.
    name_overflow.header(0, 1, 0, 0, 0, 0, 0, 0, 0, 4).text("modA").words({0, 0xFFFFFFF0, 0x20});
    FileBytes twice;
    // Both export records name function 0, one with string bytes 0 to 1 ("ab") and one with bytes
    // 2 to 3 ("cd").
    twice.header(1, 0, 0, 0, 0, 2, 0, 0, 0, 4)
        .text("abcd")
        .words({0, 0, 0x80000000, 4, 0, 1, 0})
        .words({0, 4})
        .words({0, 0, 2, 0, 2, 2});
    FileBytes empty_export;
    empty_export.header(1, 0, 0, 0, 0, 1, 0, 0, 0, 0).words({0, 0, 0x80000000, 4, 0, 1, 0}).words({0, 4}).words(
        {0, 0, 0});
    FileBytes trailing;
    // A single byte after the last table is an error, so the file length has to match its contents
    // exactly.
    trailing.header(0, 0, 0, 0, 0, 0, 0, 0, 0, 0).text("x");
    FileBytes huge_count;
    // The count promises over four billion sections with no data behind it, so it must be refused
    // without reserving memory for them.
    huge_count.header(0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    FileBytes huge_replacements;
    // A replacement takes four words, so 0x40000000 of them need 0x400000000 bytes. Cut to 32 bits
    // that is 0, which would seem to fit the empty remainder of the file.
    huge_replacements.header(0, 0, 0, 0, 0x40000000, 0, 0, 0, 0, 0);
    FileBytes huge_function;
    // 0xFFFFFFFC is a multiple of 4, so it passes the alignment check and has to be stopped by the
    // code range check.
    huge_function.header(1, 0, 0, 0, 0, 0, 0, 0, 0, 0).words({0, 0, 0x80000000, 0, 0, 1, 0}).words({0, 0xFFFFFFFC});
    FileBytes replacement_index;
    replacement_index.header(0, 0, 0, 0, 1, 0, 0, 0, 0, 0).words({0, 0x1000, 0x80001000, 1});
    FileBytes hook_index;
    hook_index.header(0, 0, 0, 0, 0, 0, 0, 0, 1, 0).words({5, 0x1000, 0x80001000, 0});
    FileBytes bad_import_dep;
    // Index 1 with a single dependency is the first invalid value, one past the end.
    bad_import_dep.header(0, 1, 1, 0, 0, 0, 0, 0, 0, 4).text("mod1").words({0, 0, 4}).words({0, 4, 1});
    FileBytes funcs_short;
    // The section announces two functions, but only one eight-byte record follows.
    funcs_short.header(1, 0, 0, 0, 0, 0, 0, 0, 0, 0).words({0, 0, 0x80000000, 0, 0, 2, 0}).words({0, 4});

    // Section flags are valid with both low bits set or both clear; 0xFFFFFFF0 passes because its
    // low bits are clear. With 64 bytes of code, a function at 60 of size 4 ends exactly at 64 and
    // passes, 64 plus 4 ends at 68 and fails, and 64 plus 0 passes. An empty message means the
    // reader must print nothing.
    const Case cases[] = {
        {"string size", string_size.bytes, SymbolFileResult::Malformed,
         "String data size of 6 is not a multiple of 4\n"},
        {"flags 1", one_function(1, 0, 4).bytes, SymbolFileResult::Malformed,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"flags 2", one_function(2, 0, 4).bytes, SymbolFileResult::Malformed,
         "A globally loaded section must have a fixed address\n"},
        {"flags 3", one_function(3, 0, 4).bytes, SymbolFileResult::Success, ""},
        {"flags with high bits", one_function(0xFFFFFFF0, 0, 4).bytes, SymbolFileResult::Success, ""},
        {"function offset", one_function(0, 2, 4).bytes, SymbolFileResult::Malformed,
         "Function 0 in section 0 file offset is not a multiple of 4\n"},
        {"function size", one_function(0, 0, 6).bytes, SymbolFileResult::Malformed,
         "Function 0 in section 0 size is not a multiple of 4\n"},
        {"function ends at code end", one_function(0, 60, 4).bytes, SymbolFileResult::Success, ""},
        {"function one past code end", one_function(0, 64, 4).bytes, SymbolFileResult::CodeOutOfRange, ""},
        {"function of size 0", one_function(0, 64, 0).bytes, SymbolFileResult::Success, ""},
        {"funcs short", funcs_short.bytes, SymbolFileResult::Malformed, "Failed to read funcs (count: 2)\n"},
        {"local section", bad_local.bytes, SymbolFileResult::Malformed,
         "Reloc 0 in section 0 references local section 3, but only 2 exist\n"},
        {"base vrom", bad_vrom.bytes, SymbolFileResult::Malformed,
         "Reloc 0 in section 0 has a target section vrom (00002000) that doesn't match any original section\n"},
        {"name overflow", name_overflow.bytes, SymbolFileResult::Malformed,
         "Dependency 0 has a name start of 4294967280 and size of 32, which extend beyond the string data's total "
         "size of 4\n"},
        {"exported twice", twice.bytes, SymbolFileResult::Malformed, "Function 0 is exported twice (ab and cd)\n"},
        {"empty export", empty_export.bytes, SymbolFileResult::Malformed, "Export 0 has an empty name\n"},
        {"trailing byte", trailing.bytes, SymbolFileResult::Malformed, ""},
        {"huge section count", huge_count.bytes, SymbolFileResult::Malformed, ""},
        {"huge replacement count", huge_replacements.bytes, SymbolFileResult::Malformed, ""},
        {"huge function", huge_function.bytes, SymbolFileResult::CodeOutOfRange, ""},
        {"replacement index", replacement_index.bytes, SymbolFileResult::Malformed,
         "Replacement 0 uses function 0, but only 0 functions were specified\n"},
        {"hook index", hook_index.bytes, SymbolFileResult::Malformed,
         "Hook 0 uses function 5, but only 0 functions were specified\n"},
        {"import dependency", bad_import_dep.bytes, SymbolFileResult::Malformed,
         "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
    };
    for (const Case& c : cases) {
        const auto r = read(c.bytes);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.output, c.message) << c.name;
        if (c.result != SymbolFileResult::Success) {
            // A failed read must not hand back a half-filled context, even when the error comes
            // after some tables were already parsed.
            EXPECT_TRUE(is_default(r.context)) << c.name;
        }
    }
}

TEST(ModSymbolFile, DependenciesEventsAndSortedRelocations) {
    FileBytes file;
    // strings: "modA" "modB" "imp1" "evt1" "evX " (padded)
    file.header(1, 3, 1, 2, 0, 0, 1, 2, 0, 16)
        .text("modAmodBimp1evt1")
        .words({0, 0, 0x80000000, 0x10, 0, 1, 3})
        .words({0, 8})
        .words({0xC, 6, 0x10, 0x80000000})  // out of address order on purpose
        .words({0x4, 5, 0x10, 0x80000000})
        .words({0x8, 4, 1, 0xFFFFFFFD})
        .words({0, 0, 4, 0, 4, 4, 0, 0, 4})  // modA, modB, modA again
        .words({8, 4, 1})                     // import imp1 from modB
        .words({12, 4, 1, 12, 4, 7})          // event of modB, one of a missing dependency
        .words({0, 0})                        // callback: dependency event 0, function 0
        .words({12, 4, 12, 4});               // two events named evt1
    const auto r = read(file.bytes);
    ASSERT_EQ(r.result, SymbolFileResult::Success) << r.output;
    const auto& c = r.context;
    // The repeated modA record adds no second entry, and index 1 in the import record still means
    // modB.
    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"modA", "modB"}));
    ASSERT_EQ(c.import_symbols.size(), 1u);
    EXPECT_EQ(c.import_symbols[0].dependency_index, 1u);
    EXPECT_EQ(c.get_reference_symbol(Vrc::section_import, 0).name, "imp1");
    // The event that names dependency 7 is dropped and the read goes on, unlike an import with a
    // bad dependency index, which fails the whole file.
    ASSERT_EQ(c.dependency_events.size(), 1u);
    EXPECT_EQ(c.dependency_events[0].event_name, "evt1");
    EXPECT_EQ(c.event_symbols.size(), 2u);
    // Both events of the same name are kept, but the lookup by name finds the later one.
    EXPECT_EQ(c.symbols_by_name.at("evt1").symbol_index, 1u);
    ASSERT_EQ(c.sections[0].relocs.size(), 3u);
    // Offsets in the file are relative to the section, so 4 becomes 0x80000000 + 4. The records
    // came in the order 0xC, 4, 8 and must come out sorted by address.
    EXPECT_EQ(c.sections[0].relocs[0].address, 0x80000004u);
    EXPECT_EQ(c.sections[0].relocs[1].address, 0x80000008u);
    // The target word 0xFFFFFFFD of the record at offset 8 stands for the event section and not
    // for a numbered one.
    EXPECT_EQ(c.sections[0].relocs[1].target_section, Vrc::section_event);
    EXPECT_EQ(c.sections[0].relocs[2].address, 0x8000000Cu);
    EXPECT_EQ(c.sections[0].name, "mod_section_0");
    EXPECT_TRUE(c.sections[0].relocatable);
}

// A context with every table filled, in the form the writer accepts.
Vrc::SymbolContext full_context() {
    Vrc::SymbolContext c;
    // The address 0x1000 matches the key in base_sections. Without that match the reader would
    // refuse the relocations that target this section.
    c.reference_sections.push_back({0x1000, 0x80100000, 0x100, true});
    for (uint16_t s = 0; s < 2; ++s) {
        Vrc::Section section;
        section.rom_addr = 0x20 * s;
        section.ram_addr = 0x80000000 + 0x1000 * s;
        section.size = 0x20;
        section.bss_size = 8 * s;
        // Section 1 gets both flags together, because the reader rejects a section that has just
        // one of them.
        section.fixed_address = section.globally_loaded = s == 1;
        // Local target: section 0 points into section 1 and section 1 into section 0.
        section.relocs.push_back({section.ram_addr + 4, 0x10, 0, static_cast<uint16_t>(1 - s), 5, false});
        // With the reference flag set, target 0 means the reference section above and not section
        // 0 of this context.
        section.relocs.push_back({section.ram_addr + 8, 0x20, 0, 0, 6, true});
        section.relocs.push_back({section.ram_addr + 12, 0, 0, Vrc::section_import, 4, true});
        section.relocs.push_back({section.ram_addr + 16, 0, 0, Vrc::section_event, 4, true});
        c.sections.push_back(section);
        c.section_functions.push_back({});
        for (uint32_t f = 0; f < 2; ++f) {
            Vrc::Function function;
            function.vram = section.ram_addr + 0x10 * f;
            function.rom = section.rom_addr + 0x10 * f;
            function.words.assign(4, 0x01020304u * (f + 1));
            function.section_index = s;
            // Must run before the function is appended, while size() still equals the index the
            // function is about to get.
            c.section_functions.back().push_back(c.functions.size());
            c.functions.push_back(function);
        }
    }
    c.functions[1].name = "exported_one";
    c.functions[2].name = "exported_two";
    // These are indexes into functions, matching the two that were just given names.
    c.exported_functions = {1, 2};
    c.dependencies = {"dep.a", "dep.b"};
    // Mirrors the list above, each name mapped to its position. The two have to be changed
    // together.
    c.dependencies_by_name = {{"dep.a", 0}, {"dep.b", 1}};
    Vrc::ImportedFunction import;
    import.name = "imported";
    import.section_index = Vrc::section_import;
    import.section_offset = 0;
    import.is_function = true;
    import.dependency_index = 1;
    c.import_symbols.push_back(import);
    c.dependency_events.push_back({0, "on_start"});
    // Function 3 handles dependency event 0, the on_start entry added just before.
    c.callbacks.push_back({3, 0});
    c.replacements.push_back({0, 0x1000, 0x80100010, 1});
    c.hooks.push_back({2, 0x1000, 0x80100020, 1});
    c.add_event_symbol("raised");
    return c;
}

TEST(ModSymbolFile, RoundTripWithEveryTable) {
    const Vrc::SymbolContext original = full_context();
    const auto bytes = Vrc::write_mod_symbol_file(original);
    ASSERT_FALSE(bytes.empty());
    std::vector<uint8_t> code(0x40);
    // Every byte holds its own offset, so a word read from the wrong place shows up as a wrong
    // value.
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i);
    const auto r = read(bytes, code);
    ASSERT_EQ(r.result, SymbolFileResult::Success) << r.output;
    const auto& c = r.context;
    ASSERT_EQ(c.sections.size(), 2u);
    ASSERT_EQ(c.functions.size(), 4u);
    EXPECT_EQ(c.sections[1].bss_size, 8u);
    EXPECT_TRUE(c.sections[1].fixed_address && c.sections[1].globally_loaded);
    EXPECT_EQ(c.functions[3].vram, 0x80001010u);
    EXPECT_EQ(c.functions[3].words.size(), 4u);
    uint32_t expected_word;
    // Function 3 starts at 0x20 + 0x10 = 0x30. Copying the raw bytes shows that the reader takes
    // words from the code image as they lie there, without swapping them.
    std::memcpy(&expected_word, code.data() + 0x30, 4);
    EXPECT_EQ(c.functions[3].words[0], expected_word);
    EXPECT_EQ(c.functions_by_vram.at(0x80000010).front(), 1u);
    EXPECT_EQ(c.functions[1].name, "exported_one");
    EXPECT_EQ(c.functions[0].name, "");
    EXPECT_EQ(c.exported_functions, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(c.dependencies, original.dependencies);
    EXPECT_EQ(c.import_symbols[0].name, "imported");
    EXPECT_EQ(c.import_symbols[0].dependency_index, 1u);
    EXPECT_EQ(c.dependency_events[0].event_name, "on_start");
    EXPECT_EQ(c.callbacks[0].function_index, 3u);
    EXPECT_EQ(c.replacements[0].original_vram, 0x80100010u);
    EXPECT_EQ(c.hooks[0].flags, 1u);
    EXPECT_EQ(c.event_symbols[0].name, "raised");
    const auto& relocs = c.sections[0].relocs;
    ASSERT_EQ(relocs.size(), 4u);
    EXPECT_EQ(relocs[0].target_section, 1u);
    EXPECT_FALSE(relocs[0].reference_symbol);
    EXPECT_EQ(relocs[1].target_section, 3u);  // base vrom 0x1000 maps to runtime section 3
    EXPECT_TRUE(relocs[1].reference_symbol);
    EXPECT_EQ(relocs[2].target_section, Vrc::section_import);
    EXPECT_EQ(relocs[3].target_section, Vrc::section_event);
}

TEST(ModSymbolFile, WriterRefusesAbsoluteRelocations) {
    Vrc::SymbolContext c = full_context();
    // The writer has to refuse this relocation with a message and an empty result, not with a
    // partial file.
    c.sections[0].relocs[0].target_section = Vrc::section_absolute;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Vrc::write_mod_symbol_file(c).empty());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("references an absolute symbol"), std::string::npos);
}

// Every proper prefix and every single-byte change of a valid file ends in a
// result, never in a crash or a huge allocation (run under the sanitizers).
TEST(ModSymbolFile, PrefixesAndMutationsNeverCrash) {
    const auto bytes = Vrc::write_mod_symbol_file(full_context());
    const std::vector<uint8_t> code(0x40);
    // Only one stdout capture can be active at a time in gtest. The loops therefore call the
    // reader directly instead of through read(), which starts its own capture.
    testing::internal::CaptureStdout();
    for (size_t size = 0; size < bytes.size(); ++size) {
        Vrc::SymbolContext out;
        const auto result = Vrc::read_mod_symbol_file(std::span(bytes.data(), size), code, base_sections, out);
        // A cut file can never succeed. Other results are ruled out too: the version word is
        // either incomplete or still correct.
        EXPECT_TRUE(result == SymbolFileResult::Malformed || result == SymbolFileResult::NotSymbolFile) << size;
    }
    const uint8_t replacements[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (uint8_t value : replacements) {
            auto mutated = bytes;
            mutated[i] = value;
            Vrc::SymbolContext out;
            // The result is not checked, because some changes leave a valid file, for instance
            // when the new value equals the old byte.
            Vrc::read_mod_symbol_file(mutated, code, base_sections, out);
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(SymbolContext, DefaultsMoveAndLookups) {
    Vrc::SymbolContext c;
    EXPECT_TRUE(c.skip_reference_symbol_validation);
    EXPECT_FALSE(c.all_reference_sections_relocatable || c.lookup_all_calls || c.trace_mode);

    Vrc::SymbolContext source = full_context();
    source.reference_symbols.push_back({"ref0", 0, 0, true});
    Vrc::SymbolContext target;
    target = std::move(source);
    // The move must leave the source's tables empty, not merely in some valid state.
    EXPECT_TRUE(source.sections.empty() && source.functions.empty() && source.event_symbols.empty() &&
                source.import_symbols.empty());
    // The section argument selects the table: index 0 gives a different symbol for the import
    // section, for section 0 and for the event section.
    EXPECT_EQ(target.get_reference_symbol(Vrc::section_import, 0).name, "imported");
    EXPECT_EQ(target.get_reference_symbol(0, 0).name, "ref0");
    EXPECT_EQ(target.get_reference_symbol(Vrc::section_event, 0).name, "raised");
}

}  // namespace
