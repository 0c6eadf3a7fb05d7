#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "setup/platform.h"

namespace vorn::setup {

// A C compiler driver with the GCC command-line conventions.
struct Compiler {
    std::string family;  // "gcc", "clang" or "zig" once probed
    std::filesystem::path executable;
    std::vector<std::string> args;  // put in front of every other argument
    std::string version;            // first line of "--version" once probed
    std::vector<std::pair<std::string, std::string>> env;  // overrides for every command
};

// What one compile needs to know about the module's folders and ROM.
struct CompileInputs {
    std::filesystem::path module_dir;
    std::filesystem::path generated_dir;
    std::string rom_sha1;  // text of the VORN_MODULE_ROM_SHA1 macro
};

// The C flags of every module compile for the target (part of the build's identity).
std::vector<std::string> common_flags(const Platform& target);
std::vector<std::string> compile_args(const Compiler& compiler, const Platform& target, const CompileInputs& inputs,
                                      const std::filesystem::path& source, const std::filesystem::path& object);
std::vector<std::string> link_args(const Compiler& compiler, const Platform& target,
                                   const std::vector<std::filesystem::path>& objects,
                                   const std::filesystem::path& output);

// The Android NDK clang at `clang`, for 64-bit Arm Android API level 28.
Compiler ndk_compiler(const std::filesystem::path& clang);
// zig's C compiler mode for the target, with its caches below `cache_dir`.
Compiler zig_compiler(const std::filesystem::path& zig, const Platform& target, const std::string& zig_version,
                      const std::filesystem::path& cache_dir);

}  // namespace vorn::setup
