#include "shell/layout_store.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "shell/durable_file.h"
#include "shell/layout_json.h"

namespace vorn::shell {
namespace {

using nlohmann::json;

// Whether layout_from_json would take the placements from the document.
bool reads_as_version_one(const json& document) {
    try {
        return layout_version(document) == 1;
    } catch (const json::type_error&) {
        return false;
    }
}

// A copy of the file's bytes that a later save cannot overwrite. Kept best
// effort: when even the copy fails, the load still reports what it found.
void keep_backup(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path backup = path;
    backup += ".bak";
    try {
        replace_file_durably(backup, bytes);
    } catch (const std::exception&) {
    }
}

}  // namespace

std::optional<json> FileLayoutStore::load() {
    std::error_code error;
    const bool exists = std::filesystem::exists(path_, error);
    if (error) throw std::runtime_error(error.message());
    if (!exists) return std::nullopt;
    const std::string bytes = read_whole_file(path_);
    json document;
    try {
        document = json::parse(bytes);
    } catch (const json::exception&) {
        keep_backup(path_, bytes);
        throw;
    }
    if (!reads_as_version_one(document)) keep_backup(path_, bytes);
    return document;
}

std::optional<std::string> FileLayoutStore::save(const json& layout) {
    try {
        if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path());
        replace_file_durably(path_, layout.dump(2) + "\n");
        return std::nullopt;
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

}  // namespace vorn::shell
