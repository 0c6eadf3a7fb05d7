// The reader of outside files and the JSON reader on top of it, over the
// table of hostile files and at the edges of their limits.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::files {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace vorn::testing::hostile_files;

// Runs `read`, which must throw files::Error; returns it.
template <class Read>
Error error_of(Read read) {
    try {
        read();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no files::Error";
    return Error(Fault::unreadable, "");
}

// A refused file's error names the file and the cause, and the fault says
// which kind of cause it was.
void expect_refused(const Error& error, const fs::path& path, const HostileCase& hostile) {
    EXPECT_THAT(error.what(), HasSubstr(path.string()));
    EXPECT_THAT(error.what(), HasSubstr(hostile.refused_as));
    EXPECT_EQ(std::string(error.what()), path.string() + " " + error.cause());
    EXPECT_THAT(error.cause(), ::testing::StartsWith(hostile.refused_as));
    EXPECT_EQ(error.fault(), hostile.kind == Hostile::sparse_terabyte ? Fault::too_large : Fault::wrong_kind);
}

TEST(ReadTest, HostileFilesAreRefusedOrReadWithinTheLimit) {
    for_each_hostile_file("input.bin", false, [](const HostileFolder&, const fs::path& path, const HostileCase& c) {
        if (*c.refused_as) {
            expect_refused(error_of([&] { read_text(path, 64 * MiB); }), path, c);
            Problem problem;
            EXPECT_FALSE(try_read_bytes(path, 64 * MiB, &problem));
            EXPECT_THAT(problem.message, HasSubstr(c.refused_as));
            return;
        }
        const std::string expected = c.kind == Hostile::link_outside   ? outside_text
                                     : c.kind == Hostile::invalid_utf8 ? invalid_utf8_text()
                                                                       : "";
        EXPECT_EQ(read_text(path, 64 * MiB), expected);
        const std::vector<uint8_t> bytes = read_bytes(path, 64 * MiB);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    });
}

TEST(ReadTest, HostileFilesAreNotJson) {
    for_each_hostile_file("input.json", true, [](const HostileFolder&, const fs::path& path, const HostileCase& c) {
        const Error error = error_of([&] { read_json(path, 64 * MiB); });
        if (*c.refused_as) {
            expect_refused(error, path, c);
        } else {
            EXPECT_EQ(error.fault(), Fault::not_json);
            EXPECT_THAT(error.what(), HasSubstr(path.string() + " is not valid JSON"));
        }
        if (c.kind == Hostile::deep_json) {
            EXPECT_THAT(error.what(), HasSubstr("nested deeper than 512 levels"));
        }
        Problem problem;
        EXPECT_FALSE(try_read_json(path, 64 * MiB, &problem));
        EXPECT_EQ(problem.message, error.what());
    });
}

TEST(ReadTest, MissingAndUnreadableFilesSayWhy) {
    HostileFolder folder;
    const fs::path missing = folder.path() / "missing.json";
    Error error = error_of([&] { read_text(missing, 1); });
    EXPECT_EQ(error.fault(), Fault::missing);
    EXPECT_EQ(error.error_number(), ENOENT);
    EXPECT_EQ(std::string(error.what()), "cannot read " + missing.string() + ": No such file or directory");
    EXPECT_EQ(error.cause(), "No such file or directory");
    // A file where a folder of the path should be.
    put_file(folder.path() / "plain", "x");
    EXPECT_EQ(error_of([&] { read_text(folder.path() / "plain" / "x.json", 1); }).fault(), Fault::missing);
}

TEST(ReadTest, TheLimitHoldsAtItsEdgeAndForGrowingFiles) {
    HostileFolder folder;
    const fs::path file = folder.path() / "file";
    put_file(file, std::string(1000, 'a'));
    EXPECT_EQ(read_text(file, 1000).size(), 1000u);
    const Error error = error_of([&] { read_text(file, 999); });
    EXPECT_EQ(error.fault(), Fault::too_large);
    EXPECT_EQ(std::string(error.what()), file.string() + " is larger than 999 bytes");
    EXPECT_EQ(error.cause(), "is larger than 999 bytes");
    EXPECT_THAT(error_of([&] { read_text(file, 512); }).what(), HasSubstr("is larger than 512 bytes"));
    EXPECT_THAT(error_of([&] { read_text(file, 0); }).what(), HasSubstr("is larger than 0 bytes"));

    // A named pipe read on purpose has no size to check first: the limit
    // holds while it is read, and a read within the limit gets every byte.
    // The test holds a read end of its own so that the writer can open the
    // pipe first (a read end does not keep the reader from seeing the end),
    // and ignores SIGPIPE for the writer cut off by the limit.
    const fs::path pipe = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    for (const size_t fed : {size_t{200000}, size_t{100000}}) {
        SCOPED_TRACE(fed);
        const int keeper = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(keeper, 0);
        ASSERT_GE(fd, 0);
        std::thread writer([&] {
            const std::string chunk(fed, 'p');
            for (size_t done = 0; done < chunk.size();) {
                const ssize_t wrote = ::write(fd, chunk.data() + done, chunk.size() - done);
                if (wrote <= 0) break;
                done += static_cast<size_t>(wrote);
            }
            ::close(fd);
        });
        if (fed > 100000) {
            const Error grown = error_of([&] { read_text(pipe, 100000, Accept::any_kind); });
            EXPECT_EQ(grown.fault(), Fault::too_large);
            EXPECT_THAT(grown.what(), HasSubstr("is larger than 100000 bytes"));
        } else {
            EXPECT_EQ(read_text(pipe, 100000, Accept::any_kind).size(), fed);
        }
        // The writer cut off by the limit now fails instead of waiting.
        ::close(keeper);
        writer.join();
    }
    ::signal(SIGPIPE, previous);
}

// Bytes that differ from block to block, so that a block out of place or
// read twice shows.
std::string varied_bytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

// Files of many read blocks (and none), of sizes at and off the blocks'
// edges, come whole and in order.
TEST(ReadTest, AFileOfManyBlocksComesWholeAndInOrder) {
    HostileFolder folder;
    const fs::path file = folder.path() / "rom.z64";
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{65536}, size_t{262144}, size_t{1000003}}) {
        SCOPED_TRACE(size);
        const std::string bytes = varied_bytes(size);
        put_file(file, bytes);
        EXPECT_TRUE(read_text(file, size) == bytes);
        const std::vector<uint8_t> read = read_bytes(file, size);
        EXPECT_TRUE(std::string(read.begin(), read.end()) == bytes);
    }
}

// The comparison of a file with bytes in memory: equal only when every byte
// and the size match, never through a link, and false at once (never
// waiting) for what is not a regular file.
TEST(FileHoldsTest, EveryByteAndTheSizeMustMatch) {
    HostileFolder folder;
    const fs::path file = folder.path() / "vorn-ntsc-u.z64";
    const std::string bytes = varied_bytes(1000003);
    struct Case {
        const char* name;
        std::string stored;
        bool holds;
    };
    std::string first_differs = bytes, last_differs = bytes;
    first_differs[0] = static_cast<char>(first_differs[0] ^ 1);
    last_differs.back() = static_cast<char>(last_differs.back() ^ 1);
    const Case cases[] = {
        {"the same bytes", bytes, true},
        {"the first byte differs", first_differs, false},
        {"the last byte differs", last_differs, false},
        {"one byte shorter", bytes.substr(0, bytes.size() - 1), false},
        {"one byte longer", bytes + "x", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(file, c.stored);
        EXPECT_EQ(file_holds(file, bytes), c.holds);
        const std::vector<uint8_t> as_bytes(bytes.begin(), bytes.end());
        EXPECT_EQ(file_holds(file, std::span<const uint8_t>(as_bytes)), c.holds);
    }
    EXPECT_FALSE(file_holds(folder.path() / "empty", "")) << "a missing file holds nothing";
    put_file(folder.path() / "empty", "");
    EXPECT_TRUE(file_holds(folder.path() / "empty", ""));
    put_file(file, bytes);
    fs::create_symlink(file, folder.path() / "link.z64");
    EXPECT_FALSE(file_holds(folder.path() / "link.z64", bytes)) << "a link is not followed";
    for_each_hostile_file("held.bin", false, [](const HostileFolder&, const fs::path& path, const HostileCase& c) {
        const std::string expected = c.kind == Hostile::invalid_utf8 ? invalid_utf8_text() : "";
        EXPECT_EQ(file_holds(path, expected), c.kind == Hostile::empty || c.kind == Hostile::invalid_utf8);
    });
}

TEST(ReadTest, OpenInputChecksLikeAWholeRead) {
    HostileFolder folder;
    const fs::path file = folder.path() / "rom.z64";
    put_file(file, "12345678");
    InputFile input = open_input(file, 8);
    EXPECT_EQ(input.size, 8u);
    std::uint8_t first[3];
    ASSERT_EQ(read_up_to(input.descriptor, first, file), 3u);
    EXPECT_EQ(std::string(first, first + 3), "123");
    std::uint8_t rest[10];
    EXPECT_EQ(read_up_to(input.descriptor, rest, file), 5u) << "up to the end of the file";
    EXPECT_EQ(std::string(rest, rest + 5), "45678");
    EXPECT_EQ(error_of([&] { open_input(file, 7); }).fault(), Fault::too_large);
    const fs::path pipe = folder.path() / "pipe";
    folder.plant(Hostile::named_pipe, pipe);
    EXPECT_EQ(error_of([&] { open_input(pipe, 8); }).fault(), Fault::wrong_kind);
    EXPECT_EQ(error_of([&] { open_input(folder.path(), 8, Accept::any_kind); }).fault(), Fault::wrong_kind);
}

TEST(JsonTest, TheDepthLimitIsExactForArraysAndObjects) {
    struct Case {
        const char* name;
        std::string (*make)(size_t depth);
    };
    const Case cases[] = {
        {"arrays", [](size_t depth) { return nested_json(depth); }},
        {"objects",
         [](size_t depth) {
             std::string text;
             for (size_t i = 0; i < depth; ++i) text += i + 1 < depth ? "{\"a\":" : "{}";
             return text + std::string(depth - 1, '}');
         }},
        {"mixed",
         [](size_t depth) {
             std::string text;
             for (size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
             text += "0";
             for (size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
             return text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(parse_json(c.make(json_depth_limit), "the request"));
        const Error error = error_of([&] { parse_json(c.make(json_depth_limit + 1), "the request"); });
        EXPECT_EQ(error.fault(), Fault::not_json);
        EXPECT_EQ(std::string(error.what()), "the request is not valid JSON: nested deeper than 512 levels");
        EXPECT_EQ(error.cause(), "nested deeper than 512 levels");
    }
    // Siblings do not add up: depth is nesting, not count.
    std::string wide = "[";
    for (int i = 0; i < 2000; ++i) wide += std::string(i ? "," : "") + "[[1]]";
    EXPECT_EQ(parse_json(wide + "]", "wide").size(), 2000u);
}

TEST(JsonTest, WholeTextOrFirstValue) {
    const std::string text = "{\"a\": [1, 2]} trailing words";
    EXPECT_THAT(error_of([&] { parse_json(text, "x.json"); }).what(), HasSubstr("x.json is not valid JSON: "));
    EXPECT_EQ(parse_json(text, "x.json", JsonExtent::first_value), nlohmann::json::parse("{\"a\": [1, 2]}"));
    EXPECT_EQ(parse_json(" \n{\"b\": \"\xC3\xA9\"}\n", "x.json")["b"], "\xC3\xA9");
    EXPECT_EQ(error_of([&] { parse_json("", "x.json", JsonExtent::first_value); }).fault(), Fault::not_json);
}

}  // namespace
}  // namespace vorn::files
