// The durable write and the creation of new files in output folders: never
// through a planted link, never leaving a partial file, also when killed.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "testing/failing_flush/failing_flush.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::files {
namespace {

namespace fs = std::filesystem;
using namespace vorn::testing::hostile_files;

const WriteOptions with_backup{.temp_suffix = ".temp", .backup_suffix = ".bak", .backup_max_bytes = MiB};

TEST(DurableWriteTest, SuffixesAreAppendedToTheWholeName) {
    EXPECT_EQ(with_suffix("saves/x.bin", ".temp"), fs::path("saves/x.bin.temp"));
    EXPECT_EQ(with_suffix("x", ".bak"), fs::path("x.bak"));
    EXPECT_EQ(with_suffix("x.bin", ".\xC3\xA9"), fs::path("x.bin.\xC3\xA9"));
}

TEST(DurableWriteTest, ReplacesAndKeepsOneBackup) {
    HostileFolder folder;
    const fs::path file = folder.path() / "mods.json";
    for (const char* text : {"one", "two", "three"}) write_durably(file, std::string_view(text), with_backup);
    EXPECT_EQ(file_text(file), "three");
    EXPECT_EQ(file_text(folder.path() / "mods.json.bak"), "two");
    EXPECT_FALSE(fs::exists(folder.path() / "mods.json.temp"));
    // The backup is a file of its own: rewriting the file leaves it.
    write_durably(file, std::string_view("four"));
    EXPECT_EQ(file_text(folder.path() / "mods.json.bak"), "two");
    EXPECT_FALSE(fs::exists(folder.path() / "mods.json.tmp"));
    const std::vector<uint8_t> bytes{0, 1, 2, 255};
    write_durably(file, std::span<const uint8_t>(bytes));
    EXPECT_EQ(file_text(file), std::string("\0\1\2\xFF", 4));
}

// Whatever stands at the temporary's name (a stale file of a crash, a link
// another user planted) is removed, never written through; a folder there
// stops the write with the target untouched.
TEST(DurableWriteTest, WhatStandsAtTheTemporaryNameIsNeverFollowed) {
    struct Case {
        Hostile planted;
        bool writes;
    };
    const Case cases[] = {
        {Hostile::link_outside, true}, {Hostile::device, true},  {Hostile::named_pipe, true},
        {Hostile::empty, true},        {Hostile::folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.planted));
        HostileFolder folder;
        const fs::path file = folder.path() / "save.bin";
        put_file(file, "old");
        folder.plant(c.planted, folder.path() / "save.bin.pending");
        Problem problem;
        EXPECT_EQ(try_write_durably(file, "new", {.temp_suffix = ".pending"}, &problem), c.writes) << problem.message;
        EXPECT_EQ(file_text(file), c.writes ? "new" : "old");
        EXPECT_TRUE(folder.outside_unchanged());
        EXPECT_TRUE(fs::exists(fs::symlink_status("/dev/zero")));
        if (!c.writes) {
            EXPECT_EQ(problem.fault, Fault::unwritable);
            EXPECT_EQ(problem.message, (folder.path() / "save.bin.pending").string() + " is a folder");
        }
    }
}

TEST(DurableWriteTest, ALinkAtTheBackupNameIsReplacedNotFollowed) {
    HostileFolder folder;
    const fs::path file = folder.path() / "settings.json";
    put_file(file, "old");
    folder.plant(Hostile::link_outside, folder.path() / "settings.json.bak");
    write_durably(file, std::string_view("new"), with_backup);
    EXPECT_EQ(file_text(file), "new");
    EXPECT_EQ(file_text(folder.path() / "settings.json.bak"), "old");
    EXPECT_FALSE(fs::is_symlink(folder.path() / "settings.json.bak"));
    EXPECT_TRUE(folder.outside_unchanged());
}

// Whatever stands in the file's place that its reader falls back from
// (here: what does not parse as JSON), a good backup comes through the next
// write as it was, and nothing is left at the temporaries' names. The write
// replaces what stood there, a folder excepted; the version it wrote, one
// the reader takes, is kept by the write after it.
TEST(DurableWriteTest, AGoodBackupOutlivesAWriteOverAFileItsReaderFallsBackFrom) {
    WriteOptions options = with_backup;
    options.backup_max_bytes = 64 * MiB;
    options.backup_accepts = [](std::string_view text) {
        try {
            parse_json(text, "mods.json", JsonExtent::first_value);
            return true;
        } catch (const Error&) {
            return false;
        }
    };
    const std::string good = R"({"enabled_mods": ["b"]})";
    for_each_hostile_file("mods.json", true, [&](const HostileFolder&, const fs::path& file, const HostileCase& c) {
        const fs::path backup = with_suffix(file, ".bak");
        put_file(backup, good);
        Problem problem;
        const bool written = try_write_durably(file, "{}", options, &problem);
        EXPECT_EQ(written, c.kind != Hostile::folder) << problem.message;
        // Read only when it can be the good one: a named pipe would block
        // the test, a 1 TiB file would take hours.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(backup))) << "the backup was replaced by it";
        ASSERT_EQ(fs::file_size(backup), good.size()) << "the backup was replaced by it";
        EXPECT_EQ(file_text(backup), good);
        EXPECT_FALSE(fs::exists(fs::symlink_status(with_suffix(file, ".temp"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(with_suffix(backup, ".temp"))));
        if (!written) return;
        EXPECT_EQ(file_text(file), "{}");
        ASSERT_TRUE(try_write_durably(file, "[]", options, &problem)) << problem.message;
        EXPECT_EQ(file_text(backup), "{}");
    });
}

// Where the system refuses a link to the file (it belongs to another user),
// the backup is a copy of it, written under a name of its own and renamed in.
TEST(DurableWriteTest, AFileThatCannotBeLinkedIsKeptAsACopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "leaving a file of another user takes root";
    if (file_text("/proc/sys/fs/protected_hardlinks") != "1\n") GTEST_SKIP() << "links to any file are allowed";
    const uid_t nobody = 65534;
    HostileFolder folder;
    const fs::path file = folder.path() / "mods.json";
    put_file(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        Problem problem;
        if (try_write_durably(file, "new", with_backup, &problem)) ::_exit(0);
        std::fprintf(stderr, "%s\n", problem.message.c_str());
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed";
    EXPECT_EQ(file_text(file), "new");
    EXPECT_EQ(file_text(folder.path() / "mods.json.bak"), "old");
    struct stat backup {};
    ASSERT_EQ(::lstat((folder.path() / "mods.json.bak").c_str(), &backup), 0);
    EXPECT_EQ(backup.st_uid, nobody) << "a copy, made by the writer";
    EXPECT_FALSE(fs::exists(folder.path() / "mods.json.bak.temp"));
}

// Memory running out anywhere in a write (here: while the current file is
// checked) is a failed write, never an exception; nothing changes.
TEST(DurableWriteTest, RunningOutOfMemoryFailsTheWriteWithoutThrowing) {
    HostileFolder folder;
    const fs::path file = folder.path() / "mods.json";
    put_file(file, "old");
    put_file(folder.path() / "mods.json.bak", "older");
    WriteOptions options = with_backup;
    options.backup_accepts = [](std::string_view) -> bool { throw std::bad_alloc(); };
    Problem problem;
    bool written = true;
    EXPECT_NO_THROW(written = try_write_durably(file, "new", options, &problem));
    EXPECT_FALSE(written);
    EXPECT_EQ(problem.fault, Fault::unwritable);
    EXPECT_THAT(problem.message, ::testing::HasSubstr(file.string()));
    EXPECT_EQ(file_text(file), "old");
    EXPECT_EQ(file_text(folder.path() / "mods.json.bak"), "older");
    EXPECT_FALSE(fs::exists(folder.path() / "mods.json.temp"));
}

// A failed write leaves the target as it was, removes its temporary and
// names the file and the cause.
TEST(DurableWriteTest, FailuresLeaveTheTargetAndSayWhy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> block;
        std::function<void()> unblock;
        WriteOptions options;
        std::string cause;  // after the folder's path
    };
    const auto restore_size_limit = [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
    };
    const Case cases[] = {
        {"the target is a folder", [](const fs::path& f) { fs::create_directories(f / "file" / "in"); }, [] {}, {},
         "cannot replace {}/file: Is a directory"},
        {"the backup name is a folder", [](const fs::path& f) { fs::create_directories(f / "file.bak" / "in"); },
         [] {}, with_backup, "{}/file.bak is a folder"},
        {"the disk is full",
         [](const fs::path&) {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 2;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         restore_size_limit, {}, "cannot write {}/file.tmp: File too large"},
        {"the written file does not read back",
         [](const fs::path&) {}, [] {},
         {.verify = true, .on_written = [](const fs::path& temp) { std::ofstream(temp, std::ios::app) << "!"; }},
         "{}/file.tmp did not read back as written"},
        {"the folder is missing", [](const fs::path& f) { fs::remove_all(f); }, [] {}, {},
         "cannot create {}/file.tmp: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileFolder folder;
        const fs::path file = folder.path() / "file";
        if (!c.name || std::string(c.name) != "the target is a folder") put_file(file, "old");
        c.block(folder.path());
        Problem problem;
        const bool written = try_write_durably(file, "new contents", c.options, &problem);
        c.unblock();
        EXPECT_FALSE(written);
        std::string cause = c.cause;
        cause.replace(cause.find("{}"), 2, folder.path().string());
        EXPECT_EQ(problem.message, cause);
        EXPECT_EQ(problem.fault, Fault::unwritable);
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(file_text(file), "old");
        }
        EXPECT_FALSE(fs::exists(fs::path(file) += c.options.temp_suffix));
    }
    HostileFolder folder;
    EXPECT_THROW(write_durably(folder.path() / "missing" / "file", std::string_view("x")), Error);
}

// Each way of writing a file, when the disk fails under it, ends in the state
// its failure reports. A folder the file system cannot flush (EINVAL,
// ENOTSUP) is no failure at all; a folder flush that fails after the rename
// says the new version is in place; an earlier failure leaves the old file
// (or, for a new file, none) and no temporary.
TEST(DiskFailureTest, EveryWriteEndsAsItsFailureSays) {
    using vorn::testing::FailingFlush;
    using vorn::testing::Flushed;
    enum class Write { durable, publish, new_file };
    struct Case {
        Write write;
        Flushed failing;  // or the file size limit, for error EFBIG
        int error;
        std::optional<Fault> fault;  // none: the write succeeds
        const char* left;            // the target's contents afterwards; null: no file
        const char* message;         // {} the folder, {f} the target
    };
    const Case cases[] = {
        {Write::durable, Flushed::folder, EINVAL, {}, "new", ""},
        {Write::durable, Flushed::folder, ENOTSUP, {}, "new", ""},
        {Write::durable, Flushed::folder, EIO, Fault::not_durable, "new",
         "cannot flush the folder {} after replacing {f}: Input/output error"},
        {Write::durable, Flushed::file, EIO, Fault::unwritable, "old", "cannot flush {f}.tmp: Input/output error"},
        {Write::publish, Flushed::folder, EINVAL, {}, "new", ""},
        {Write::publish, Flushed::folder, EIO, Fault::not_durable, "new",
         "cannot flush the folder {} after replacing {f}: Input/output error"},
        {Write::new_file, Flushed::file, ENOSPC, Fault::unwritable, nullptr,
         "cannot flush {f}: No space left on device"},
        {Write::new_file, Flushed::file, EFBIG, Fault::unwritable, nullptr, "cannot write {f}: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.write)) + " " + std::strerror(c.error));
        HostileFolder folder;
        const fs::path file = folder.path() / "file";
        const fs::path temporary = folder.path() / ".new";
        if (c.write != Write::new_file) put_file(file, "old");
        if (c.write == Write::publish) put_file(temporary, "new");
        std::optional<FailingFlush> failing;
        rlimit size_limit{};
        ::getrlimit(RLIMIT_FSIZE, &size_limit);
        if (c.error == EFBIG) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = size_limit;
            limit.rlim_cur = 2;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        } else {
            failing.emplace(c.failing, c.error);
        }
        std::optional<Error> error;
        try {
            switch (c.write) {
                case Write::durable: write_durably(file, std::string_view("new")); break;
                case Write::publish: publish_file(temporary, file, 0600); break;
                case Write::new_file: write_new_file(file, "new", Flush::to_disk); break;
            }
        } catch (const Error& failure) {
            error = failure;
        }
        ::setrlimit(RLIMIT_FSIZE, &size_limit);
        ::signal(SIGXFSZ, SIG_DFL);
        if (failing) {
            EXPECT_GT(failing->failures(), 0u);
        }
        failing.reset();
        EXPECT_EQ(error.has_value(), c.fault.has_value()) << (error ? error->what() : "no error");
        if (error && c.fault) {
            std::string message = c.message;
            message.replace(message.find("{f}"), 3, file.string());
            if (const size_t at = message.find("{}"); at != std::string::npos) {
                message.replace(at, 2, folder.path().string());
            }
            EXPECT_EQ(error->what(), message);
            EXPECT_EQ(error->fault(), *c.fault);
        }
        if (c.left) {
            EXPECT_EQ(file_text(file), c.left);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "a partial new file was left";
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(with_suffix(file, ".tmp"))));
    }
}

TEST(CreateFileTest, ANewFileNeverGoesThroughWhatStoodAtItsName) {
    for (const Hostile planted : {Hostile::link_outside, Hostile::device, Hostile::empty, Hostile::named_pipe}) {
        SCOPED_TRACE(static_cast<int>(planted));
        HostileFolder folder;
        const fs::path trace = folder.path() / "trace" / "frames.jsonl";
        folder.plant(planted, trace);
        Descriptor file = create_file(trace, 0644);
        write_all(file, "{\"frame\": 1}\n", trace);
        ASSERT_TRUE(file.close());
        EXPECT_FALSE(fs::is_symlink(trace));
        EXPECT_EQ(file_text(trace), "{\"frame\": 1}\n");
        EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all,
                  (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read) &
                      ~fs::perms(::umask(0)));
        EXPECT_TRUE(folder.outside_unchanged());
    }
    HostileFolder folder;
    folder.plant(Hostile::folder, folder.path() / "frames.jsonl");
    try {
        create_file(folder.path() / "frames.jsonl");
        ADD_FAILURE() << "a folder at the name was replaced";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), (folder.path() / "frames.jsonl").string() + " is a folder");
    }
}

// A child process writes two versions in turn until the parent kills it
// at a random moment; whatever the moment, the file and its backup are one
// of the two complete versions: a backup is never missing, never partial.
// Runs VORN_FUZZ_SECONDS (default 1) seconds.
// A temporary written and checked by its caller is put in place with its
// mode only when it is a regular file of its own: a link at its name (to an
// outside file or to a device) is not followed, a named pipe or a folder is
// refused at once, and the target stays as it was.
TEST(PublishFileTest, OnlyARegularFileAtTheTemporaryIsPutInPlace) {
    for_each_hostile_file("game/.import", false, [&](const HostileFolder&, const fs::path& temporary,
                                                     const HostileCase& c) {
        const fs::path target = temporary.parent_path() / "module.so";
        put_file(target, "old");
        std::string error;
        try {
            publish_file(temporary, target, 0500);
        } catch (const Error& failure) {
            error = failure.what();
        }
        const bool regular = c.kind == Hostile::sparse_terabyte || c.kind == Hostile::empty ||
                             c.kind == Hostile::invalid_utf8;
        if (!regular) {
            EXPECT_EQ(error.rfind(c.kind == Hostile::named_pipe || c.kind == Hostile::folder
                                      ? temporary.string() + " " + c.refused_as
                                      : "cannot open " + temporary.string() + ": ",
                                  0),
                      0u)
                << error;
            EXPECT_EQ(file_text(target), "old");
            return;
        }
        EXPECT_EQ(error, "");
        struct stat info {};
        ASSERT_EQ(::lstat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0500u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    });
}

TEST(DurableWriteTest, AKilledWriterLeavesTheOldOrTheNewFile) {
    HostileFolder folder;
    const fs::path file = folder.path() / "mods.json";
    const std::string first(3000, 'a'), second(70000, 'b');
    const char* seconds = std::getenv("VORN_FUZZ_SECONDS");
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds ? std::atof(seconds) : 1.0);
    std::mt19937_64 random(std::random_device{}());
    size_t rounds = 0, as_first = 0, as_second = 0;
    write_durably(file, first, with_backup);
    write_durably(file, second, with_backup);
    while (std::chrono::steady_clock::now() < end || rounds < 20) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (bool odd = false;; odd = !odd) {
                if (!try_write_durably(file, odd ? first : second, with_backup)) ::_exit(1);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: a write failed";
        ++rounds;
        const std::string text = file_text(file);
        ASSERT_TRUE(text == first || text == second) << "round " << rounds << " left " << text.size() << " bytes";
        as_first += text == first;
        as_second += text == second;
        // The backup is replaced, never removed first: there is always one.
        const std::string kept = file_text(folder.path() / "mods.json.bak");
        ASSERT_TRUE(kept == first || kept == second) << "round " << rounds << " left " << kept.size()
                                                     << " bytes of backup";
    }
    std::printf("%zu rounds: %zu ended with the first version, %zu with the second\n", rounds, as_first, as_second);
    EXPECT_GT(as_first + as_second, 0u);
}

}  // namespace
}  // namespace vorn::files
