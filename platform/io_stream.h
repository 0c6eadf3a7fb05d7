// A file stream that tells end of file from a read error and reports a
// failed close. Reads go straight to the file; small writes are gathered in a
// buffer, large ones go straight out, so bulk copies move each byte once
// through user memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vorn::platform {

enum class IoStatus {
    ready,
    error,  // a read or write failed
    eof,    // a read reached the end of the file
};

class IoStream {
public:
    // Opens a file with an fopen-style mode ("rb", "wb", "ab", each with an
    // optional "+"); null with the error text (the system's reason) set when
    // it cannot be opened.
    static std::unique_ptr<IoStream> from_file(const std::string& path, const std::string& mode);
    // Takes over a descriptor opened elsewhere (for reading or writing); the
    // stream closes it.
    static std::unique_ptr<IoStream> from_descriptor(int fd);
    // Closes the file; a failure here goes unreported (call close to see it).
    ~IoStream();
    IoStream(const IoStream&) = delete;
    IoStream& operator=(const IoStream&) = delete;

    // Bytes read; fewer than asked only at the end of the file or on an
    // error, which status() then tells apart.
    size_t read(void* data, size_t size);
    // Bytes taken; fewer on an error. Small writes may reach the file only
    // when the buffer fills or at close.
    size_t write(const void* data, size_t size);
    // Moves up to `size` bytes from this stream to `output`, inside the
    // system where it can (no trip through user memory), else by reading and
    // writing. Fewer bytes only at the end of this file or on an error; the
    // status of the stream that failed tells which.
    size_t copy_to(IoStream& output, size_t size);
    // The file's size in bytes; -1 with the error text set when unknown.
    int64_t size();
    IoStatus status() const { return status_; }
    // Writes what is buffered and closes; false with the error text set when
    // that failed. The stream is closed either way and takes no further calls.
    bool close();

private:
    explicit IoStream(int fd) : fd_(fd) {}
    bool flush();
    size_t copy_through_memory(IoStream& output, size_t size);
    int fd_;
    bool kernel_copy_works_ = true;
    IoStatus status_ = IoStatus::ready;
    std::vector<uint8_t> pending_;  // written but not yet in the file
};

}  // namespace vorn::platform
