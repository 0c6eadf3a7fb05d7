/*
 * Puts awkward files in the place where code under test expects an ordinary one, and checks that
 * the code neither hangs nor touches anything outside its folder. `for_each_hostile_file` takes
 * the cases in turn: it builds a fresh temporary tree, plants the file, and runs the caller's
 * function under a watchdog that releases it if it blocks on a pipe. Afterwards it reports through
 * GoogleTest whether the watchdog fired and whether the file outside the folder still has its
 * content, mode and lack of neighbours.
 */
#include "testing/hostile_files/hostile_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>

namespace vorn::testing::hostile_files {

namespace fs = std::filesystem;

namespace {

// The JSON case must stay last: `hostile_cases` leaves it out by dropping the final entry.
constexpr HostileCase all_cases[] = {
    {Hostile::named_pipe, "a named pipe without a writer", "is a named pipe"},
    {Hostile::folder, "a folder", "is a folder"},
    {Hostile::device, "a link to /dev/zero", "is a device"},
    {Hostile::link_outside, "a link to a file outside the folder", ""},
    {Hostile::sparse_terabyte, "a 1 TiB sparse file", "is larger than"},
    {Hostile::empty, "an empty file", ""},
    {Hostile::invalid_utf8, "invalid UTF-8", ""},
    {Hostile::deep_json, "JSON nested 100,000 deep", ""},
};

// Frees code that waits on the named pipe: after the deadline, it keeps
// opening the pipe for writing and closing it again, so a blocked open for
// reading returns and a blocked read sees the end of the file, and holds it
// open for reading and drains it, so a blocked open for writing returns and
// its writes go through.
class Watchdog {
public:
    Watchdog(fs::path pipe) : pipe_(std::move(pipe)), thread_([this] { watch(); }) {}
    // Setting the flag under the mutex keeps the thread from missing the wake-up, and the join
    // ends it before the members it uses are destroyed.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool fired() const { return fired_; }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        // In the normal case the flag arrives within ten seconds and the thread ends without
        // having opened the file.
        if (wake_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
        fired_ = true;
        // Opening a pipe for reading with O_NONBLOCK succeeds without a writer, and a non-blocking
        // open for writing fails while there is no reader, so this end comes first.
        const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (!done_) {
            const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            char drained[65536];
            while (reader >= 0 && ::read(reader, drained, sizeof drained) > 0) {
            }
            // Waiting releases the mutex, which gives the destructor its chance to set `done_`.
            wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
        }
        if (reader >= 0) ::close(reader);
    }

    fs::path pipe_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_ = false;
    // Declared last so that the mutex, the condition variable and the flags exist before the
    // thread starts using them.
    std::thread thread_;
};

// The file's type and permission bits, as lstat gives them; 0 when it is gone.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    // lstat does not follow links, so a file replaced by a link shows as a changed mode.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

}  // namespace

std::span<const HostileCase> hostile_cases(bool for_json) {
    // With 8 cases, callers that do not read JSON get the first 7.
    return std::span<const HostileCase>(all_cases).first(std::size(all_cases) - (for_json ? 0 : 1));
}

// 0xC3 opens a two-byte sequence but 0x28 cannot continue it, and 0xFF and 0xFE occur nowhere in
// UTF-8.
std::string invalid_utf8_text() { return "{\"name\": \"\xC3\x28\xFF\xFE\"}"; }

// The brackets balance, so depth 3 gives "[[[]]]" and the depth is the only unusual thing about
// the text.
std::string nested_json(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void put_file(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file on
    // return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

HostileFolder::HostileFolder() {
    static std::atomic<unsigned> counter = 0;
    // The process id separates concurrent test processes and the counter separates folders within
    // one; `remove_all` clears what an earlier process with the same id left.
    root_ = fs::temp_directory_path() /
            ("vorn-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    folder_ = root_ / "folder";
    outside_file_ = root_ / "outside" / "outside.txt";
    fs::create_directories(folder_);
    fs::create_directories(outside_file_.parent_path());
    put_file(outside_file_, outside_text);
    outside_mode_ = mode_of(outside_file_);
}

HostileFolder::~HostileFolder() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor. Links
    // are removed themselves, not their targets.
    fs::remove_all(root_, ignored);
}

// Nothing may exist at `target` yet, or creating a pipe or link fails. A failed ASSERT returns
// from this function only; the caller carries on.
void HostileFolder::plant(Hostile kind, const fs::path& target) const {
    fs::create_directories(target.parent_path());
    switch (kind) {
        case Hostile::named_pipe:
            ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0) << target;
            break;
        case Hostile::folder:
            // The inner folder makes the planted one non-empty, so a plain remove cannot delete
            // it.
            fs::create_directories(target / "inside");
            break;
        case Hostile::device:
            fs::create_symlink("/dev/zero", target);
            break;
        case Hostile::link_outside:
            fs::create_symlink(outside_file_, target);
            break;
        case Hostile::sparse_terabyte: {
            put_file(target, "");
            // 1 << 40 bytes is 1 TiB; truncate extends the length without writing data.
            ASSERT_EQ(::truncate(target.c_str(), off_t{1} << 40), 0) << target;
            break;
        }
        case Hostile::empty:
            put_file(target, "");
            break;
        case Hostile::invalid_utf8:
            put_file(target, invalid_utf8_text());
            break;
        case Hostile::deep_json:
            put_file(target, nested_json(100000));
            break;
    }
}

bool HostileFolder::outside_unchanged() const {
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside_file_.parent_path())) ++entries;
    // The entry count also catches a new file created beside the link's target.
    return entries == 1 && file_text(outside_file_) == outside_text && mode_of(outside_file_) == outside_mode_;
}

void for_each_hostile_file(const fs::path& relative, bool for_json, const HostileUse& use) {
    for (const HostileCase& hostile : hostile_cases(for_json)) {
        SCOPED_TRACE(hostile.name);
        HostileFolder folder;
        const fs::path planted = folder.path() / relative;
        std::error_code ignored;
        // If `relative` is absolute, the path join yields it unchanged, outside the temporary
        // tree. Leftovers there are cleared here, and the planted file is removed at the end of
        // the turn.
        fs::remove_all(planted, ignored);
        folder.plant(hostile.kind, planted);
        bool blocked = false;
        {
            Watchdog watchdog(planted);
            try {
                use(folder, planted, hostile);
            } catch (const std::bad_alloc&) {
                // Only this exception becomes a test failure here; any other passes on to the
                // caller.
                ADD_FAILURE() << "std::bad_alloc: the reader allocated by the file's size";
            }
            blocked = watchdog.fired();
        }
        EXPECT_FALSE(blocked) << "the reader or writer waited on " << planted;
        EXPECT_TRUE(folder.outside_unchanged()) << "the file outside the folder changed";
        if (relative.is_absolute()) fs::remove_all(planted, ignored);
    }
}

}  // namespace vorn::testing::hostile_files
