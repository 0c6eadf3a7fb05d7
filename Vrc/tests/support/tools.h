// Running the MIPS cross tools from tests: temporary folders, commands with
// captured output, and reading the words of an assembled object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vrc_test {

// A fresh folder below the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exit_code;
    std::string output;  // standard output and standard error
};

CommandResult run(const std::string& command);
bool have_tool(const std::string& name);

std::vector<uint8_t> read_binary(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// The big-endian words of a raw binary, as the recompiler stores them.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes);
inline uint32_t host_word(uint32_t stored) { return __builtin_bswap32(stored); }

}  // namespace vrc_test
