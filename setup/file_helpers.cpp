#include "setup/file_helpers.h"

#include <fstream>

#include "setup/command.h"
#include "setup/digest.h"
#include "setup/setup_error.h"

namespace vorn::setup {

std::string read_file(const std::filesystem::path& path) {
    const auto fail = [&] { return SetupError("Cannot read " + path_to_utf8(path)); };
    std::error_code error;
    // A folder opens for reading on some systems; it is never a file to read.
    if (std::filesystem::is_directory(path, error)) throw fail();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fail();
    std::string bytes;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw fail();
    return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out.is_open()) out.close();
    if (!out) throw SetupError("Cannot write " + path_to_utf8(path));
}

void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const std::string bytes = read_file(source);
    write_file(destination, bytes);
}

std::string file_sha256(const std::filesystem::path& path) {
    return sha256_hex(read_file(path));
}

}  // namespace vorn::setup
