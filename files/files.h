// Reading and durably writing files the program does not own: files that
// the user, another program, a crash or another user may have put in the
// program's way. Every such file is read through read_text / read_bytes (or
// read_json) and every file the program keeps is replaced through
// write_durably, so that
// - a named pipe, a folder or a device is refused at once, never waited on;
// - a file is never read past a limit the caller states, and its size is
//   checked before anything is allocated;
// - a JSON document cannot nest deeper than json_depth_limit;
// - a write never follows a link planted at the name it creates;
// - a replaced file is at every moment its old or its new complete version.
// Failures are files::Error, whose text names the file and the cause.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vorn::files {

inline constexpr std::uint64_t KiB = std::uint64_t{1} << 10;
inline constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// What went wrong, for callers that take a different path for some causes
// (a missing file is often not an error at all).
enum class Fault {
    missing,     // nothing at the path (or a folder of it is missing)
    wrong_kind,  // a named pipe, a folder, a device or a socket
    too_large,   // over the caller's limit
    unreadable,  // the system refused to open or read it
    not_json,    // read, but not a JSON document (or nested too deep)
    unwritable,  // a durable write or a file creation failed
    // The new version replaced the file, but the folder holding it could not
    // be flushed: the file holds the new version now, and a crash before the
    // system writes the folder out may still bring back the old one.
    not_durable,
};

class Error : public std::runtime_error {
public:
    Error(Fault fault, const std::string& message, int error_number = 0);
    // A message of the form "<name> <cause>" (cause "is a named pipe").
    Error(Fault fault, std::string_view name, std::string cause, int error_number = 0);
    // "cannot <verb> <path>: <the error in words>", the cause being the words.
    static Error failed(Fault fault, std::string_view verb, const std::filesystem::path& path, int error_number);
    // Any message, with its cause given apart.
    static Error with_cause(Fault fault, const std::string& message, std::string cause, int error_number = 0);
    Fault fault() const noexcept { return fault_; }
    // The errno of the failed call, 0 when the cause is not a system error.
    int error_number() const noexcept { return error_number_; }
    // The file the message names (a write's temporary or backup, say), empty
    // when it names none.
    const std::string& file() const noexcept { return file_; }
    // The cause alone, for callers that word the message themselves:
    // "is a named pipe", "is larger than 64 MiB", "Permission denied", or
    // for a document that is not JSON the parser's account of it.
    const std::string& cause() const noexcept { return cause_; }
    // The cause for a message that names the file itself ("Could not save
    // the game to <file>: <reason>"): the system's words when a call on the
    // file or one of its temporaries failed ("No space left on device"), else
    // the whole text, which names what stands in the way ("<file>.pending is
    // a folder").
    std::string reason() const;

private:
    Fault fault_;
    int error_number_;
    std::string cause_;
    std::string file_;
};

// The failure of a non-throwing form.
struct Problem {
    Fault fault = Fault::unreadable;
    std::string message;
};

// Which kinds of file a read accepts. Only a regular file, unless the caller
// reads something like standard input on purpose.
enum class Accept { regular_file, any_kind };

// An owned file descriptor, closed when the owner goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false when the close reports an error (a late write error).
    bool close();

private:
    int fd_ = -1;
};

// The file opened for reading, after the same checks as a whole-file read
// (kind; size within max_bytes), for readers that stream or read parts of a
// file. A file of another kind that the caller accepts is put back into
// blocking mode. `size` is the size a regular file had when it was opened.
struct InputFile {
    Descriptor descriptor;
    std::uint64_t size = 0;
};
InputFile open_input(const std::filesystem::path& path, std::uint64_t max_bytes,
                     Accept accept = Accept::regular_file);

// Reads from the descriptor until `out` is full or the file ends; returns
// how many bytes came. Throws files::Error naming `path` when a read fails.
std::size_t read_up_to(const Descriptor& file, std::span<std::uint8_t> out, const std::filesystem::path& path);

// True when `path` is a regular file (a link is not followed) that holds
// exactly `bytes`. The file is streamed through a small buffer and compared
// as it is read, so a large file costs no copy of its size; a file of
// another size is not read at all. Any failure is false.
bool file_holds(const std::filesystem::path& path, std::string_view bytes);
bool file_holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The whole file, at most max_bytes of it. Throw files::Error.
std::string read_text(const std::filesystem::path& path, std::uint64_t max_bytes,
                      Accept accept = Accept::regular_file);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                     Accept accept = Accept::regular_file);
// The same without throwing: nullopt, with `problem` filled when given (a
// file within the limit that still does not fit in memory is too_large).
std::optional<std::string> try_read_text(const std::filesystem::path& path, std::uint64_t max_bytes,
                                         Problem* problem = nullptr, Accept accept = Accept::regular_file);
std::optional<std::vector<std::uint8_t>> try_read_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                        Problem* problem = nullptr,
                                                        Accept accept = Accept::regular_file);

// JSON. Far deeper than any document the program reads or writes, and
// shallow enough that copying, comparing or destroying a value never runs
// out of stack.
inline constexpr std::size_t json_depth_limit = 512;

enum class JsonExtent {
    whole_text,   // the text is one JSON value (whitespace around it allowed)
    first_value,  // the JSON value at the start of the text; what follows it is ignored
};

// Parses `text`; `name` names its source in the error (a file name, "the
// request"). Throws files::Error (Fault::not_json) for invalid JSON and for
// a document nested deeper than json_depth_limit.
nlohmann::json parse_json(std::string_view text, std::string_view name,
                          JsonExtent extent = JsonExtent::whole_text);
// read_text and parse_json in one.
nlohmann::json read_json(const std::filesystem::path& path, std::uint64_t max_bytes,
                         JsonExtent extent = JsonExtent::whole_text);
std::optional<nlohmann::json> try_read_json(const std::filesystem::path& path, std::uint64_t max_bytes,
                                            Problem* problem = nullptr, JsonExtent extent = JsonExtent::whole_text);

// How write_durably replaces a file. The suffixes name the files beside the
// target; they are part of the program's stored state, so each writer keeps
// its own.
struct WriteOptions {
    // The new contents are written here first.
    std::string_view temp_suffix = ".tmp";
    // When set, the current file is kept under this name before it is
    // replaced, if it is a version its reader would take: a regular file of
    // the program's own (not a link), readable, of at most backup_max_bytes,
    // that backup_accepts takes. Anything else at the file's name (a named
    // pipe, a folder, a link, a file too large, unreadable or not accepted)
    // leaves the backup as it is, so a good backup is never traded for a
    // file the readers fall back from. The backup is replaced only by a
    // complete copy, made under its name plus temp_suffix and renamed in.
    // The write fails (and the file stays) when a version worth keeping
    // cannot be kept.
    std::string_view backup_suffix = {};
    // The reader's limit for the file: stated with backup_suffix.
    std::uint64_t backup_max_bytes = 0;
    // Whether the contents are a version the file's reader takes (for a
    // JSON file: they parse); unset, every file within the limit is.
    std::function<bool(std::string_view contents)> backup_accepts = {};
    // Read the written temporary back and compare it before it replaces the target.
    bool verify = false;
    // Called with the temporary's path once it is written and flushed,
    // before it is checked and published.
    std::function<void(const std::filesystem::path&)> on_written = {};
    mode_t permissions = 0666;
};

// Puts `bytes` in place at `path`: a temporary beside it (a stale one left by
// a crash is removed, never followed) is created with O_EXCL | O_NOFOLLOW,
// written, flushed to disk, renamed over `path`, and the folder entry is
// flushed (where the file system cannot flush a folder, the rename is left to
// it). The folder must exist. Every failure before the rename is
// files::Error (Fault::unwritable) naming the file and the cause; then the
// target is untouched and the temporary removed. The one failure after the
// rename is Fault::not_durable: the folder could not be flushed, and the
// target already holds the new contents.
void write_durably(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});
void write_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   const WriteOptions& options = {});
// The same, reporting failure as false (with `problem` filled when given);
// it never throws.
bool try_write_durably(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {},
                       Problem* problem = nullptr);

// Puts a temporary that the caller wrote (and may have used since, such as a
// library it loaded to check it) in place at `path`: the temporary, opened
// without following a link and refused unless it is a regular file, gets
// `permissions`, is flushed to disk and renamed over `path`, and the folder
// entry is flushed. The temporary must lie in the folder of `path`. Throws
// files::Error naming the file and the cause: Fault::unwritable when `path`
// is untouched (the temporary stays for the caller to remove), and, as for
// write_durably, Fault::not_durable when the folder could not be flushed
// after the temporary replaced `path`.
void publish_file(const std::filesystem::path& temporary, const std::filesystem::path& path, mode_t permissions);

// Creates `path` as a new, empty file open for writing, inside a folder that
// may already hold files of an earlier run: whatever stands at the name (a
// stale file, a planted link) is removed first (a link itself, never what it
// points at), then the file is created with O_EXCL | O_NOFOLLOW. Throws
// files::Error (Fault::unwritable), also when a folder stands at the name.
Descriptor create_file(const std::filesystem::path& path, mode_t permissions = 0666);
// Whether a new file is flushed to disk before it is closed.
enum class Flush { no, to_disk };

// A new file at `path` made as create_file makes it, holding `bytes`: every
// byte written, flushed to disk when asked, and closed with a late write
// error reported. Throws files::Error (Fault::unwritable) naming `path`;
// a file that was created but not completely written is removed again, so a
// full disk is not left fuller.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::no,
                    mode_t permissions = 0666);

// Opens the lock file at `path` for an advisory lock, creating it (empty)
// when missing. A lock file is never written; still, a link planted at its
// name is not followed (it could make the open create a file elsewhere) and
// anything but a regular file there is refused at once (Fault::wrong_kind,
// cause "is not a regular file"). The descriptor is not inherited by the
// programs the process starts. Throws files::Error naming the file.
Descriptor open_lock_file(const std::filesystem::path& path);
// Takes an exclusive lock (flock) on the open lock file without waiting:
// false when another open of the file holds it, in this process or another.
// The lock lasts until the descriptor is closed; the kernel drops it when the
// process ends, however it ends, so a crash never leaves a stale lock.
// Throws files::Error naming `path` when the system refuses the lock.
bool try_lock_exclusive(const Descriptor& file, const std::filesystem::path& path);

// Writes every byte, retrying short writes; throws files::Error naming `path`.
void write_all(const Descriptor& file, std::string_view bytes, const std::filesystem::path& path);

// The path with `suffix` appended to its last element (x.json -> x.json.bak).
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace vorn::files
