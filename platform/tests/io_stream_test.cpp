/*
 * Runs IoStream against real files, a folder, a named pipe and /dev/full. The fixture gives each
 * test a scratch folder of its own and deletes it afterwards, so no file passes from one test to
 * the next. The tests prepare input, act through a stream, then compare the returned byte count,
 * the stream's status and, for failures, the text in last_error. Written files are examined only
 * after close, because bytes may wait in the stream's buffer until then.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/io_stream.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

class IoStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string,
        // and the folder takes its name from that same buffer.
        std::string pattern = (fs::temp_directory_path() / "vorn-io-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(IoStreams, StatusTellsEndOfFileFromAReadError) {
    const fs::path file = folder / "five.bin";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the five bytes are in the file before a case opens it.
    std::ofstream(file, std::ios::binary) << "12345";
    const struct {
        const char* name;
        fs::path path;
        size_t first_read;
        IoStatus after_first;
        IoStatus after_second;
    } cases[] = {
        {"whole file in one read", file, 5, IoStatus::eof, IoStatus::eof},
        {"a folder", folder, 0, IoStatus::error, IoStatus::error},
    };
    for (const auto& item : cases) {
        const auto stream = IoStream::from_file(item.path.string(), "rb");
        ASSERT_NE(stream, nullptr) << item.name;
        EXPECT_EQ(stream->status(), IoStatus::ready) << item.name;
        // Sixteen bytes are more than the file holds, so one read returns 5 and also meets the
        // end. The folder opens but cannot be read, and returns 0, which by count alone would look
        // like an empty file.
        char buffer[16];
        EXPECT_EQ(stream->read(buffer, sizeof buffer), item.first_read) << item.name;
        EXPECT_EQ(stream->status(), item.after_first) << item.name;
        // The second read shows that the state lasts: the end stays the end, and an error does not
        // turn into one.
        EXPECT_EQ(stream->read(buffer, sizeof buffer), 0u) << item.name;
        EXPECT_EQ(stream->status(), item.after_second) << item.name;
        EXPECT_TRUE(stream->close()) << item.name;
    }

    // A read that fills the buffer exactly has not seen the end yet.
    const auto exact = IoStream::from_file(file.string(), "rb");
    char five[5];
    EXPECT_EQ(exact->read(five, 5), 5u);
    EXPECT_EQ(exact->status(), IoStatus::ready);
    EXPECT_EQ(exact->size(), 5);
}

TEST_F(IoStreams, OpenAndCloseFailuresCarryTheSystemsReason) {
    EXPECT_EQ(IoStream::from_file((folder / "missing.bin").string(), "rb"), nullptr);
    EXPECT_EQ(last_error(), "No such file or directory");
    // Mode "wb" creates a missing file but not a missing parent folder, hence the same reason as
    // for reading.
    EXPECT_EQ(IoStream::from_file((folder / "no" / "folder.bin").string(), "wb"), nullptr);
    EXPECT_EQ(last_error(), "No such file or directory");

    // A full device accepts the buffered write and refuses it when flushed.
    const auto full = IoStream::from_file("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Four bytes fit in the buffer, so the write reports full success. The refusal surfaces only
    // in close, which is why its result matters to anyone who writes.
    EXPECT_EQ(full->write("data", 4), 4u);
    EXPECT_FALSE(full->close());
    EXPECT_EQ(last_error(), "No space left on device");

    const auto written = IoStream::from_file((folder / "out.bin").string(), "wb");
    EXPECT_EQ(written->write("abc", 3), 3u);
    EXPECT_TRUE(written->close());
    EXPECT_EQ(fs::file_size(folder / "out.bin"), 3u);
}

TEST_F(IoStreams, CopiesMoveBytesInsideTheSystemOrThroughMemory) {
    std::string bytes(200000, '\0');
    // The pattern wraps modulo 256 (byte 37 is 259 - 256 = 3) and takes all 256 values before it
    // repeats, so a block shifted by a few bytes cannot compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const fs::path source = folder / "source.bin";
    std::ofstream(source, std::ios::binary) << bytes;
    const auto read_back = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };

    // File to file: one part, then the rest with a request beyond the end.
    const auto input = IoStream::from_file(source.string(), "rb");
    const auto output = IoStream::from_file((folder / "copy.bin").string(), "wb");
    EXPECT_EQ(output->write("head", 4), 4u);  // buffered bytes come first
    EXPECT_EQ(input->copy_to(*output, 65536), 65536u);
    // 65536 of 200000 bytes are gone, so the end has not been met.
    EXPECT_EQ(input->status(), IoStatus::ready);
    // Only 134464 bytes remain. The larger request returns that count and leaves the input at its
    // end.
    EXPECT_EQ(input->copy_to(*output, 1000000), bytes.size() - 65536);
    EXPECT_EQ(input->status(), IoStatus::eof);
    EXPECT_TRUE(output->close());
    EXPECT_EQ(read_back(folder / "copy.bin"), "head" + bytes);

    // From a pipe the system cannot copy in place: through memory instead.
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe blocks until its other end is opened, so the writer needs its own thread; the
    // open for reading below releases it. Its stream closes at the end of the statement, and that
    // is what the reader sees as the end of the file.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes.substr(0, 70000); });
    const auto piped = IoStream::from_file(fifo.string(), "rb");
    const auto piped_copy = IoStream::from_file((folder / "piped.bin").string(), "wb");
    EXPECT_EQ(piped->copy_to(*piped_copy, 100000), 70000u);
    EXPECT_EQ(piped->status(), IoStatus::eof);
    EXPECT_TRUE(piped_copy->close());
    // Joining has to wait until the copy has drained the pipe, since a writer facing a full pipe
    // cannot finish.
    writer.join();
    EXPECT_EQ(read_back(folder / "piped.bin"), bytes.substr(0, 70000));

    // A full device refuses: the copy stops short with an error.
    const auto again = IoStream::from_file(source.string(), "rb");
    const auto full = IoStream::from_file("/dev/full", "wb");
    // Only "fewer than asked" is required, as some bytes may be counted before the device refuses.
    EXPECT_LT(again->copy_to(*full, 65536), 65536u);
    EXPECT_EQ(full->status(), IoStatus::error);
    // A write too large to gather fails at once.
    EXPECT_EQ(full->write(bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(full->status(), IoStatus::error);
    EXPECT_EQ(last_error(), "No space left on device");
}

}  // namespace
}  // namespace vorn::platform
