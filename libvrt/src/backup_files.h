// Crash-safe replacement of files the runtime and the mod system rewrite.
// For a file F the new contents are written to F + ".temp"; publishing keeps
// the previous version as F + ".bak" and puts the new one in place with an
// atomic rename, so F is at every moment either the old or the new complete
// file. Readers fall back to F + ".bak" when F cannot be opened. No state is
// kept; two threads must not finalize the same path at once.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <string_view>

namespace vrt {

// The path with a UTF-8 suffix appended to its last element (x.bin -> x.bin.temp).
std::filesystem::path append_path_suffix(const std::filesystem::path& path, std::string_view suffix);

// A truncating output stream on path + ".temp" (mode plus out).
std::ofstream open_temp_output(const std::filesystem::path& path, std::ios_base::openmode mode);
// An input stream on path + ".bak" (mode plus in).
std::ifstream open_backup_input(const std::filesystem::path& path, std::ios_base::openmode mode);
// An input stream on path, or on path + ".bak" when path cannot be opened.
// The caller tests the stream.
std::ifstream open_input_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode);

// Publishes path + ".temp" (written and closed by the caller) as path:
// flushes it to disk, keeps the current file as ".bak", renames the new file
// over path and flushes the folder. False when any step fails; path then
// still holds a complete version.
bool finalize_temp_output(const std::filesystem::path& path);

}  // namespace vrt
