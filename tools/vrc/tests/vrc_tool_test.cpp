// The Vrc program end to end: kernels compiled for the R4300 are placed in a
// ROM, listed in a symbol list and recompiled; the output is checked for the
// files the module build expects, for determinism, for compiling and running
// like the reference interpreter, and for clear failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "libvrt/vrt.h"
#include "support/kernel_image.h"
#include "support/reference_run.h"
#include "support/tools.h"
#include "testing/build_paths.h"
#include "testing/hostile_files/hostile_files.h"
#include "tools/vrc/symbol_list.h"
#include "tools/vrc/tool_error.h"
#include "tools/vrc/vrc_run.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// SetUp and calling_chain both place the code here in the ROM and give the same value as the
// section's rom, so the image and the list must change together.
constexpr uint32_t rom_code_offset = 0x1000;

std::string read_text(const fs::path& path) {
    const auto bytes = vrc_test::read_binary(path);
    return std::string(bytes.begin(), bytes.end());
}

// Adds to the shared kernels the two functions each symbol list must name. The entry reaches
// several kernels in one call, and its masks keep the arguments of fib and dispatch within 0 to 7:
// for a = -300, a & 7 is 4.
std::string kernel_source() {
    return read_text(fs::path(vorn::build_paths::test_source_dir()) / ".." / ".." / ".." / "Vrc" / "tests" / "data" /
                     "kernels.c") +
           "\nint vrt_entrypoint(int a, int b) { return arith(a, b) + fib(b & 7) + dispatch(a & 7, b); }\n"
           "int vorn_pointer_function(int x, int y) { return x - y; }\n";
}

// The section size is rounded up because read_section refuses a size that is not a multiple of 4:
// 0x1235 bytes are listed as 0x1238. SetUp pads the ROM by the same rule, so the section ends
// exactly at the end of the ROM.
std::string symbol_list(const vrc_test::KernelImage& image) {
    std::string text = fmt::format("[[section]]\nname = \".text\"\nrom = 0x{:X}\nvram = 0x{:X}\nsize = 0x{:X}\n",
                                   rom_code_offset, image.base, (image.bytes.size() + 3) & ~size_t{3});
    for (const auto& [name, symbol] : image.symbols) {
        // read_function refuses a size of 0, so a symbol without a size would make the whole list
        // invalid.
        if (!symbol.is_function || symbol.size == 0) continue;
        text += fmt::format("\n[[section.function]]\nname = \"{}\"\nvram = 0x{:X}\nsize = 0x{:X}\n", name,
                            symbol.vram, symbol.size);
    }
    return text;
}

// A ROM, a symbol list and configurations in a temporary folder.
class VrcTool : public ::testing::Test {
protected:
    // Without a MIPS compiler the test is skipped before its body runs. A kernel that does not
    // compile is a failure instead, reported with the compiler's message.
    void SetUp() override {
        if (!vrc_test::have_tool(vrc_test::mips_cc)) GTEST_SKIP() << "no MIPS compiler";
        std::string error;
        auto compiled = vrc_test::compile_kernel(kernel_source(), dir_.path(), error);
        ASSERT_TRUE(compiled) << error;
        image_ = *compiled;
        std::vector<uint8_t> rom(rom_code_offset + ((image_.bytes.size() + 3) & ~size_t{3}), 0);
        rom[0] = 0x80; rom[1] = 0x37; rom[2] = 0x12; rom[3] = 0x40;
        std::copy(image_.bytes.begin(), image_.bytes.end(), rom.begin() + rom_code_offset);
        put(dir_.path() / "rom.z64", std::string(rom.begin(), rom.end()));
        put(dir_.path() / "vorn.syms.toml", symbol_list(image_));
    }

    // Creates the parent folders first, so a test can name a file in a folder that does not exist
    // yet. ROM images pass through here too, as strings of raw bytes that may contain NULs.
    static void put(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        vrc_test::write_text(path, text);
    }

    // A configuration in its own folder naming the shared ROM and list by
    // absolute path and the output folder by a relative one.
    fs::path config_in(const std::string& folder, const std::string& extra = "") {
        const fs::path config = dir_.path() / folder / "vorn.toml";
        put(config, fmt::format("[input]\nrom = \"{}\"\nsymbols = \"{}\"\n[output]\nfolder = \"generated\"\n"
                                "functions_per_file = 3\n{}",
                                (dir_.path() / "rom.z64").string(), (dir_.path() / "vorn.syms.toml").string(), extra));
        return config;
    }

    // Keyed by bare file name, so the maps of two different output folders compare equal when
    // their files do.
    std::map<std::string, std::string> files_of(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            files[entry.path().filename().string()] = read_text(entry.path());
        }
        return files;
    }

    vrc_test::TempDir dir_;
    vrc_test::KernelImage image_;
};

// How the tests compile generated C into a shared object: warnings that the
// generated text could cause are errors.
constexpr const char* module_compile_flags =
    "-std=c17 -O1 -fPIC -shared -Wall -Werror -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable";

fs::path repository_root() { return fs::path(vorn::build_paths::test_source_dir()) / ".." / ".." / ".."; }

// Puts a space before each path, so the result can be joined directly to a command line.
// lookup.cpp is left out by its extension.
std::string c_sources_of(const fs::path& folder) {
    std::string sources;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".c") sources += " " + entry.path().string();
    }
    return sources;
}

// The lines the module build rejects in the recompiler's log.
bool log_is_clean(const std::string& log) {
    // Lower-casing lets one pattern catch both "Error " and "error ". The space that ends three of
    // the patterns keeps a word such as "errors" from matching.
    std::string lower = log;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* pattern : {"unhandled ", "error ", "failed ", "no function found"}) {
        if (lower.find(pattern) != std::string::npos) return false;
    }
    return true;
}

// The two output folders differ in name and depth while the ROM and the list are shared, so
// anything the output takes from its own location, or from an order that changes between runs,
// shows up as a difference.
TEST_F(VrcTool, TwoRunsIntoDifferentFoldersWriteIdenticalFiles) {
    const auto first = vrc_test::run(fmt::format("{} {}", vorn::build_paths::vrc_program(), config_in("one").string()));
    const auto second =
        vrc_test::run(fmt::format("{} {}", vorn::build_paths::vrc_program(), config_in("two/deeper").string()));
    ASSERT_EQ(first.exit_code, 0) << first.output;
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(log_is_clean(first.output)) << first.output;
    EXPECT_THAT(first.output, HasSubstr("Vrc: recompiled"));

    const auto files = files_of(dir_.path() / "one" / "generated");
    EXPECT_EQ(files, files_of(dir_.path() / "two" / "deeper" / "generated"));
    // Ten functions at three per file fill funcs_0.c to funcs_3.c, the last holding a single
    // function.
    for (const char* name : {"funcs.h", "vrt_overlays.inl", "lookup.cpp", "funcs_0.c", "funcs_2.c"}) {
        ASSERT_TRUE(files.contains(name)) << name;
        EXPECT_FALSE(files.at(name).empty()) << name;
    }
    EXPECT_FALSE(files.contains("funcs_4.c"));  // 10 functions, 3 per file
    EXPECT_THAT(files.at("vrt_overlays.inl"), HasSubstr("static SectionTableEntry section_table[]"));
    bool entry_found = false;
    for (const auto& [name, text] : files) {
        if (name.starts_with("funcs_")) entry_found |= text.find("VRT_FUNC void vrt_entrypoint(") != std::string::npos;
        // Comparing the two runs cannot show this, because both work below the same temporary
        // folder and could write its path alike.
        EXPECT_EQ(text.find(dir_.path().string()), std::string::npos) << name << " names a path";
    }
    EXPECT_TRUE(entry_found);
}

// The generated sources, compiled with a module main that includes the
// section table, run the entry like the interpreter does.
TEST_F(VrcTool, GeneratedModuleCompilesAndRunsLikeTheInterpreter) {
    // Builds the generated C into a shared object, loads it into the test process and calls the
    // entry through the section table. For the same arguments, the result must equal what the
    // reference interpreter computes from the original MIPS code.
    const fs::path out = dir_.path() / "one" / "generated";
    ASSERT_NO_THROW(vrc_tool::run_vrc(config_in("one")));
    const fs::path repo = repository_root();
    put(dir_.path() / "module" / "vrt.h", "#include \"Vrc/runtime/vrt_recomp.h\"\n");
    // section_table is static, so dlsym cannot find it. These exported functions hand out its
    // address, its length and the value of the entry macro.
    put(dir_.path() / "module" / "module_main.c",
        "#include \"vrt_overlays.inl\"\n"
        "SectionTableEntry* test_sections(size_t* count) { *count = sizeof(section_table) / sizeof(section_table[0]);"
        " return section_table; }\n"
        "int32_t test_entry_vram(void) { return (int32_t)VRT_ENTRYPOINT_VRAM; }\n");
    const auto build = vrc_test::run(fmt::format(
        "gcc {4} -I{0} -I{0}/include -I{1}/module -I{2} -o {1}/module.so {3} {1}/module/module_main.c "
        "{0}/Vrc/tests/data/test_runtime.c -lm",
        repo.string(), dir_.path().string(), out.string(), c_sources_of(out), module_compile_flags));
    ASSERT_EQ(build.exit_code, 0) << build.output.substr(0, 4000);

    void* library = dlopen((dir_.path() / "module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* sections = reinterpret_cast<SectionTableEntry* (*)(size_t*)>(dlsym(library, "test_sections"));
    auto* entry_vram = reinterpret_cast<int32_t (*)()>(dlsym(library, "test_entry_vram"));
    ASSERT_TRUE(sections && entry_vram);
    size_t count = 0;
    SectionTableEntry* table = sections(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(table[0].rom_addr, rom_code_offset);
    EXPECT_EQ(table[0].ram_addr, image_.base);
    EXPECT_EQ(table[0].num_funcs, 10u);
    const uint32_t entry = image_.symbols.at("vrt_entrypoint").vram;
    EXPECT_EQ(static_cast<uint32_t>(entry_vram()), entry);
    // Table offsets are relative to the section's ram_addr, so the sum is the function's guest
    // address. Finding the entry this way tests the table's offsets and pointers as well as the
    // code.
    vrt_func_t* entry_function = nullptr;
    for (size_t k = 0; k < table[0].num_funcs; ++k) {
        if (table[0].ram_addr + table[0].funcs[k].offset == entry) entry_function = table[0].funcs[k].func;
    }
    ASSERT_NE(entry_function, nullptr);

    // Reserves 4 GiB, the span of a 32-bit address. MAP_NORESERVE and on-demand paging mean that
    // only the pages actually touched take up memory.
    const size_t space = 0x100000000ull;
    auto* rdram = static_cast<uint8_t*>(
        mmap(nullptr, space, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    ASSERT_NE(rdram, MAP_FAILED);
    // XOR with 3 reverses the bytes within each word: guest offsets 0, 1, 2, 3 go to 3, 2, 1, 0. A
    // big-endian guest word then reads as a native word on a little-endian host.
    for (size_t i = 0; i < image_.bytes.size(); ++i) rdram[(image_.base + i - vrc_test::guest_base) ^ 3] = image_.bytes[i];
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{5, 9}, {-300, 7}, {3, 0}}) {
        auto memory = vrc_test::memory_with_image(image_);
        mips_ref::Interpreter interpreter(*memory);
        const int32_t expected = vrc_test::call_reference(interpreter, image_, "vrt_entrypoint", a, b);
        vrt_context ctx{};
        // The zeroed context leaves this pointer null, so it is set to the 32-bit word after
        // f0.u32l before any generated code runs.
        ctx.f_odd = &ctx.f0.u32l + 1;
        // Registers are 64 bits wide and hold 32-bit values sign-extended, so -300 enters r4 as
        // 0xFFFFFFFFFFFFFED4. By the MIPS calling convention r29 is the stack pointer, r4 and r5
        // carry the first two arguments, and r2 returns the result.
        ctx.r29 = vrc_test::sext32(vrc_test::stack_top);
        ctx.r4 = vrc_test::sext32(static_cast<uint32_t>(a));
        ctx.r5 = vrc_test::sext32(static_cast<uint32_t>(b));
        entry_function(rdram, &ctx);
        EXPECT_EQ(static_cast<int32_t>(ctx.r2), expected) << a << ", " << b;
    }
    munmap(rdram, space);
    // The table and entry_function point into the library, so it is closed only after the last
    // call.
    dlclose(library);
}

// The identifiers of a text, each once.
std::set<std::string> identifiers_of(const std::string& text) {
    std::set<std::string> names;
    for (size_t k = 0; k < text.size();) {
        const auto word = [&](size_t at) { return std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'; };
        if (!word(k)) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < text.size() && word(end)) ++end;
        // A run that begins with a digit is dropped whole: 0x1Fu yields no name, where skipping
        // only the digit would have left x1Fu behind.
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) names.insert(text.substr(k, end - k));
        k = end;
    }
    return names;
}

// The C compilers a module may be built with that are installed here.
std::vector<std::string> c_compilers() {
    std::vector<std::string> compilers;
    for (const char* name : {"gcc", "clang"}) {
        if (vrc_test::have_tool(name)) compilers.push_back(name);
    }
    return compilers;
}

// A section of functions that each call the next (the last calls the
// first): jal, nop, jr $ra, nop.
std::string calling_chain(const std::vector<std::string>& names, std::vector<uint8_t>& rom) {
    // Makes each name appear both as a definition and as a call in the generated C. Replaces the
    // contents of rom with a matching image, so the caller must write rom out only after this
    // returns.
    constexpr uint32_t vram = 0x80000400, bytes_per_function = 16;
    std::string symbols = fmt::format("[[section]]\nname = \".text\"\nrom = 0x{:X}\nvram = 0x{:X}\nsize = 0x{:X}\n",
                                      rom_code_offset, vram, names.size() * bytes_per_function);
    rom.assign(rom_code_offset + names.size() * bytes_per_function, 0);
    for (size_t k = 0; k < names.size(); ++k) {
        const uint32_t address = vram + static_cast<uint32_t>(k) * bytes_per_function;
        const uint32_t next = vram + static_cast<uint32_t>((k + 1) % names.size()) * bytes_per_function;
        // jal keeps bits 2 to 27 of the target: for 0x80000410 the shift gives 0x20000104, the
        // mask leaves 0x104 and the word is 0x0C000104. Each nop fills the delay slot of the jump
        // before it.
        const uint32_t words[] = {0x0C000000u | ((next >> 2) & 0x03FFFFFFu), 0, 0x03E00008u, 0};
        for (size_t w = 0; w < 4; ++w) {
            for (size_t b = 0; b < 4; ++b) {
                // Stores the highest byte first, as the big-endian ROM needs: 0x0C000104 becomes
                // 0C 00 01 04.
                rom[rom_code_offset + (address - vram) + w * 4 + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
            }
        }
        symbols += fmt::format("\n[[section.function]]\nname = \"{}\"\nvram = 0x{:X}\nsize = 0x{:X}\n", names[k],
                               address, bytes_per_function);
    }
    return symbols;
}

// Every name the module's sources can see — what the runtime header and the
// headers it includes define or declare (as each installed compiler reads
// them), the module's main source and interface, and the generated C — is
// accepted as a function name, and all of them together name functions of
// generated C that compiles into the module: the generated C defines them
// behind a prefix that no other name the module sees begins with.
TEST_F(VrcTool, EveryNameTheModuleSeesIsAcceptedAndCompiles) {
    // Works in two rounds. The first recompiles the kernels and collects each identifier the
    // preprocessed module contains; the second lists all of those as functions of a made-up ROM,
    // recompiles it and builds the result together with the real main source.
    const fs::path module = dir_.path() / "module";
    const auto staged = vrc_test::run(fmt::format("{} -DSOURCE_DIR={} -DMODULE_DIR={} -P {}/resources/stage_module.cmake",
                                                  vorn::build_paths::cmake_program(), repository_root().string(),
                                                  module.string(), repository_root().string()));
    ASSERT_EQ(staged.exit_code, 0) << staged.output;
    for (const char* name : {"module_main.c", "vorn_imports.def"}) {
        fs::copy_file(repository_root() / "resources" / "module" / name, module / name);
    }
    ASSERT_NO_THROW(vrc_tool::run_vrc(config_in("kernels")));
    const fs::path kernels = dir_.path() / "kernels" / "generated";

    // What the compiler reads, without comments: the main source with every
    // header it includes (and their macros), and the generated functions.
    std::set<std::string> names;
    // The single quotes are for the shell; they let the inner double quotes through, so the macro
    // expands to the C string "0".
    const std::string includes = fmt::format("-std=c17 -DVORN_MODULE_ROM_SHA1='\"0\"' -I{0} -I{0}/include", module.string());
    const std::vector<std::string> compilers = c_compilers();
    ASSERT_FALSE(compilers.empty());
    for (const std::string& cc : compilers) {
        // The -dM pass lists macro names, which disappear from expanded text; the -P pass shows
        // the declarations left after expansion; the last pass adds the generated functions.
        // Predefined macros differ between compilers, so each installed one is asked.
        for (const std::string& read : {"-E -dM " + (module / "module_main.c").string(),
                                        "-E -P " + (module / "module_main.c").string(),
                                        "-E -P" + c_sources_of(kernels)}) {
            const auto seen = vrc_test::run(fmt::format("{} {} -I{} {}", cc, includes, kernels.string(), read));
            ASSERT_EQ(seen.exit_code, 0) << seen.output;
            names.merge(identifiers_of(seen.output));
        }
    }

    std::set<std::string> kernel_functions;
    for (const auto& [name, symbol] : image_.symbols) kernel_functions.insert(vrc_tool::c_function_name(name));
    // The required names go first and are skipped in the loop, because read_symbol_list refuses a
    // name that is used twice.
    std::vector<std::string> listed = {vrc_tool::entrypoint_name, vrc_tool::pointer_function_name};
    for (const std::string& name : names) {
        if (name.starts_with(vrc_tool::c_name_prefix)) {
            EXPECT_TRUE(kernel_functions.contains(name)) << name << " takes the generated functions' prefix";
        }
        if (name != listed[0] && name != listed[1]) listed.push_back(name);
    }
    // Guards against a nearly empty harvest, with which the rest of the test would pass while
    // proving little.
    EXPECT_GT(listed.size(), 600u);

    std::vector<uint8_t> rom;
    put(dir_.path() / "every.syms.toml", calling_chain(listed, rom));
    put(dir_.path() / "every.z64", std::string(rom.begin(), rom.end()));
    const fs::path config = dir_.path() / "every.toml";
    put(config, "[input]\nrom = \"every.z64\"\nsymbols = \"every.syms.toml\"\n[output]\nfolder = \"every\"\n");
    ASSERT_NO_THROW(vrc_tool::run_vrc(config));
    const fs::path out = dir_.path() / "every";
    for (const std::string& cc : compilers) {
        // Each compiler writes its own .so, and only the build is judged, as nothing is loaded. No
        // runtime source is linked in: a shared object may leave symbols undefined.
        const auto build = vrc_test::run(fmt::format("{} {} {} -I{} -o {}/{}.so {} {}/module_main.c",
                                                     cc, module_compile_flags, includes, out.string(),
                                                     dir_.path().string(), cc, c_sources_of(out), module.string()));
        EXPECT_EQ(build.exit_code, 0) << cc << ":\n" << build.output.substr(0, 6000);
    }
}

struct FailureCase {
    const char* name;
    std::function<fs::path(VrcTool&, const fs::path& dir)> setup;  // returns the configuration
    const char* message;
};

// Opens the protected helpers of VrcTool under public names. SetUp is inherited, so each of these
// tests starts with a valid ROM and list and then damages one thing.
class VrcToolFailures : public VrcTool {
public:
    fs::path config(const std::string& folder, const std::string& extra = "") { return config_in(folder, extra); }
    const fs::path& folder() { return dir_.path(); }
    const vrc_test::KernelImage& image() const { return image_; }
    using VrcTool::put;
};

TEST_F(VrcToolFailures, EachFaultNamesItsFileAndCause) {
    // Makes a self-contained folder: its own list, a copy of the good ROM, and a configuration
    // that names both by relative paths.
    auto with_symbols = [this](const std::string& name, const std::string& symbols) {
        put(folder() / name / "vorn.syms.toml", symbols);
        put(folder() / name / "rom.z64", read_text(folder() / "rom.z64"));
        put(folder() / name / "vorn.toml",
            "[input]\nrom = \"rom.z64\"\nsymbols = \"vorn.syms.toml\"\n[output]\nfolder = \"out\"\n");
        return folder() / name / "vorn.toml";
    };
    const std::string good = read_text(folder() / "vorn.syms.toml");
    // Each case damages one thing, so the expected message can only come from the check it aims
    // at. The outside_rom list names both required functions because that fault is found in
    // build_context, after the list itself has passed. In outside_section the function ends at
    // 0x8000040C, past the section's end at 0x80000408. Text added after the good list joins its
    // only section, since [[section.function]] extends the latest [[section]].
    std::vector<std::pair<fs::path, std::string>> cases = {
        {folder() / "absent" / "vorn.toml", "Cannot read " + (folder() / "absent" / "vorn.toml").string()},
        {config("syntax", "[output\n"), "vorn.toml:7:"},
        {config("unknown", "jobs = 4\n"), "[output]: unknown key \"jobs\""},
        {with_symbols("no_entry", "[[section]]\nname = \"a\"\nrom = 0x1000\nvram = 0x80000400\nsize = 8\n"),
         "exactly one function must be named \"vrt_entrypoint\""},
        {with_symbols("outside_rom", "[[section]]\nname = \"a\"\nrom = 0x7FFFF000\nvram = 0x80000400\nsize = 16\n"
                                     "[[section.function]]\nname = \"vrt_entrypoint\"\nvram = 0x80000400\nsize = 8\n"
                                     "[[section.function]]\nname = \"vorn_pointer_function\"\nvram = 0x80000408\n"
                                     "size = 8\n"),
         "lies outside the ROM"},
        {with_symbols("outside_section", "[[section]]\nname = \"a\"\nrom = 0x1000\nvram = 0x80000400\nsize = 8\n"
                                         "[[section.function]]\nname = \"vrt_entrypoint\"\nvram = 0x80000404\nsize = 8\n"),
         "vrt_entrypoint lies outside section a"},
        {with_symbols("bad_name", good + "\n[[section.function]]\nname = \"not-a-name\"\nvram = 0x80000400\nsize = 4\n"),
         "\"not-a-name\" is not a C identifier"},
        // A name is shown as section names are: a NUL does not cut the
        // message short, and an escape sequence never reaches the terminal.
        {with_symbols("nul_name", good + "\n[[section.function]]\nname = \"a\\u0000b\"\nvram = 0x80000400\nsize = 4\n"),
         "\"a\\x00b\" is not a C identifier"},
        {with_symbols("escape_name",
                      good + "\n[[section.function]]\nname = \"\\u001B[2Jx\"\nvram = 0x80000400\nsize = 4\n"),
         "\"\\x1B[2Jx\" is not a C identifier"},
        {with_symbols("twice", good + "\n[[section.function]]\nname = \"fib\"\nvram = 0x80000400\nsize = 4\n"),
         "function name \"fib\" is used twice"},
    };
    // The generated C names each section in a comment.
    const auto section_named = [&](const std::string& name) {
        // symbol_list writes the section's name before any function, so this finds the right line.
        // The new name is pasted in as TOML source, so escapes in it are decoded by the TOML
        // reader.
        const std::string text_section = "name = \".text\"";
        std::string symbols = good;
        symbols.replace(symbols.find(text_section), text_section.size(), "name = \"" + name + "\"");
        return symbols;
    };
    // Written into a C comment, this name would close it and leave "int oops = ;" as code.
    cases.emplace_back(with_symbols("comment_end", section_named(".text */ int oops = ; /*")),
                       "vorn.syms.toml: section 1: the section name \".text */ int oops = ; /*\" holds a control "
                       "character, \"/*\" or \"*/\"");
    cases.emplace_back(with_symbols("comment_start", section_named("/* inner")), "the section name \"/* inner\" holds");
    // The doubled backslash puts a TOML escape in the file, which the reader turns into a real
    // NUL; the message must then show it as \x00.
    cases.emplace_back(with_symbols("nul", section_named(".te\\u0000xt")), "the section name \".te\\x00xt\" holds");
    cases.emplace_back(with_symbols("line_end", section_named(".te\\nxt")), "the section name \".te\\x0Axt\" holds");
    cases.emplace_back(
        with_symbols("no_pointer_function", "[[section]]\nname = \"a\"\nrom = 0x1000\nvram = 0x80000400\nsize = 8\n"
                                            "[[section.function]]\nname = \"vrt_entrypoint\"\nvram = 0x80000400\nsize = 8\n"),
        "vorn.syms.toml: exactly one function must be named \"vorn_pointer_function\"");
    for (const auto& [config_path, message] : cases) {
        // Only ToolError is caught, so an exception of another type also fails the test.
        try {
            vrc_tool::run_vrc(config_path);
            ADD_FAILURE() << config_path << " was accepted";
        } catch (const vrc_tool::ToolError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message)) << config_path;
        }
    }
}

// Each input (configuration, ROM, symbol list) replaced by a hostile file:
// a file that is not a regular one, or too large, is refused at once with
// its cause; the others fail as bad input or pass.
TEST_F(VrcToolFailures, HostileInputsAreRefusedWithTheirCause) {
    namespace hostile = vorn::testing::hostile_files;
    const std::string rom = read_text(folder() / "rom.z64");
    const std::string symbols = read_text(folder() / "vorn.syms.toml");
    for (const char* input : {"vorn.toml", "rom.z64", "vorn.syms.toml"}) {
        SCOPED_TRACE(input);
        hostile::for_each_hostile_file(input, false, [&](const hostile::HostileFolder& scratch, const fs::path& planted,
                                                          const hostile::HostileCase& c) {
            const fs::path dir = scratch.path();
            // The two inputs that were not planted get good contents. The planted one must be left
            // alone, since writing to it would replace the hostile file under test.
            if (planted != dir / "rom.z64") put(dir / "rom.z64", rom);
            if (planted != dir / "vorn.syms.toml") put(dir / "vorn.syms.toml", symbols);
            if (planted != dir / "vorn.toml") {
                put(dir / "vorn.toml", "[input]\nrom = \"rom.z64\"\nsymbols = \"vorn.syms.toml\"\n"
                                       "[output]\nfolder = \"generated\"\n");
            }
            try {
                vrc_tool::run_vrc(dir / "vorn.toml");
                // A case with text in refused_as must be refused with exactly that cause. One
                // without it may pass or throw any ToolError, because its contents decide.
                EXPECT_FALSE(*c.refused_as) << "accepted";
            } catch (const vrc_tool::ToolError& error) {
                if (*c.refused_as) {
                    EXPECT_THAT(error.what(), HasSubstr("Cannot read " + planted.string() + ": " + c.refused_as));
                }
            }
        });
    }
}

// Files of an earlier run, and links planted at their names, are replaced
// in the output folder, never written through.
TEST_F(VrcToolFailures, OutputFilesAreMadeAnew) {
    namespace hostile = vorn::testing::hostile_files;
    hostile::HostileFolder scratch;
    // This is the folder that config("planted") will name as its output. Planting has to come
    // before the run, and at names the run writes, or nothing would be replaced.
    const fs::path generated = folder() / "planted" / "generated";
    scratch.plant(hostile::Hostile::link_outside, generated / "funcs.h");
    scratch.plant(hostile::Hostile::empty, generated / "lookup.cpp");
    vrc_tool::run_vrc(config("planted"));
    // Had the run written through the link, the file outside would have changed. The next check
    // shows that the link itself gave way to a regular file.
    EXPECT_TRUE(scratch.outside_unchanged());
    EXPECT_FALSE(fs::is_symlink(generated / "funcs.h"));
    EXPECT_THAT(read_text(generated / "funcs.h"), HasSubstr("VRC_FUNCS_H"));
    EXPECT_FALSE(read_text(generated / "lookup.cpp").empty());
}

TEST_F(VrcToolFailures, ProgramExitsNonZeroWithAMessageWhenTheOutputFolderIsBlocked) {
    const fs::path config_path = config("blocked");
    // A regular file takes the output folder's name, so the folder cannot be created. Running the
    // program rather than run_vrc also covers its exit code and the "Vrc failed: " prefix.
    put(folder() / "blocked" / "generated", "a file where the folder belongs");
    const auto result = vrc_test::run(fmt::format("{} {}", vorn::build_paths::vrc_program(), config_path.string()));
    EXPECT_NE(result.exit_code, 0);
    EXPECT_THAT(result.output, HasSubstr("Vrc failed: Cannot create the output folder " +
                                         (folder() / "blocked" / "generated").string()));
    const auto usage = vrc_test::run(fmt::format("{}", vorn::build_paths::vrc_program()));
    EXPECT_NE(usage.exit_code, 0);
    EXPECT_THAT(usage.output, HasSubstr("Usage: Vrc <configuration file>"));
}

TEST_F(VrcToolFailures, AFunctionTheRecompilerRefusesFailsTheRun) {
    // A call into the middle of the section, where no listed function starts.
    const auto& fib = image().symbols.at("fib");
    std::string symbols = read_text(folder() / "vorn.syms.toml");
    // Name and address are matched together, in the form symbol_list prints them; the assertion
    // stops the test if that form changes.
    const std::string fib_entry = fmt::format("name = \"fib\"\nvram = 0x{:X}\n", fib.vram);
    ASSERT_NE(symbols.find(fib_entry), std::string::npos);
    symbols.replace(symbols.find(fib_entry), fib_entry.size(),
                    fmt::format("name = \"fib\"\nvram = 0x{:X}\n", fib.vram + 4));
    // fib's start moves up by 4 and its size shrinks by 4, so its end stays put: 0x80000500 with
    // size 0x40 would become 0x80000504 with 0x3C. The list remains valid while calls in the code
    // still go to the old start. The search begins at fib's name because another function may have
    // the same size.
    symbols.replace(symbols.find(fmt::format("size = 0x{:X}", fib.size), symbols.find("name = \"fib\"")),
                    fmt::format("size = 0x{:X}", fib.size).size(), fmt::format("size = 0x{:X}", fib.size - 4));
    // Overwrites the shared list, which config("refused") names by its absolute path.
    put(folder() / "vorn.syms.toml", symbols);
    const auto result =
        vrc_test::run(fmt::format("{} {}", vorn::build_paths::vrc_program(), config("refused").string()));
    EXPECT_NE(result.exit_code, 0);
    EXPECT_THAT(result.output, HasSubstr(fmt::format("calls 0x{:08X}, which is not a function of the symbol list",
                                                     fib.vram)));
}

}  // namespace
