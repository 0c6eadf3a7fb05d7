#include "libvrt/src/save_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "blockingconcurrentqueue.h"  // brings lightweightsemaphore.h with its prerequisites
#include "guestcore/guest_memory.h"
#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/threads.h"
#include "libvrt/src/backup_files.h"
#include "libvrt/src/game_registry.h"

namespace vrt {

namespace fs = std::filesystem;

namespace {

constexpr int64_t collect_timeout_us = 10000;
constexpr int max_folded_writes = 129;
// The largest save file kept as the backup: far beyond the largest save
// (128 KiB); a larger file in its place is not one the runtime wrote.
constexpr std::uint64_t save_file_backup_limit = std::uint64_t{1} << 20;
constexpr const char* write_failed_message =
    "Failed to write to the save file. Check your file permissions and whether the save folder has been moved to "
    "Dropbox or similar, as this can cause issues.";

struct SaveContext {
    std::mutex save_mutex;
    std::vector<uint8_t> save_buffer;
    fs::path path;
    moodycamel::LightweightSemaphore write_semaphore{0, 10000};
    moodycamel::LightweightSemaphore swap_pending{0, 10000};
    moodycamel::LightweightSemaphore swap_ready{0, 10000};
    // Signalled with every change, every swap request and at the exit: the
    // writer sleeps on it instead of looking for work periodically.
    moodycamel::LightweightSemaphore wake{0, 0};
    std::thread writer;
    std::atomic<uint64_t> file_writes{0};
};

SaveContext save_context;

// A save name becomes a path element; it must not climb out of "saves".
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void require_plain_names(const std::string& subfolder, const std::string& name) {
    if ((!subfolder.empty() && !is_plain_name(subfolder)) || !is_plain_name(name)) {
        throw std::invalid_argument("invalid save file name: \"" + subfolder + "\" / \"" + name + "\"");
    }
}

void check_range(uint64_t offset, uint64_t count) {
    if (offset + count > save_context.save_buffer.size()) {
        VORN_FATAL("offset + count <= save_context.save_buffer.size()");
    }
}

}  // namespace

uint32_t save_size_for_type(uint32_t save_type) {
    switch (save_type) {
        case 1:
            return 512;
        case 2:
            return 2048;
        case 3:
            return 32768;
        case 4:
        case 5:
            return 131072;
        default:
            return 0;
    }
}

fs::path get_save_file_path() { return save_context.path; }

void set_save_file_path(const std::string& subfolder, const std::string& name) {
    require_plain_names(subfolder, name);
    fs::path path = get_storage_folder() / "saves";
    if (!subfolder.empty()) {
        path /= fs::u8path(subfolder);
    }
    path /= fs::u8path(name + ".bin");
    save_context.path = std::move(path);
}

void init_save(uint8_t*) {
    set_save_file_path("", current_game_id());
    save_context.save_buffer.resize(save_size_for_type(static_cast<uint32_t>(get_save_type())));
    read_save_file();
    save_context.writer = std::thread(save_writer_thread);
}

void wake_save_writer() { save_context.wake.signal(); }

namespace {
const bool exit_waker_registered = vrt::register_exit_waker(&wake_save_writer);
}  // namespace

void join_save_thread() {
    wake_save_writer();
    if (save_context.writer.joinable()) {
        save_context.writer.join();
    }
}

void read_save_file() {
    const fs::path& path = save_context.path;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::vector<uint8_t>& buffer = save_context.save_buffer;
    size_t loaded = 0;
    // The save, else its backup: the first that opens as a regular file (a
    // named pipe or a folder in its place is not waited on). Only the
    // buffer's size is read of a longer file.
    const auto open_save = [](const fs::path& file) -> std::optional<vorn::files::InputFile> {
        try {
            return vorn::files::open_input(file, std::numeric_limits<std::uint64_t>::max());
        } catch (const vorn::files::Error&) {
            return std::nullopt;
        }
    };
    if (const std::optional<vorn::files::InputFile> file = read_with_backup(path, open_save)) {
        try {
            loaded = vorn::files::read_up_to(file->descriptor, buffer, path);
        } catch (const vorn::files::Error&) {
            loaded = 0;
        }
    }
    // Nothing of a previous save may stay behind a shorter or missing file.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(loaded), buffer.end(), 0);
}

void write_save_file() {
    const fs::path& path = save_context.path;
    std::string bytes;
    {
        std::lock_guard lock(save_context.save_mutex);
        const auto& buffer = save_context.save_buffer;
        bytes.assign(buffer.begin(), buffer.end());
    }
    if (write_with_backup(path, bytes, save_file_backup_limit)) {
        save_context.file_writes.fetch_add(1);
        return;
    }
    // The buffer keeps the data and the next change retries: the game goes on.
    guestos::report_runtime_notice(write_failed_message);
}

void save_writer_thread() {
    // A full cycle may leave changes behind whose wake-ups it consumed.
    bool more_pending = false;
    while (!runtime_exited.load()) {
        if (!more_pending) {
            save_context.wake.wait();
            // One wake-up serves every signal given so far.
            while (save_context.wake.tryWait()) {
            }
        }
        int collected = 0;
        while (collected < max_folded_writes && save_context.write_semaphore.wait(collect_timeout_us)) {
            ++collected;
        }
        more_pending = collected == max_folded_writes;
        if (collected > 0) {
            write_save_file();
        }
        if (save_context.swap_pending.tryWait()) {
            save_context.swap_ready.signal();
        }
    }
    // Changes the game made after the last cycle stopped collecting were
    // acknowledged to it: they reach the file before the thread ends.
    bool pending = false;
    while (save_context.write_semaphore.tryWait()) {
        pending = true;
    }
    if (pending) {
        write_save_file();
    }
}

void change_save_file(const std::string& subfolder, const std::string& name) {
    require_plain_names(subfolder, name);
    save_context.swap_pending.signal();
    wake_save_writer();
    // The writer answers at the end of its cycle; once the runtime has exited
    // it answers no more, and the guest thread unwinds instead of hanging.
    while (!save_context.swap_ready.wait(collect_timeout_us)) {
        if (runtime_exited.load()) {
            throw guestos::thread_terminated();
        }
    }
    set_save_file_path(subfolder, name);
    read_save_file();
}

void save_write(uint8_t* rdram, int32_t ram_address, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(save_context.save_mutex);
        check_range(offset, count);
        read_guest_bytes(rdram, static_cast<uint32_t>(ram_address), save_context.save_buffer.data() + offset, count);
    }
    save_context.write_semaphore.signal();
    wake_save_writer();
}

void save_write_bytes(const void* source, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(save_context.save_mutex);
        check_range(offset, count);
        std::memcpy(save_context.save_buffer.data() + offset, source, count);
    }
    save_context.write_semaphore.signal();
    wake_save_writer();
}

void save_read(uint8_t* rdram, int32_t ram_address, uint32_t offset, uint32_t count) {
    std::lock_guard lock(save_context.save_mutex);
    check_range(offset, count);
    write_guest_bytes(rdram, static_cast<uint32_t>(ram_address), save_context.save_buffer.data() + offset, count);
}

void save_clear(uint32_t start, uint32_t size, uint8_t value) {
    {
        std::lock_guard lock(save_context.save_mutex);
        if (uint64_t{start} + size > save_context.save_buffer.size()) {
            VORN_FATAL("start + size <= save_context.save_buffer.size()");
        }
        std::fill_n(save_context.save_buffer.begin() + start, size, value);
    }
    save_context.write_semaphore.signal();
    wake_save_writer();
}

uint64_t save_file_writes() { return save_context.file_writes.load(); }

}  // namespace vrt
