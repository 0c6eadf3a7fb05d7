// A disk whose flushes fail: while a FailingFlush lives, fsync fails with its
// error for every descriptor of the kind it names (a folder, or a regular
// file), as on a file system that cannot flush folders (EINVAL), a full quota
// (ENOSPC) or a failing disk (EIO).
//
// A test binary that links this library takes its fsync from it; without a
// FailingFlush every call goes to the kernel unchanged.
#pragma once

#include <cstddef>

namespace vorn::testing {

enum class Flushed { folder, file };

class FailingFlush {
public:
    FailingFlush(Flushed kind, int error);
    ~FailingFlush();
    FailingFlush(const FailingFlush&) = delete;
    FailingFlush& operator=(const FailingFlush&) = delete;

    // Flushes failed so far.
    std::size_t failures() const;
};

}  // namespace vorn::testing
