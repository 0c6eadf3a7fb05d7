/*
 * Builds the argument lists for compiling and linking a module, and describes the NDK and zig
 * compilers as Compiler values. It starts no program and touches no file. Both lists begin with
 * the compiler's own arguments, as zig needs its "cc" subcommand in first place. The flags depend
 * on the target's system and the compiler's family, so the family must be known before a list is
 * built.
 */
#include "setup/compilers.h"

#include "setup/command.h"

namespace vorn::setup {

namespace {

// Passed to both the compile and the link so that they agree on the oldest system. zig gets its
// target from the triple instead.
constexpr const char* macos_minimum = "-mmacosx-version-min=13.0";

bool is_zig(const Compiler& compiler) { return compiler.family == "zig"; }

void append(std::vector<std::string>& list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

}  // namespace

std::vector<std::string> common_flags(const Platform& target) {
    // With contraction off, a * b + c is rounded after each operation and not fused into one,
    // which would change results between processors. Hidden visibility exports only symbols that
    // the source marks, and -fexceptions lets a C++ exception pass through the C frames.
    std::vector<std::string> flags = {"-std=c17",      "-O2", "-fno-strict-aliasing", "-ffp-contract=off",
                                      "-fexceptions", "-fvisibility=hidden"};
    if (target.os != "windows") flags.push_back("-fPIC");
    return flags;
}

std::vector<std::string> compile_args(const Compiler& compiler, const Platform& target, const CompileInputs& inputs,
                                      const std::filesystem::path& source, const std::filesystem::path& object) {
    std::vector<std::string> args = compiler.args;
    append(args, common_flags(target));
    if (target.os == "macos" && !is_zig(compiler)) args.push_back(macos_minimum);
    const std::string module_dir = path_to_utf8(inputs.module_dir);
    const std::string generated_dir = path_to_utf8(inputs.generated_dir);
    // The quotes belong to the argument, so the macro expands to a C string literal. The prefix
    // maps keep local folders out of the objects: with /tmp/gen as the generated folder,
    // /tmp/gen/a.c is recorded as generated/a.c.
    append(args, {
                     "-DVORN_MODULE_ROM_SHA1=\"" + inputs.rom_sha1 + "\"",
                     "-ffile-prefix-map=" + generated_dir + "=generated",
                     "-ffile-prefix-map=" + module_dir + "=module",
                     "-I" + module_dir,
                     "-I" + path_to_utf8(inputs.module_dir / "include"),
                     "-I" + generated_dir,
                     "-c",
                     path_to_utf8(source),
                     "-o",
                     path_to_utf8(object),
                 });
    return args;
}

std::vector<std::string> link_args(const Compiler& compiler, const Platform& target,
                                   const std::vector<std::filesystem::path>& objects,
                                   const std::filesystem::path& output) {
    std::vector<std::string> args = compiler.args;
    const bool macos = target.os == "macos";
    args.push_back(macos && !is_zig(compiler) ? "-dynamiclib" : "-shared");
    if (macos) {
        if (!is_zig(compiler)) args.push_back(macos_minimum);
        // Only the file name goes into the install name, so the module does not record the folder
        // it was linked in.
        args.push_back("-Wl,-install_name,@rpath/" + path_to_utf8(output.filename()));
    } else {
        args.push_back("-s");
    }
    // Links libgcc into the module, which then does not need its DLL at run time.
    if (target.os == "windows") args.push_back("-static-libgcc");
    if (target.os == "android") {
        // 16384 bytes align the segments for devices with 16 KiB pages. --no-undefined turns a
        // missing symbol into a link error instead of a failure when the module is loaded.
        append(args, {"-Wl,-z,max-page-size=16384", "-Wl,-z,common-page-size=16384", "-Wl,-z,noexecstack",
                      "-Wl,-z,relro", "-Wl,-z,now", "-Wl,--no-undefined"});
    }
    for (const std::filesystem::path& object : objects) args.push_back(path_to_utf8(object));
    args.push_back("-o");
    args.push_back(path_to_utf8(output));
    return args;
}

Compiler ndk_compiler(const std::filesystem::path& clang) {
    // The 28 ending the triple is the lowest Android API level supported. The version stays empty
    // until the probe fills it.
    return {.family = "clang", .executable = clang, .args = {"--target=aarch64-linux-android28"}};
}

Compiler zig_compiler(const std::filesystem::path& zig, const Platform& target, const std::string& zig_version,
                      const std::filesystem::path& cache_dir) {
    // The two variables keep zig's caches under cache_dir instead of its default places.
    return {.family = "zig",
            .executable = zig,
            .args = {"cc", "-target", zig_target_triple(target)},
            .version = "zig " + zig_version,
            .env = {{"ZIG_GLOBAL_CACHE_DIR", path_to_utf8(cache_dir / "global")},
                    {"ZIG_LOCAL_CACHE_DIR", path_to_utf8(cache_dir / "local")}}};
}

}  // namespace vorn::setup
