/*
 * Builds the texts of files::Error and the words for sizes and kinds of file used in them. Each
 * error keeps its cause apart from its full message, so that reason() can later choose between the
 * two.
 */
#include "files/messages.h"

#include <sys/stat.h>

#include <cstring>

#include "files/files.h"

namespace vorn::files {

Error::Error(Fault fault, const std::string& message, int error_number)
    : std::runtime_error(message), fault_(fault), error_number_(error_number), cause_(message) {}

// The base is initialized first, so the message copies `cause` before it is moved from.
Error::Error(Fault fault, std::string_view name, std::string cause, int error_number)
    : std::runtime_error(std::string(name) + " " + cause),
      fault_(fault),
      error_number_(error_number),
      cause_(std::move(cause)),
      file_(name) {}

Error Error::failed(Fault fault, std::string_view verb, const std::filesystem::path& path, int error_number) {
    const std::string cause = std::strerror(error_number);
    Error error = with_cause(fault, "cannot " + std::string(verb) + " " + path.string() + ": " + cause, cause,
                             error_number);
    error.file_ = path.string();
    return error;
}

Error Error::with_cause(Fault fault, const std::string& message, std::string cause, int error_number) {
    Error error(fault, message, error_number);
    error.cause_ = std::move(cause);
    return error;
}

// "cannot open a.lock: Permission denied" gives "Permission denied". An error number alone is not
// enough: "a.lock is not a regular file" may carry one, but lacks the ": " before its cause and is
// returned whole.
std::string Error::reason() const {
    const std::string text = what();
    const std::string tail = ": " + cause_;
    const bool system_error = error_number_ != 0 && text.size() > tail.size() && text.ends_with(tail);
    return system_error ? cause_ : text;
}

// Only exact multiples get a larger unit, so nothing is rounded: 1536 KiB stays "1536 KiB", 1536
// gives "1536 bytes" and 0 gives "0 bytes".
std::string size_in_words(std::uint64_t bytes) {
    if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

const char* kind_in_words(mode_t mode) {
    if (S_ISFIFO(mode)) return "is a named pipe";
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

}  // namespace vorn::files
