/*
 * Decides whether an installed game module can be kept or must be built again. build_fingerprint
 * gathers digests of the inputs into a JSON object, and receipt_matches compares it with the
 * receipt stored beside the module, then hashes the module file itself. is_module_current joins
 * the two for a set of options. Errors while building a fingerprint reach the caller, but the two
 * yes-or-no checks turn them into false, so an unreadable receipt counts as out of date.
 */
#include "files/files.h"
#include "setup/build_receipt.h"

#include <array>
#include <string_view>

#include "setup/compilers.h"
#include "setup/digest.h"
#include "setup/file_helpers.h"
#include "setup/setup_error.h"
#include "setup/setup_paths.h"

namespace vorn::setup {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// These names and their order go into the hashed text. A change to a module file outside this list
// leaves sources_sha256 as it was.
constexpr std::array<std::string_view, 5> module_source_names = {
    "module_main.c", "vorn_module.h", "vorn_imports.def", "vrt.h", "include/libvrt/sections.h"};

// The keys a receipt must hold with equal values. The compiler that run_setup also records is not
// among them, so a different compiler alone does not make a module outdated.
constexpr std::array<const char*, 6> compared_keys = {"schema",           "abi",
                                                      "rom_sha1",         "recipe_sha256",
                                                      "recompiler_sha256", "sources_sha256"};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number of the first "#define VORN_MODULE_ABI <digits>" in the header,
// exactly one blank on each side of the name, even inside a comment.
int module_abi(const fs::path& module_dir) {
    const std::string header = read_file(module_dir / "vorn_module.h");
    constexpr std::string_view prefix = "#define VORN_MODULE_ABI ";
    // A match with no digit after the blank is passed over and the search goes on one character
    // later.
    for (std::size_t at = header.find(prefix); at != std::string::npos; at = header.find(prefix, at + 1)) {
        const std::size_t digits = at + prefix.size();
        std::size_t end = digits;
        while (end < header.size() && is_digit(header[end])) {
            ++end;
        }
        if (end > digits) {
            return std::stoi(header.substr(digits, end - digits));
        }
    }
    throw SetupError("vorn_module.h does not define VORN_MODULE_ABI");
}

// One line per module source digest, per common flag and per link argument of
// a fixed reference compiler, so that the compiler actually found later does
// not change the fingerprint.
std::string sources_text(const fs::path& module_dir, const Platform& target) {
    std::string text;
    for (std::string_view name : module_source_names) {
        const fs::path file = module_dir / fs::path(name);
        // A missing file adds a line such as "vrt.h=absent", so its later appearance changes the
        // digest.
        text += std::string(name) + "=" + (is_regular_file_quiet(file) ? file_sha256(file) : "absent") + "\n";
    }
    for (const std::string& flag : common_flags(target)) {
        text += flag + "\n";
    }
    Compiler reference;
    if (target.os == "android") {
        reference = ndk_compiler(fs::path());
    }
    // These fields are overwritten after the Android case too, so only the other fields of
    // ndk_compiler's result can affect the link arguments.
    reference.family = "clang";
    reference.executable = "clang";
    reference.version.clear();
    reference.env.clear();
    // The object list is empty and the output name has no folder, which keeps the work folder's
    // path out of the fingerprint.
    for (const std::string& arg : link_args(reference, target, {}, fs::path("vorn-game" + target.module_suffix))) {
        text += "link:" + arg + "\n";
    }
    return text;
}

}  // namespace

json build_fingerprint(const Options& options, const Platform& target) {
    const fs::path recipe_dir = options.resources_dir / "recipe" / "ntsc-u";
    const fs::path module_dir = options.resources_dir / "module";
    json fingerprint = json::object();
    fingerprint["schema"] = 1;
    fingerprint["abi"] = module_abi(module_dir);
    fingerprint["rom_sha1"] = options.rom_sha1;
    // The manifest holds the digests of the recipe's symbol list and configuration, so hashing it
    // alone covers the digests recorded for both.
    fingerprint["recipe_sha256"] = file_sha256(recipe_dir / "generated.json");
    fingerprint["recompiler_sha256"] = file_sha256(options.recompiler);
    fingerprint["sources_sha256"] = sha256_hex(sources_text(module_dir, target));
    // Present only when a target was asked for, even if that target equals the host.
    if (options.target) {
        fingerprint["target"] = platform_name(target);
    }
    return fingerprint;
}

bool receipt_matches(const fs::path& module, const fs::path& receipt, const json& fingerprint) {
    if (!is_regular_file_quiet(module) || !is_regular_file_quiet(receipt)) {
        return false;
    }
    try {
        const json recorded = vorn::files::parse_json(read_file(receipt), path_to_utf8(receipt));
        for (const char* key : compared_keys) {
            // at() throws on a missing key, and the catch below turns that into a mismatch.
            if (recorded.at(key) != fingerprint.at(key)) {
                return false;
            }
        }
        // An absent target reads as an empty string on both sides, so two host builds match, while
        // a receipt with a target does not match a fingerprint without one.
        if (recorded.value("target", std::string()) != fingerprint.value("target", std::string())) {
            return false;
        }
        const json& module_sha256 = recorded.at("module_sha256");
        // Catches a module file that was changed or replaced after its receipt was written.
        return module_sha256.is_string() && module_sha256.get<std::string>() == file_sha256(module);
    } catch (const std::exception&) {
        return false;
    }
}

bool is_module_current(const Options& options) {
    try {
        const Platform target = options.target ? *options.target : host_platform();
        const bool given = options.target.has_value();
        return receipt_matches(module_file(options.data_dir, target, given),
                               module_folder(options.data_dir, target, given) / "receipt.json",
                               build_fingerprint(options, target));
    } catch (const std::exception&) {
        return false;
    }
}

std::string receipt_text(const json& receipt) {
    // The strict handler throws on invalid UTF-8 instead of writing altered text.
    return receipt.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
}

}  // namespace vorn::setup
