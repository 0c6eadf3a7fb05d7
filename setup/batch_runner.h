#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "setup/command.h"

namespace vorn::setup {

struct BatchResult {
    bool ok = true;
    std::size_t failed_index = 0;  // lowest index that exited non-zero
    int exit_code = 0;             // its exit code
};

// Called after every command that returned an exit code: finished so far, list size.
using BatchProgress = std::function<void(unsigned long long done, unsigned long long total)>;

// Runs the commands on up to `jobs` workers (the calling thread is one of
// them), stops starting new ones after the first failure, and reports the
// lowest failing index. An exception of the runner is rethrown once every
// worker has ended.
BatchResult run_batch(const CommandRunner& runner, const std::vector<Command>& commands, unsigned int jobs,
                      const BatchProgress& progress);

}  // namespace vorn::setup
