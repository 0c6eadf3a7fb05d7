// A file stream that tells end of file from a read error and reports a
// failed close, over C stdio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vorn::platform {

enum class IoStatus {
    ready,
    error,  // a read or write failed
    eof,    // a read reached the end of the file
};

class IoStream {
public:
    // Opens a file with an fopen mode ("rb", "wb"); null with the error text
    // (the system's reason) set when it cannot be opened.
    static std::unique_ptr<IoStream> from_file(const std::string& path, const std::string& mode);
    // Closes the file; a failure here goes unreported (call close to see it).
    ~IoStream();
    IoStream(const IoStream&) = delete;
    IoStream& operator=(const IoStream&) = delete;

    // Bytes read; fewer than asked at the end of the file or on an error,
    // which status() then tells apart.
    size_t read(void* data, size_t size);
    // Bytes written; fewer on an error.
    size_t write(const void* data, size_t size);
    // The file's size in bytes; -1 with the error text set when unknown.
    int64_t size();
    IoStatus status() const { return status_; }
    // Flushes and closes; false with the error text set when that failed.
    // The stream is closed either way and takes no further calls.
    bool close();

private:
    explicit IoStream(std::FILE* file) : file_(file) {}
    std::FILE* file_;
    IoStatus status_ = IoStatus::ready;
};

}  // namespace vorn::platform
