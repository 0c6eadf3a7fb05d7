#include "setup/file_helpers.h"

#include <fstream>

#include "files/files.h"
#include "setup/command.h"
#include "setup/digest.h"
#include "setup/setup_error.h"

namespace vorn::setup {

std::string read_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    try {
        return files::read_text(path, max_bytes);
    } catch (const files::Error& error) {
        // A missing file keeps the short text; other causes are named:
        // "is a named pipe", "is larger than 64 MiB", "Permission denied".
        const std::string name = path_to_utf8(path);
        throw SetupError(error.fault() == files::Fault::missing ? "Cannot read " + name
                                                                : "Cannot read " + name + ": " + error.cause());
    }
}

std::uintmax_t regular_file_size(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) throw SetupError("Cannot read " + path_to_utf8(path));
    if (!std::filesystem::is_regular_file(status)) return 0;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw SetupError("Cannot read " + path_to_utf8(path));
    return size;
}

void write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    try {
        files::write_durably(path, bytes);
    } catch (const files::Error& error) {
        throw SetupError("Cannot write " + path_to_utf8(path) + ": " + error.cause());
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out.is_open()) out.close();
    if (!out) throw SetupError("Cannot write " + path_to_utf8(path));
}

void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const std::string bytes = read_file(source, large_file_limit);
    write_file(destination, bytes);
}

std::string file_sha256(const std::filesystem::path& path) {
    return sha256_hex(read_file(path, large_file_limit));
}

}  // namespace vorn::setup
