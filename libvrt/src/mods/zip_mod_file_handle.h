// The files of a mod that is a zip archive, read through libzip from a file
// or from a block of memory that the caller keeps alive and unchanged-sized.
// Entry names are matched exactly as stored (case-sensitive, no "./").
//
// A file archive holds no descriptor between reads: what names it holds is
// read once when it opens (kept as one 64-bit digest a name, whatever the
// names' length), and each read opens the file again, so any number of mods
// can be open at once. An archive of more than max_indexed_entries entries
// keeps no index, with a message: each of its reads looks in the archive. Every open goes through the shared reader: what
// stands at the path by then (a named pipe, a device) is refused, not
// waited on. A memory archive is read from the caller's bytes on every read.
// Entries that declare more than max_mod_entry_size bytes (or the reader's
// own limit), and entries that cannot be read in full (short data, CRC
// mismatch), are absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "libvrt/src/mods/mod_file_handle.h"
#include "libvrt/src/mods/mod_status.h"

struct zip;

namespace vrt::mods {

inline constexpr uint64_t max_mod_entry_size = uint64_t{256} << 20;
// Far above the entries of any real mod; the index of this many takes 512 KiB.
inline constexpr size_t max_indexed_entries = size_t{1} << 16;

class ZipModFileHandle final : public ModFileHandle {
public:
    // status: 0, 3 (the file does not open, or is not a regular file) or 4
    // (not a zip archive). With 3, `refusal` (when given) receives the
    // reader's account of it.
    ZipModFileHandle(std::filesystem::path path, ModOpenStatus& status, std::string* refusal = nullptr,
                     size_t index_limit = max_indexed_entries);
    // status: 0 or 4 (fewer than 22 bytes, or not a zip archive).
    ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenStatus& status);
    ~ZipModFileHandle() override = default;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    using ModFileHandle::load_file;
    std::vector<char> load_file(const std::string& name, bool& exists, uint64_t max_size,
                                std::string* refusal) override;
    bool contains_file(const std::string& name) override;

    // The bytes the entry-name index holds.
    size_t index_bytes() const { return name_digests_.capacity() * sizeof(uint64_t); }

private:
    // Opens the archive from its file or memory; null when it no longer
    // opens. error gets the libzip error code, `refusal` (when given) why.
    zip* open_archive(int& error, std::string* refusal) const;
    // The archive file as a stream, once the shared reader has found it a
    // regular file; null (with `refusal` filled) otherwise.
    std::FILE* open_checked(std::string* refusal) const;
    void index_names(zip* archive, size_t index_limit);
    // Whether the archive may hold the name: false only when the index says
    // it does not.
    bool may_hold(const std::string& name) const;
    static std::vector<char> read_entry(zip* archive, const std::string& name, bool& exists, uint64_t max_size,
                                        std::string* refusal);

    std::filesystem::path path_;  // empty for a memory archive
    std::span<const uint8_t> memory_;
    bool indexed_ = false;                // a file archive with an index of its names
    std::vector<uint64_t> name_digests_;  // sorted
};

}  // namespace vrt::mods
