// CPU time and wake-ups of this process's threads, read from
// /proc/self/task: run time in nanoseconds from each thread's schedstat, and
// context switches (voluntary and not) from its status. Two readings give
// the use of each thread that lived through both.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vorn::bench {

struct ThreadUsage {
    std::string name;
    uint64_t cpu_ns = 0;
    uint64_t switches = 0;
};

inline std::map<std::string, ThreadUsage> read_thread_usage() {
    std::map<std::string, ThreadUsage> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ThreadUsage usage;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, usage.name);
        std::ifstream(entry.path() / "schedstat") >> usage.cpu_ns;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                usage.switches += std::stoull(line.substr(line.find(':') + 1));
            }
        }
        threads[entry.path().filename().string()] = usage;
    }
    return threads;
}

// What each thread alive at both readings used in between, by thread id.
inline std::map<std::string, ThreadUsage> usage_between(const std::map<std::string, ThreadUsage>& before,
                                                        const std::map<std::string, ThreadUsage>& after) {
    std::map<std::string, ThreadUsage> used;
    for (const auto& [tid, end] : after) {
        const auto start = before.find(tid);
        if (start != before.end()) {
            used[tid] = {end.name, end.cpu_ns - start->second.cpu_ns, end.switches - start->second.switches};
        }
    }
    return used;
}

// CPU seconds of the whole process so far, ended threads included.
inline double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace vorn::bench
