#include "setup/file_helpers.h"


#include <cerrno>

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

void write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    try {
        files::write_durably(path, bytes);
    } catch (const files::Error& error) {
        const std::string name = path_to_utf8(path);
        if (error.fault() == files::Fault::not_durable) {
            throw SetupError("Wrote " + name + ", but cannot flush its folder: " + error.cause());
        }
        // A failure at the temporary names it: the cause is not the file's own.
        const bool other_file = !error.file().empty() && error.file() != path.string();
        throw SetupError("Cannot write " + name + ": " + (other_file ? error.what() : error.cause()));
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
    try {
        files::write_new_file(path, bytes, flush);
    } catch (const files::Error& error) {
        // A missing folder keeps the short text; other causes are named:
        // "is a folder", "No space left on device".
        const bool no_folder = error.error_number() == ENOENT || error.error_number() == ENOTDIR;
        const std::string name = path_to_utf8(path);
        throw SetupError(no_folder ? "Cannot write " + name : "Cannot write " + name + ": " + error.cause());
    }
}

void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination, Flush flush) {
    const std::string bytes = read_file(source, large_file_limit);
    write_file(destination, bytes, flush);
}

std::string file_sha256(const std::filesystem::path& path) {
    return sha256_hex(read_file(path, large_file_limit));
}

}  // namespace vorn::setup
