#pragma once

// Small helpers shared by the build pipeline tests: a scratch folder that is
// removed afterwards, whole-file writes, and a minimal recipe and module
// source folder whose manifest names a given set of generated files.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "setup/digest.h"
#include "setup/setup_error.h"

namespace vorn::setup::test_support {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-buildrun-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline std::string get_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the SetupError that `action` throws, or "<no error>".
template <typename Action>
std::string setup_error_of(Action&& action) {
    try {
        action();
    } catch (const SetupError& error) {
        return error.what();
    }
    return "<no error>";
}

inline std::string sha256_of(const std::string& bytes) {
    return sha256_hex(bytes);
}

// A recompiler configuration template whose two placeholders sit on lines of
// their own, so a fake recompiler can find the output folder easily.
inline const std::string config_template = "# test recipe\nrom = \"@ROM@\"\noutput = \"@OUTPUT@\"\n";
inline const std::string symbols_text = "[[section]]\nname = \".text\"\n";

// Generated code that gcc compiles without the real runtime headers.
inline std::map<std::string, std::string> generated_files() {
    return {
        {"funcs.h", "#pragma once\n#define VRT_FUNC __attribute__((visibility(\"default\")))\n"},
        {"vrt_overlays.inl", "static SectionTableEntry section_table[] = {0};\n"},
        {"lookup.cpp", "// lookup table\n"},
        {"funcs_0.c", "#include \"funcs.h\"\nVRT_FUNC void vrt_entrypoint(unsigned char* rdram) { rdram[0] = 1; }\n"},
        {"funcs_1.c", "#include \"funcs.h\"\nVRT_FUNC int guest_add(int a, int b) { return a + b; }\n"},
    };
}

// Writes resources/recipe/ntsc-u (manifest, template, symbols) for `generated`
// and resources/module with the five module sources.
inline void make_resources(const std::filesystem::path& resources, const std::string& rom_sha1,
                           const std::map<std::string, std::string>& generated) {
    const auto recipe = resources / "recipe" / "ntsc-u";
    put_file(recipe / "vorn.toml", config_template);
    put_file(recipe / "vorn.syms.toml", symbols_text);
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [name, content] : generated) {
        files[name] = sha256_of(content);
    }
    nlohmann::json manifest = {{"schema", 1},
                               {"rom_sha1", rom_sha1},
                               {"symbols_sha256", sha256_of(symbols_text)},
                               {"config_sha256", sha256_of(config_template)},
                               {"files", files}};
    put_file(recipe / "generated.json", manifest.dump(2));
    const auto module = resources / "module";
    put_file(module / "vorn_module.h", "#pragma once\n#define VORN_MODULE_ABI 3\n");
    put_file(module / "vrt.h", "#pragma once\n#include <stdint.h>\n");
    put_file(module / "vorn_imports.def", "vorn_guest_poll\n");
    put_file(module / "include" / "libvrt" / "sections.h", "#pragma once\n");
    put_file(module / "module_main.c",
             "#include \"vorn_module.h\"\n__attribute__((visibility(\"default\"))) const char* vorn_module_rom(void) "
             "{ return VORN_MODULE_ROM_SHA1; }\n");
}

// A 32 MiB ROM in native byte order that the test recipes accept by its SHA-1.
inline std::string make_test_rom() {
    std::string bytes(32u << 20, '\0');
    const char header[4] = {'\x80', '\x37', '\x12', '\x40'};
    bytes.replace(0, 4, header, 4);
    bytes[0x1000] = 'V';
    return bytes;
}

inline void put_script(const std::filesystem::path& path, const std::string& text) {
    put_file(path, "#!/bin/sh\n" + text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Real programs in `folder`/bin standing in for Vrc and a C compiler whose
// compiles of generated sources never end on their own.
struct SlowTools {
    std::filesystem::path recompiler;
    std::filesystem::path compiler;
};

// Vrc copies generated_files() into the folder its configuration names. The
// compiler answers the version and the probes at once; each generated source
// takes a minute, in a child as a compiler driver's cc1 would, and first
// appends a line "<its pid> <the child's pid>" to `pids`.
inline SlowTools write_slow_tools(const std::filesystem::path& folder, const std::filesystem::path& pids) {
    const std::filesystem::path generated = folder / "generated";
    for (const auto& [name, content] : generated_files()) put_file(generated / name, content);
    SlowTools tools{folder / "bin" / "Vrc", folder / "bin" / "slowcc"};
    put_script(tools.recompiler, "out=$(sed -n 's/^output = \"\\(.*\\)\"$/\\1/p' \"$1\")\nmkdir -p \"$out\"\ncp '" +
                                     generated.string() + "'/* \"$out/\"\necho 'Recompiled 2 functions'\n");
    put_script(tools.compiler, "out=; src=; prev=\n"
                               "for arg in \"$@\"; do\n"
                               "  [ \"$arg\" = --version ] && { echo 'gcc (Fake) 12.2.0'; exit 0; }\n"
                               "  case \"$prev\" in -o) out=$arg;; -c) src=$arg;; esac\n"
                               "  prev=$arg\n"
                               "done\n"
                               "case \"$src\" in */funcs_*.c) sleep 60 & echo \"$$ $!\" >> '" +
                                   pids.string() + "'; wait; exit 1;; esac\n"
                                                   ": > \"$out\"\n");
    return tools;
}

}  // namespace vorn::setup::test_support
