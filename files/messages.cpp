#include "files/messages.h"

#include <cstring>

#include "files/files.h"

namespace vorn::files {

std::string describe(const std::filesystem::path& path, const std::string& what) {
    return path.string() + " " + what;
}

std::string describe_failure(const char* verb, const std::filesystem::path& path, int error_number) {
    return std::string("cannot ") + verb + " " + path.string() + ": " + std::strerror(error_number);
}

std::string size_in_words(std::uint64_t bytes) {
    if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace vorn::files
