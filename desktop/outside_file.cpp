/*
 * Turns the file reader's errors into refusal texts and reads files that must have an exact size.
 */
#include "desktop/outside_file.h"

#include <stdexcept>

namespace vorn::desktop {

std::string refusal_cause(const files::Error& error) {
    return error.error_number() != 0 ? error.cause() : error.what();
}

std::vector<uint8_t> read_exact_file(const std::filesystem::path& path, uint64_t size, const std::string& refusal) {
    std::vector<uint8_t> bytes;
    try {
        bytes = files::read_bytes(path, size);
    } catch (const files::Error& error) {
        throw std::runtime_error(error.fault() == files::Fault::missing ? refusal : refusal + ": " + error.what());
    }
    // The size given to the reader is only an upper limit, so a shorter file is caught here.
    if (bytes.size() != size) throw std::runtime_error(refusal);
    return bytes;
}

}  // namespace vorn::desktop
