#include "libvrt/src/mods/zip_mod_file_handle.h"

#include <xxhash.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "files/files.h"
#include "files/messages.h"

namespace vrt::mods {

namespace {

// The end-of-central-directory record alone takes this many bytes.
constexpr size_t smallest_zip = 22;
constexpr size_t read_chunk = 64 * 1024;

// Closes a read-only archive (nothing to write back).
void close_archive(zip* archive) {
    if (archive != nullptr) {
        zip_discard(archive);
    }
}

zip* open_source(zip_source_t* source, int& error) {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    error = zip_error_code_zip(&zip_error);
    zip_error_fini(&zip_error);
    if (archive == nullptr) {
        zip_source_free(source);
    }
    return archive;
}

}  // namespace

ZipModFileHandle::ZipModFileHandle(std::filesystem::path path, ModOpenStatus& status, std::string* refusal,
                                   size_t index_limit)
    : path_(std::move(path)) {
    int error = 0;
    std::string why;
    zip* archive = open_archive(error, &why);
    if (archive == nullptr) {
        const bool unreadable = error == ZIP_ER_OPEN || error == ZIP_ER_READ;
        status = unreadable ? open_status::file_error : open_status::invalid_zip;
        if (unreadable && refusal) {
            *refusal = why;
        }
        return;
    }
    index_names(archive, index_limit);
    // The descriptor goes with the archive: a mod whose reads all miss (or
    // that is never read again) holds none.
    close_archive(archive);
    status = open_status::good;
}

ZipModFileHandle::ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenStatus& status) : memory_(bytes) {
    if (bytes.size() < smallest_zip) {
        status = open_status::invalid_zip;
        return;
    }
    int error = 0;
    zip* archive = open_archive(error, nullptr);
    status = archive != nullptr ? open_status::good : open_status::invalid_zip;
    close_archive(archive);
}

zip* ZipModFileHandle::open_archive(int& error, std::string* refusal) const {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip_source_t* source = nullptr;
    if (path_.empty()) {
        source = zip_source_buffer_create(memory_.data(), memory_.size(), 0, &zip_error);
    } else {
        FILE* file = open_checked(refusal);
        if (file == nullptr) {
            zip_error_fini(&zip_error);
            error = ZIP_ER_OPEN;
            return nullptr;
        }
        source = zip_source_filep_create(file, 0, -1, &zip_error);
        if (source == nullptr) {
            std::fclose(file);
        }
    }
    error = zip_error_code_zip(&zip_error);
    zip_error_fini(&zip_error);
    if (source == nullptr) {
        return nullptr;
    }
    zip* archive = open_source(source, error);
    if (archive == nullptr && refusal) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        *refusal = path_.string() + ": " + zip_error_strerror(&reason);
        zip_error_fini(&reason);
    }
    return archive;
}

FILE* ZipModFileHandle::open_checked(std::string* refusal) const {
    // Through the shared reader, which looks at what it opened before
    // anything reads it: a named pipe, a device or a folder put in the
    // archive's place after the scan is refused at once instead of waited
    // on. libzip then reads that very descriptor, so nothing can be swapped
    // in between the check and the reads.
    vorn::files::InputFile input;
    try {
        input = vorn::files::open_input(path_, std::numeric_limits<uint64_t>::max());
    } catch (const vorn::files::Error& failure) {
        if (refusal) {
            *refusal = failure.what();
        }
        return nullptr;
    }
    FILE* file = ::fdopen(input.descriptor.get(), "rb");
    if (file == nullptr) {
        if (refusal) {
            *refusal = "cannot read " + path_.string() + ": " + std::strerror(errno);
        }
        return nullptr;
    }
    input.descriptor.release();  // the stream owns it now
    return file;
}

void ZipModFileHandle::index_names(zip* archive, size_t index_limit) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return;
    if (static_cast<uint64_t>(count) > index_limit) {
        std::printf("Mod archive %s: %lld entries, more than %zu: their names are not kept, each read looks in "
                    "the archive\n",
                    path_.c_str(), static_cast<long long>(count), index_limit);
        std::fflush(stdout);
        return;
    }
    name_digests_.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
            name_digests_.push_back(XXH3_64bits(name, std::strlen(name)));
        }
    }
    std::sort(name_digests_.begin(), name_digests_.end());
    name_digests_.shrink_to_fit();
    indexed_ = true;
}

bool ZipModFileHandle::may_hold(const std::string& name) const {
    // Two names share a digest with a chance of one in 2^64 per pair.
    return !indexed_ ||
           std::binary_search(name_digests_.begin(), name_digests_.end(), XXH3_64bits(name.data(), name.size()));
}

bool ZipModFileHandle::contains_file(const std::string& name) {
    if (indexed_) {
        return may_hold(name);
    }
    int error = 0;
    zip* archive = open_archive(error, nullptr);
    const bool found = archive != nullptr && zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW) >= 0;
    close_archive(archive);
    return found;
}

std::vector<char> ZipModFileHandle::load_file(const std::string& name, bool& exists, uint64_t max_size,
                                              std::string* refusal) {
    exists = false;
    if (!may_hold(name)) {
        return {};
    }
    int error = 0;
    zip* archive = open_archive(error, refusal);
    if (archive == nullptr) {
        return {};
    }
    if (indexed_ && zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW) < 0) {
        // It was there when the archive was first opened.
        if (refusal) {
            *refusal = path_.string() + " no longer holds " + name;
        }
        close_archive(archive);
        return {};
    }
    std::vector<char> bytes = read_entry(archive, name, exists, std::min(max_size, max_mod_entry_size), refusal);
    close_archive(archive);
    return bytes;
}

std::vector<char> ZipModFileHandle::read_entry(zip* archive, const std::string& name, bool& exists,
                                                uint64_t max_size, std::string* refusal) {
    exists = false;
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
        return {};
    }
    if (stat.size > max_size) {
        if (refusal) {
            *refusal = name + " is larger than " + vorn::files::size_in_words(max_size);
        }
        return {};
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return {};
    }
    // The buffer grows with what is actually read, never to the declared
    // size up front.
    std::vector<char> bytes;
    bool failed = false;
    while (bytes.size() < stat.size) {
        const size_t wanted = static_cast<size_t>(std::min<zip_uint64_t>(read_chunk, stat.size - bytes.size()));
        const size_t start = bytes.size();
        bytes.resize(start + wanted);
        const zip_int64_t got = zip_fread(file, bytes.data() + start, wanted);
        if (got <= 0) {
            failed = true;
            break;
        }
        bytes.resize(start + static_cast<size_t>(got));
    }
    // A last read past the end lets libzip compare the CRC.
    char probe = 0;
    if (!failed && zip_fread(file, &probe, 1) != 0) {
        failed = true;
    }
    zip_fclose(file);
    if (failed) {
        return {};
    }
    exists = true;
    return bytes;
}

}  // namespace vrt::mods
