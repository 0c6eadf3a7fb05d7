/*
 * Works out the paths that setup looks in and writes to. The candidate functions only join names
 * to the program folder without touching the disk. The first_existing functions then probe such a
 * list on disk.
 */
#include "setup/setup_paths.h"

#include <string>

namespace vorn::setup {

namespace {

// Probes in list order, so an earlier candidate wins over a later one. The error_code overload
// turns a missing or unreadable candidate into a skip instead of an exception.
template <typename Predicate>
std::filesystem::path first_matching(const std::vector<std::filesystem::path>& candidates, Predicate matches) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(candidate, error);
        if (!error && matches(status)) return candidate;
    }
    return {};
}

}  // namespace

std::vector<std::filesystem::path> resources_candidates(const std::filesystem::path& base) {
    return {base / "setup-resources", base / ".." / "Resources" / "setup-resources"};
}

std::vector<std::filesystem::path> recompiler_candidates(const std::filesystem::path& base, const Platform& platform) {
    const std::string name = "Vrc" + platform.exe_suffix;
    return {base / name, base / ".." / "MacOS" / name};
}

std::filesystem::path first_existing_directory(const std::vector<std::filesystem::path>& candidates) {
    return first_matching(candidates, [](const auto& status) { return std::filesystem::is_directory(status); });
}

std::filesystem::path first_existing_file(const std::vector<std::filesystem::path>& candidates) {
    return first_matching(candidates, [](const auto& status) { return std::filesystem::is_regular_file(status); });
}

// The target's name counts only when target_given is true. A host that is named explicitly
// therefore gets a "game-" folder of its own, apart from plain "game". module_file builds on this
// folder, so both need the same arguments to agree.
std::filesystem::path module_folder(const std::filesystem::path& data_dir, const Platform& target, bool target_given) {
    return data_dir / (target_given ? "game-" + platform_name(target) : std::string("game"));
}

std::filesystem::path module_file(const std::filesystem::path& data_dir, const Platform& target, bool target_given) {
    return module_folder(data_dir, target, target_given) / ("vorn-game" + target.module_suffix);
}

std::filesystem::path log_file(const std::filesystem::path& log_dir, std::string_view name) {
    return log_dir / (std::string(name) + ".log");
}

}  // namespace vorn::setup
