/*
 * Writes a shell script under each requested program name and makes their folder the process's
 * PATH, so a lookup by name finds the script. Object and script talk through small files in the
 * scratch folder: output, exit and delay go in; args, program and finished come back. The
 * environment is shared by the whole process, so fakes whose lifetimes overlap must be destroyed
 * in reverse order to restore PATH correctly.
 */
#include "testing/fake_dialog/fake_dialog.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vorn::testing {

namespace fs = std::filesystem;

namespace {

// Commands by absolute path: PATH holds only the fake's folder.
constexpr const char* script_body = R"sh(#!/bin/sh
here=$(/usr/bin/dirname "$0")
dir="$here/.."
/bin/rm -f "$dir/args" "$dir/finished"
for a in "$@"; do printf '%s\0' "$a" >> "$dir/args"; done
/usr/bin/basename "$0" > "$dir/program"
if [ -f "$dir/delay" ]; then /bin/sleep "$(/bin/cat "$dir/delay")"; fi
if [ -f "$dir/output" ]; then /bin/cat "$dir/output"; fi
echo "Gtk-WARNING: no theme" >&2
code=0
if [ -f "$dir/exit" ]; then code=$(/bin/cat "$dir/exit"); fi
: > "$dir/finished"
exit "$code"
)sh";

// A missing file reads as an empty string, which is what the getters rely on before the first run.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

FakeDialog::FakeDialog(const std::vector<std::string>& programs) {
    std::string pattern = (fs::temp_directory_path() / "vorn-fake-dialog-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    folder_ = ::mkdtemp(pattern.data());
    fs::create_directories(folder_ / "bin");
    for (const std::string& program : programs) {
        const fs::path script = folder_ / "bin" / program;
        write_file(script, script_body);
        fs::permissions(script, fs::perms::owner_all);
    }
    // The value is copied before setenv, which may invalidate the pointer. The flag tells an unset
    // PATH from an empty one.
    if (const char* path = std::getenv("PATH")) {
        saved_path_ = path;
        had_path_ = true;
    }
    ::setenv("PATH", (folder_ / "bin").c_str(), 1);
}

FakeDialog::~FakeDialog() {
    if (had_path_) {
        ::setenv("PATH", saved_path_.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// The answer stays in force for later runs until replaced. Without one the script prints nothing
// on standard output and exits with 0.
void FakeDialog::answer(const std::string& output, int exit_code) {
    write_file(folder_ / "output", output);
    write_file(folder_ / "exit", std::to_string(exit_code));
}

void FakeDialog::delay(double seconds) { write_file(folder_ / "delay", std::to_string(seconds)); }

// Each argument ends with a NUL, so empty arguments and newlines survive: "a", "" and "b" come
// back as three entries. Bytes after the last NUL are dropped.
std::vector<std::string> FakeDialog::arguments() const {
    const std::string bytes = read_file(folder_ / "args");
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The script deletes this file as it starts and creates it again after printing its answer.
bool FakeDialog::finished() const { return fs::exists(folder_ / "finished"); }

std::string FakeDialog::last_program() const {
    std::string name = read_file(folder_ / "program");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace vorn::testing
