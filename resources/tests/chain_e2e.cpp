// The chain from the demo ROM to an installed game module: the built
// vorn_setup program, run without --resources or --recompiler, finds the
// setup resources and Vrc beside itself and builds the module from the ROM in
// every byte order, with gcc and with clang; a second run finds it current;
// a ROM with one byte changed is refused before anything is built; a link or
// a named pipe left at the install temporary changes nothing outside.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/build_paths.h"
#include "testing/hostile_files/hostile_files.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder below the temporary folder, removed with its contents.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vorn-chain-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

enum class ByteOrder { native, byte_swapped, word_swapped };

// The ROM as a dumper may have written it: .z64 (native), .v64 (the bytes of
// each 16-bit half swapped) or .n64 (each 32-bit word reversed).
std::string in_byte_order(std::string rom, ByteOrder order) {
    for (std::size_t i = 0; i + 4 <= rom.size(); i += 4) {
        char* word = rom.data() + i;
        if (order == ByteOrder::byte_swapped) {
            std::swap(word[0], word[1]);
            std::swap(word[2], word[3]);
        } else if (order == ByteOrder::word_swapped) {
            std::swap(word[0], word[3]);
            std::swap(word[1], word[2]);
        }
    }
    return rom;
}

void PrintTo(ByteOrder order, std::ostream* out) {
    static const char* const names[] = {"native", "byte-swapped", "word-swapped"};
    *out << names[static_cast<int>(order)];
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct ProgramRun {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the built vorn_setup with a clean CC and VORN_RECOMPILER, so that
// only the command line and the program's own folder decide.
ProgramRun run_vorn_setup(const ScratchFolder& scratch, const std::vector<std::string>& args) {
    std::string command = "env -u CC -u VORN_RECOMPILER " + shell_quote(vorn::build_paths::setup_program());
    for (const std::string& arg : args) {
        command += " " + shell_quote(arg);
    }
    const fs::path out = scratch / "stdout", err = scratch / "stderr";
    command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_bytes(out), read_bytes(err)};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class DemoChain : public ::testing::TestWithParam<std::tuple<ByteOrder, const char*>> {};

TEST_P(DemoChain, BuildsTheModuleInFiveStepsThenFindsItCurrent) {
    const auto [order, compiler] = GetParam();
    ScratchFolder scratch;
    const fs::path rom = scratch / "demo.rom";
    write_bytes(rom, in_byte_order(read_bytes(vorn::build_paths::demo_rom()), order));
    const fs::path data = scratch / "data";
    const std::vector<std::string> args = {"--rom", rom.string(), "--data", data.string(),
                                           "--compiler", compiler, "--jobs", "2"};
    const fs::path module = data / "game" / "vorn-game.so";

    const ProgramRun first = run_vorn_setup(scratch, args);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    // The five steps in order, the compiler chosen after step 2, the result last.
    std::vector<std::string> steps;
    std::string compiler_line;
    const std::vector<std::string> lines = lines_of(first.out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (starts_with(lines[i], "[")) {
            steps.push_back(lines[i]);
            if (starts_with(lines[i], "[2/5]") && i + 1 < lines.size()) {
                compiler_line = lines[i + 1];
            }
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"[1/5] Checking the ROM", "[2/5] Looking for a C compiler",
                                               "[3/5] Generating the game code", "[4/5] Compiling the game module",
                                               "[5/5] Installing the game module"}))
        << first.out;
    EXPECT_TRUE(starts_with(compiler_line, "      " + std::string(compiler) + ": ")) << first.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Built: " + module.string());

    // A real module: it loads with every symbol resolved, exports its entry
    // and carries the supported ROM's SHA-1.
    const std::string module_bytes = read_bytes(module);
    EXPECT_NE(module_bytes.find(VORN_SUPPORTED_ROM_SHA1), std::string::npos);
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "vorn_module_init"), nullptr);
    dlclose(library);

    const ProgramRun second = run_vorn_setup(scratch, args);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, "[1/5] Checking the ROM\n      The game module is already built for this ROM\nReady: " +
                              module.string() + "\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_bytes(module), module_bytes);
}

std::string chain_case_name(const ::testing::TestParamInfo<DemoChain::ParamType>& info) {
    static const char* const order_names[] = {"z64", "v64", "n64"};
    return std::string(order_names[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(ByteOrdersAndCompilers, DemoChain,
                         ::testing::Combine(::testing::Values(ByteOrder::native, ByteOrder::byte_swapped,
                                                              ByteOrder::word_swapped),
                                            ::testing::Values("gcc", "clang")),
                         chain_case_name);

TEST(DemoChainRefusal, ARomWithOneByteChangedIsRefusedAtStepOne) {
    const std::string rom = read_bytes(vorn::build_paths::demo_rom());
    ASSERT_EQ(rom.size(), 0x2000000u);
    const struct {
        const char* label;
        std::size_t offset;
        ByteOrder order;
    } cases[] = {
        {"the header's name", 0x20, ByteOrder::native},
        {"the main code", 0x1000, ByteOrder::byte_swapped},
        {"the last padding byte", rom.size() - 1, ByteOrder::word_swapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        std::string changed = rom;
        changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x01);
        const fs::path path = scratch / "changed.rom";
        write_bytes(path, in_byte_order(changed, c.order));
        const fs::path data = scratch / "data";
        const ProgramRun run = run_vorn_setup(scratch, {"--rom", path.string(), "--data", data.string()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "[1/5] Checking the ROM\n");
        EXPECT_EQ(run.err,
                  "vorn_setup: ROM SHA-1 does not match the researched NTSC-U revision. This game needs the NTSC-U "
                  "(USA) dump of Dunehaven 64.\n");
        EXPECT_FALSE(fs::exists(data / "game"));
    }
}

// Runs vorn_setup like run_vorn_setup and frees it should it wait on the
// named pipe at `pipe` once it has reported the install step: installing
// copies one file, so a minute without an end there means the program waits
// for a reader that never comes. `freed` tells whether it had to be freed.
ProgramRun run_vorn_setup_freeing(const ScratchFolder& scratch, const std::vector<std::string>& args,
                                  const fs::path& pipe, bool& freed) {
    std::atomic<bool> ended = false;
    std::atomic<bool> had_to_free = false;
    std::thread guard([&] {
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
        while (!ended && read_bytes(scratch / "stdout").find("[5/5]") == std::string::npos) pause();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ended && std::chrono::steady_clock::now() < deadline) pause();
        if (ended) return;
        had_to_free = true;
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char drained[65536];
        while (!ended) {
            while (reader >= 0 && ::read(reader, drained, sizeof drained) > 0) {
            }
            pause();
        }
        if (reader >= 0) ::close(reader);
    });
    const ProgramRun run = run_vorn_setup(scratch, args);
    ended = true;
    guard.join();
    freed = had_to_free;
    return run;
}

// What another program or user may leave at the install temporary
// game/.vorn-game.new.so: a link to a file outside, or a named pipe without a
// reader. The build replaces it and installs a real module; the file outside
// keeps its content and mode, and nothing else appears beside it.
TEST(DemoChainInstall, ALinkOrANamedPipeAtTheInstallTemporaryChangesNothingOutside) {
    namespace hostile = vorn::testing::hostile_files;
    const auto install_past = [](hostile::Hostile kind) {
        ScratchFolder scratch;
        hostile::HostileFolder folder;
        const fs::path rom = scratch / "demo.z64";
        write_bytes(rom, read_bytes(vorn::build_paths::demo_rom()));
        const fs::path data = folder.path() / "data";
        const fs::path temporary = data / "game" / ".vorn-game.new.so";
        folder.plant(kind, temporary);

        bool freed = false;
        const ProgramRun run = run_vorn_setup_freeing(
            scratch, {"--rom", rom.string(), "--data", data.string(), "--compiler", "gcc", "--jobs", "2"}, temporary,
            freed);
        EXPECT_FALSE(freed) << "vorn_setup waited on the named pipe";
        const fs::path module = data / "game" / "vorn-game.so";
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        EXPECT_TRUE(!lines.empty() && lines.back() == "Built: " + module.string()) << run.out;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_TRUE(folder.outside_unchanged());
        ASSERT_EQ(fs::symlink_status(module).type(), fs::file_type::regular);
        void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_NE(dlsym(library, "vorn_module_init"), nullptr);
        dlclose(library);
    };
    {
        SCOPED_TRACE("a link to a file outside");
        install_past(hostile::Hostile::link_outside);
    }
    {
        SCOPED_TRACE("a named pipe");
        install_past(hostile::Hostile::named_pipe);
    }
}

}  // namespace
