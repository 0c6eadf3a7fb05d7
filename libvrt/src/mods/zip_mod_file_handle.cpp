#include "libvrt/src/mods/zip_mod_file_handle.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <utility>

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

ZipModFileHandle::ZipModFileHandle(std::filesystem::path path, ModOpenStatus& status) : path_(std::move(path)) {
    int error = 0;
    zip* archive = open_archive(error);
    if (archive == nullptr) {
        status = error == ZIP_ER_OPEN || error == ZIP_ER_READ ? open_status::file_error : open_status::invalid_zip;
        return;
    }
    index_names(archive);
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
    zip* archive = open_archive(error);
    status = archive != nullptr ? open_status::good : open_status::invalid_zip;
    close_archive(archive);
}

zip* ZipModFileHandle::open_archive(int& error) const {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip_source_t* source = nullptr;
    if (path_.empty()) {
        source = zip_source_buffer_create(memory_.data(), memory_.size(), 0, &zip_error);
    } else {
        FILE* file = std::fopen(path_.c_str(), "rb");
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
    return source != nullptr ? open_source(source, error) : nullptr;
}

void ZipModFileHandle::index_names(zip* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
            names_.insert(name);
        }
    }
}

bool ZipModFileHandle::contains_file(const std::string& name) {
    if (!path_.empty()) {
        return names_.contains(name);
    }
    int error = 0;
    zip* archive = open_archive(error);
    const bool found = archive != nullptr && zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW) >= 0;
    close_archive(archive);
    return found;
}

std::vector<char> ZipModFileHandle::load_file(const std::string& name, bool& exists, uint64_t max_size) {
    exists = false;
    if (!path_.empty() && !names_.contains(name)) {
        return {};
    }
    int error = 0;
    zip* archive = open_archive(error);
    if (archive == nullptr) {
        return {};
    }
    std::vector<char> bytes = read_entry(archive, name, exists, std::min(max_size, max_mod_entry_size));
    close_archive(archive);
    return bytes;
}

std::vector<char> ZipModFileHandle::read_entry(zip* archive, const std::string& name, bool& exists,
                                                uint64_t max_size) {
    exists = false;
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > max_size) {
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
