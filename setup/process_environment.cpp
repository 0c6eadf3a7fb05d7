/*
 * Builds the environment for a child process and looks a program up in a PATH value. Both
 * functions work only on the values passed in and never read this process's own environment.
 */
#include "setup/process_environment.h"

#include <string_view>

namespace vorn::setup {

std::vector<std::string> merge_environment(const std::vector<std::string>& inherited,
                                           const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> merged;
    for (const std::string& entry : inherited) {
        // An entry without '=' counts as a name in full, because find gives npos.
        const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& override_entry : overrides) {
            overridden = overridden || override_entry.first == name;
        }
        if (!overridden) merged.push_back(entry);
    }
    for (const auto& [name, value] : overrides) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

std::filesystem::path search_path(const std::filesystem::path& name, const std::string& path_value) {
    std::size_t start = 0;
    // With <= an empty entry at the very end still gets its turn; end + 1 then passes the size and
    // stops the loop.
    while (start <= path_value.size()) {
        std::size_t end = path_value.find(':', start);
        if (end == std::string::npos) end = path_value.size();
        const std::filesystem::path folder = path_value.substr(start, end - start);
        if (!folder.empty() && folder.is_absolute()) {
            // With an error code, an unreadable folder counts as no match instead of throwing.
            std::error_code error;
            const std::filesystem::path candidate = folder / name;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace vorn::setup
