#include "libvrt/src/mods/config/json_file.h"

#include <fstream>

#include "libvrt/src/backup_files.h"

namespace vrt::config {

namespace {

std::optional<nlohmann::json> parse_first_value(std::ifstream& input) {
    if (!input.is_open()) {
        return std::nullopt;
    }
    try {
        nlohmann::json document;
        input >> document;
        return document;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string json_file_text(const nlohmann::json& document) {
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_json_file(const std::filesystem::path& path, const nlohmann::json& document) {
    const std::string text = json_file_text(document);
    std::ofstream output = open_temp_output(path, std::ios_base::binary);
    if (!output.is_open()) {
        return false;
    }
    output.write(text.data(), static_cast<std::streamsize>(text.size()));
    output.close();
    return !output.fail() && finalize_temp_output(path);
}

std::optional<nlohmann::json> read_json_file_with_backup(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios_base::binary);
    if (std::optional<nlohmann::json> document = parse_first_value(input)) {
        return document;
    }
    std::ifstream backup = open_backup_input(path, std::ios_base::binary);
    return parse_first_value(backup);
}

}  // namespace vrt::config
