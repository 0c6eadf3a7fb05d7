#include "libvrt/src/mods/config/json_file.h"

#include "files/files.h"
#include "libvrt/src/backup_files.h"

namespace vrt::config {

std::string json_file_text(const nlohmann::json& document) {
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// What the reader takes: the first JSON value of the text, within the
// shared reader's nesting limit.
bool is_readable_json(std::string_view text) {
    try {
        vorn::files::parse_json(text, "", vorn::files::JsonExtent::first_value);
        return true;
    } catch (const vorn::files::Error&) {
        return false;
    }
}

}  // namespace

bool write_json_file(const std::filesystem::path& path, const nlohmann::json& document) {
    return write_with_backup(path, json_file_text(document), json_file_size_limit, is_readable_json);
}

std::optional<nlohmann::json> read_json_file_with_backup(const std::filesystem::path& path) {
    // Whatever keeps the file from being read (missing, a folder or a named
    // pipe in its place, too large, a read error, not JSON) sends the reader
    // to the backup.
    return read_with_backup(path, [](const std::filesystem::path& file) {
        return vorn::files::try_read_json(file, json_file_size_limit, nullptr, vorn::files::JsonExtent::first_value);
    });
}

}  // namespace vrt::config
