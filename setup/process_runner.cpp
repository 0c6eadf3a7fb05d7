/*
 * Runs external programs on Linux through posix_spawn and waits for them. run_command resolves the
 * program, opens the log and output files, starts the child in a process group of its own and
 * returns its exit code. With a cancel flag set on the command, the wait looks at that flag at
 * intervals and ends the whole group once it is raised. cancellable_runner wraps a runner so that
 * a cancel surfaces as SetupError rather than as an exit code, and capture_output uses the log
 * file to hand back what a command printed.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "files/files.h"
#include "setup/command.h"
#include "setup/file_helpers.h"
#include "setup/process_environment.h"
#include "setup/setup_error.h"

extern char** environ;

namespace vorn::setup {

namespace {

// The longest pause between two looks at the cancel flag while a child runs.
constexpr int cancel_poll_ms = 100;
// How long a cancelled program group gets to end after SIGTERM before SIGKILL.
constexpr auto terminate_grace = std::chrono::milliseconds(1000);

// Closes a descriptor when the scope ends.
class FileDescriptor {
public:
    // Takes ownership of `fd`; a negative value means there is nothing to close.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // Marking it closed keeps the destructor from closing the number again after it may have
        // been reused.
        fd_ = -1;
    }

private:
    int fd_;
};

// Pairs the init and destroy calls of the two spawn objects, so they are released when run_command
// throws as well. Copying is off because a copy would destroy them twice.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Follows the shell convention for signals: a child killed by SIGKILL (9) gives 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Waits for the child without blocking; true with its status once it ended.
bool try_reap(pid_t pid, int& status) {
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            status = 1 << 8;  // cannot be waited for: treat as exit code 1
            return true;
        }
        return false;
    }
}

// Retries only when a signal interrupts the wait. Any other failure, such as a child that was
// reaped before, gives 1.
int wait_blocking(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return exit_code_of(status);
        if (errno != EINTR) return 1;
    }
}

// Waits up to `timeout_ms` for the child to end, sleeping on a pidfd when the
// kernel offers one.
void wait_for_exit(int pidfd, int timeout_ms) {
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        ::poll(&entry, 1, timeout_ms);
    } else {
        // Without a pidfd nothing wakes the sleep early, so it is cut to 10 ms to notice the end
        // of the child soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 10)));
    }
}

// Ends the child's whole process group: SIGTERM, a grace period, then SIGKILL
// for whatever is left (compiler drivers' children included).
void end_process_group(pid_t pid, int pidfd) {
    ::kill(-pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + terminate_grace;
    // The grace period stops as soon as the child itself is reaped. The SIGKILL below goes out in
    // either case, since other members of the group may still be running.
    while (!try_reap(pid, status) && std::chrono::steady_clock::now() < deadline) {
        wait_for_exit(pidfd, 10);
    }
    ::kill(-pid, SIGKILL);
}

// Alternates between reaping the child and looking at the cancel flag. The first look comes 100 ms
// after the start, so a shorter command returns its own exit code even when the flag is already
// up.
int wait_with_cancel(pid_t pid, const std::atomic<bool>& cancel) {
    // Gives -1 on a kernel without this call; the guard and wait_for_exit both accept that.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    FileDescriptor pidfd_guard(pidfd);
    auto next_poll = std::chrono::steady_clock::now() + std::chrono::milliseconds(cancel_poll_ms);
    int status = 0;
    for (;;) {
        if (try_reap(pid, status)) return exit_code_of(status);
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_poll) {
            if (cancel.load()) {
                end_process_group(pid, pidfd);
                // Collects the child if SIGKILL was what ended it, so no zombie stays behind. If
                // end_process_group has reaped it already, waitpid fails and this returns at once.
                wait_blocking(pid);
                return cancelled_exit_code;
            }
            next_poll = now + std::chrono::milliseconds(cancel_poll_ms);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - now).count();
        // The cast drops fractions, so 0.4 ms left becomes 0; raising it to 1 keeps the loop from
        // spinning.
        wait_for_exit(pidfd, static_cast<int>(std::max<long long>(left, 1)));
    }
}

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// The pointers lead into the strings of `texts`, so that vector must outlive the result and stay
// unchanged. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string path_to_utf8(const std::filesystem::path& path) {
    // Linux paths are UTF-8 byte strings already; nothing is converted.
    return path.native();
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(text);
}

// The usual reasons a program cannot start, in words a user acts on.
std::string start_failure_reason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such file";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOEXEC:
            return "not an executable";
        default:
            return std::strerror(error);
    }
}

// A program with a folder part is used as given. A bare name is looked up in this process's PATH,
// so a PATH override in command.env does not affect which program is started.
std::filesystem::path resolve_executable(const Command& command) {
    if (command.program.has_parent_path()) return command.program;
    const char* path_value = std::getenv("PATH");
    std::filesystem::path found = search_path(command.program, path_value ? path_value : "");
    if (found.empty()) {
        throw std::runtime_error("Cannot start " + path_to_utf8(command.program) +
                                 ": not found in the system folder or PATH");
    }
    return found;
}

int run_command(const Command& command) {
    const std::filesystem::path program = resolve_executable(command);

    // Appending lets several commands share one log.
    FileDescriptor log(command.log.empty()
                           ? -1
                           : ::open(command.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!command.log.empty() && log.get() < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw std::runtime_error("Cannot open log " + path_to_utf8(command.log) + ": " + std::strerror(error));
    }

    FileDescriptor output(command.output.empty()
                              ? -1
                              : ::open(command.output.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600));
    if (!command.output.empty() && output.get() < 0) {
        throw std::runtime_error("Cannot open output file " + path_to_utf8(command.output));
    }

    SpawnSetup spawn;
    // The child gets no input; its output goes to the log (standard output to
    // the output file when there is one) or nowhere. Every other descriptor of
    // ours is close-on-exec, so it inherits nothing else.
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps standard error while the log
    // descriptor itself closes.
    if (log.get() >= 0) {
        posix_spawn_file_actions_adddup2(&spawn.actions, log.get(), STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (output.get() >= 0) {
        posix_spawn_file_actions_adddup2(&spawn.actions, output.get(), STDOUT_FILENO);
    } else {
        // File actions run in the order they were added. Standard error is already in place here,
        // so standard output follows it to the log or to /dev/null.
        posix_spawn_file_actions_adddup2(&spawn.actions, STDERR_FILENO, STDOUT_FILENO);
    }
    // Its own process group, so that a cancel reaches everything it starts;
    // default signal handling and an empty signal mask whatever ours are.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setsigmask(&spawn.attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The resolved path becomes argv[0], ahead of the command's own arguments.
    std::vector<std::string> argv_texts{program.native()};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv = pointers_to(argv_texts);
    // Declared outside the branch because envp points into env_texts and both must last until the
    // spawn.
    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    if (!command.env.empty()) {
        env_texts = merge_environment(current_environment(), command.env);
        envp = pointers_to(env_texts);
    }

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(),
                                    command.env.empty() ? environ : envp.data());
    // The child has its own copies by now, so ours are closed before the wait, and on a failed
    // start too.
    log.reset();
    output.reset();
    if (error != 0) {
        throw std::runtime_error("Cannot start " + path_to_utf8(program) + ": " + start_failure_reason(error) +
                                 " (error " + std::to_string(error) + ")");
    }
    if (command.cancel) return wait_with_cancel(pid, *command.cancel);
    return wait_blocking(pid);
}

// The returned runner keeps the `cancel` pointer, so the flag must outlive it. With a null flag
// the runner comes back unwrapped.
CommandRunner cancellable_runner(CommandRunner runner, const std::atomic<bool>* cancel) {
    if (!cancel) return runner;
    return [runner = std::move(runner), cancel](const Command& command) {
        if (cancel->load()) throw SetupError(cancelled_message);
        Command with_cancel = command;
        with_cancel.cancel = cancel;
        const int exit_code = runner(with_cancel);
        // Also catches a flag raised while the command was finishing, so its exit code is not
        // taken for a result.
        if (cancel->load()) throw SetupError(cancelled_message);
        return exit_code;
    };
}

// Returns what the command wrote to `file` as its log, or empty text when it cannot start, exits
// with a nonzero code or leaves nothing readable. Only SetupError gets through.
std::string capture_output(const CommandRunner& runner, Command command, const std::filesystem::path& file) {
    std::error_code ignored;
    // run_command appends to its log, so text left from an earlier run would otherwise come first
    // in the result.
    std::filesystem::remove(file, ignored);
    command.log = file;
    try {
        if (runner(command) != 0) return {};
    } catch (const SetupError&) {
        throw;  // a cancelled build is not an empty output
    } catch (const std::exception&) {
        return {};
    }
    return files::try_read_text(file, small_file_limit).value_or(std::string());
}

}  // namespace vorn::setup
