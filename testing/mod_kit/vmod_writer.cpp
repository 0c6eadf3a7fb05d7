/*
 * Builds mod fixtures in memory and writes them out as archives or folders. zip_bytes lets libzip
 * make a regular archive, while raw_zip_bytes lays out each header by hand so that its fields can
 * contradict the data. Files reach the disk through write_text, which creates missing parent
 * folders. The JSON helpers supply manifests for the same fixtures.
 */
#include "testing/mod_kit/vmod_writer.h"

#include <zip.h>

#include <fstream>
#include <stdexcept>

#include "libvrt/src/mods/bps_patch.h"
#include "testing/mod_kit/scratch_folder.h"

namespace vorn::testing::mod_kit {

namespace {

// Zip fields are little-endian: 0x1234 becomes 34 12. Bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("zip fixture: ") + what);
    }
}

}  // namespace

std::vector<uint8_t> zip_bytes(const std::vector<ModFile>& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    check(buffer != nullptr, "buffer");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    check(archive != nullptr, "open");
    // zip_close gives up the archive's reference to the source. This extra one keeps the buffer
    // alive so the finished archive can be read back, and zip_source_free releases it at the end.
    zip_source_keep(buffer);
    for (const ModFile& file : files) {
        // The last argument 0 leaves the data with the caller. libzip may read it as late as
        // zip_close, so files must stay unchanged until then.
        zip_source_t* data = zip_source_buffer(archive, file.data.data(), file.data.size(), 0);
        check(data != nullptr && zip_file_add(archive, file.name.c_str(), data, ZIP_FL_ENC_UTF_8) >= 0, "add");
    }
    // The archive is written into the buffer here, not while files are added.
    check(zip_close(archive) == 0, "close");
    check(zip_source_open(buffer) == 0, "reopen");
    // The position at the end is the archive's size; the second seek goes back to the start for
    // the read.
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    check(zip_source_read(buffer, bytes.data(), bytes.size()) == size, "read");
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

void write_zip(const std::filesystem::path& path, const std::vector<ModFile>& files) {
    const std::vector<uint8_t> bytes = zip_bytes(files);
    write_text(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> raw_zip_bytes(const std::vector<RawZipEntry>& entries) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    for (const RawZipEntry& entry : entries) {
        // Taken before the local header is written, since the directory must point at its first
        // byte. After a first entry with a 1-byte name and 3 bytes of data, the next offset is 30
        // + 1 + 3 = 34.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const auto* data = reinterpret_cast<const uint8_t*>(entry.data.data());
        const uint32_t crc = entry.crc.value_or(vrt::mods::bps_crc32({data, entry.data.size()}));
        // Goes into both the compressed and the uncompressed size field, while the entry's real
        // data is copied in full whatever is declared.
        const uint32_t size = entry.declared_size.value_or(static_cast<uint32_t>(entry.data.size()));
        const auto name_length = static_cast<uint32_t>(entry.name.size());
        // Local header: signature, version, flags, method 0 (stored), time,
        // date, CRC, compressed and uncompressed size, name and extra length.
        put32(out, 0x04034B50);
        for (const uint32_t field : {20u, 0u, 0u, 0u, 0u}) {
            put16(out, field);
        }
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, name_length);
        put16(out, 0);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), data, data + entry.data.size());
        // Central directory record.
        put32(directory, 0x02014B50);
        for (const uint32_t field : {20u, 20u, 0u, 0u, 0u, 0u}) {
            put16(directory, field);
        }
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, name_length);
        // Extra length, comment length, disk number and internal attributes; the external
        // attributes and the local header's offset follow.
        for (const uint32_t field : {0u, 0u, 0u, 0u}) {
            put16(directory, field);
        }
        put32(directory, 0);
        put32(directory, offset);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    const auto directory_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // End of central directory: two disk numbers, the entry count for this disk and in total, the
    // directory's size and offset, and an empty comment.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

void write_mod_folder(const std::filesystem::path& folder, const std::vector<ModFile>& files) {
    std::filesystem::create_directories(folder);
    for (const ModFile& file : files) {
        write_text(folder / file.name, file.data);
    }
}

std::string mod_json(const std::string& id, const std::string& game_id, const nlohmann::json& extra) {
    nlohmann::json manifest = {
        {"game_id", game_id},        {"id", id}, {"display_name", "Mod " + id}, {"version", "1.0.0"},
        {"authors", {"A. Uthor"}}, {"minimum_vrt_version", "0.0.0"},
    };
    // Works on top-level members only: a nested object in extra replaces the default one whole and
    // is not merged with it.
    for (const auto& [key, value] : extra.items()) {
        manifest[key] = value;
    }
    return manifest.dump(2);
}

nlohmann::json typical_manifest_extras() {
    // The JSON library turns a braced list of pairs that begin with a string into an object and
    // other lists into arrays, so the depth of the braces decides the shape here.
    return {{"config_schema",
             {{"options",
               {{{"id", "level"}, {"name", "Level"}, {"type", "Number"}, {"max", 10}},
                {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"A", "B"}}}}}}},
            {"description", "A mod made for the benchmark, with a settings schema."}};
}

}  // namespace vorn::testing::mod_kit
