// Crash safety of layout saves: a child process saves two layouts in turn
// until the parent kills it with SIGKILL at a random moment; whatever the
// moment, the layout file is one of the two complete files, never a partial
// or missing one. Runs VORN_FUZZ_SECONDS (default 1) seconds of rounds.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "shell/layout_json.h"
#include "shell/layout_store.h"
#include "shell/tests/support/fuzz.h"
#include "shell/tests/support/scratch_folder.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Saves `first` and `second` in turn until killed, writing one byte to
// `done` after each save; exits with 1 when a save fails, and also when the
// parent has gone away.
[[noreturn]] void save_forever(FileLayoutStore& store, const nlohmann::json& first, const nlohmann::json& second,
                               int done) {
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    for (bool odd = false;; odd = !odd) {
        if (store.save(odd ? second : first)) ::_exit(1);
        if (::write(done, "s", 1) != 1) ::_exit(1);
    }
}

// Waits for the next completed save of the child; false when it died.
bool next_save(int done) {
    char byte = 0;
    return ::read(done, &byte, 1) == 1;
}

TEST(LayoutStoreCrash, AKilledSaveLeavesTheOldOrTheNewFile) {
    testing::ScratchFolder folder;
    const fs::path path = folder.path() / "touch-layout-v2.json";
    FileLayoutStore store(path);
    input::TouchLayout edited = input::make_touch_layout(nullptr);
    for (auto& [name, placement] : edited) placement = {0.123456789, 0.987654321, 0.2, 0.75};
    const nlohmann::json layout_a = layout_to_json(input::make_touch_layout(nullptr));
    const nlohmann::json layout_b = layout_to_json(edited);
    ASSERT_EQ(store.save(layout_b), std::nullopt);
    const std::string text_b = file_text(path);
    auto started = Clock::now();
    ASSERT_EQ(store.save(layout_a), std::nullopt);
    const std::string text_a = file_text(path);
    ASSERT_NE(text_a, text_b);

    // Each kill lands at a random moment of the child's first, second or
    // third save; how long a save takes is followed as the child reports
    // them, since it changes with the load on the disk.
    auto one_save = Clock::now() - started;
    std::mt19937_64 random(std::random_device{}());
    size_t rounds = 0, ended_as_a = 0, ended_as_b = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(testing::budget_seconds());
    while (Clock::now() < end || rounds < 20) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            save_forever(store, layout_b, layout_a, done[1]);
        }
        ::close(done[1]);
        started = Clock::now();
        const int completed = static_cast<int>(random() % 3);
        bool alive = true;
        for (int i = 0; i < completed && alive; ++i) {
            alive = next_save(done[0]);
            const auto now = Clock::now();
            one_save = (one_save * 3 + (now - started)) / 4;
            started = now;
        }
        const auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(one_save).count();
        std::this_thread::sleep_for(std::chrono::nanoseconds(random() % (window + 1)));
        ::kill(child, SIGKILL);
        ::close(done[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(alive && WIFSIGNALED(status)) << "the child stopped saving by itself: a save failed";
        ++rounds;
        const std::string text = file_text(path);
        ended_as_a += text == text_a;
        ended_as_b += text == text_b;
        ASSERT_TRUE(text == text_a || text == text_b) << "round " << rounds << " left:\n" << text;
    }
    std::printf("%zu rounds: %zu ended with the first layout, %zu with the second\n", rounds, ended_as_a,
                ended_as_b);
    EXPECT_GT(ended_as_a, 0u);
    EXPECT_GT(ended_as_b, 0u);
}

}  // namespace
}  // namespace vorn::shell
