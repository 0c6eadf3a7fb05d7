/*
 * Checks the program's own folder and the per-user data folder. The latter depends on environment
 * variables, which belong to the whole process, so each case sets or unsets both of them before
 * calling pref_path instead of inheriting values from the case before.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/error.h"
#include "platform/paths.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

TEST(Paths, BasePathIsTheProgramsFolderWithASeparator) {
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(base_path(), program.parent_path().string() + "/");
    // Equal addresses show that both calls refer to one stored string.
    EXPECT_EQ(&base_path(), &base_path());  // looked up once
}

TEST(Paths, PrefPathFollowsTheXdgRules) {
    std::string pattern = (fs::temp_directory_path() / "vorn-pref-XXXXXX").string();
    const fs::path scratch = ::mkdtemp(pattern.data());
    const std::string data = (scratch / "data").string();
    const std::string home = (scratch / "home").string();
    const struct {
        const char* name;
        const char* data_home;  // null: unset
        const char* home;
        const char* organisation;
        std::string expected;
    } cases[] = {
        {"data home", data.c_str(), home.c_str(), "", data + "/Dunehaven64/"},
        {"organisation", data.c_str(), home.c_str(), "Org", data + "/Org/Dunehaven64/"},
        {"empty data home", "", home.c_str(), "", home + "/.local/share/Dunehaven64/"},
        {"home only", nullptr, home.c_str(), "", home + "/.local/share/Dunehaven64/"},
        {"neither", nullptr, nullptr, "", ""},
    };
    for (const auto& item : cases) {
        // A null pointer removes the variable, while "" sets it to empty. Both must lead to the
        // fallback below HOME.
        if (item.data_home) ::setenv("XDG_DATA_HOME", item.data_home, 1); else ::unsetenv("XDG_DATA_HOME");
        if (item.home) ::setenv("HOME", item.home, 1); else ::unsetenv("HOME");
        EXPECT_EQ(pref_path(item.organisation, "Dunehaven64"), item.expected) << item.name;
        // An empty result means failure. Otherwise the folder must exist on return, parents
        // included: nothing here creates "data" or "home" beforehand.
        if (item.expected.empty()) {
            EXPECT_EQ(last_error(), "neither XDG_DATA_HOME nor HOME is set");
        } else {
            EXPECT_TRUE(fs::is_directory(item.expected)) << item.name;
        }
    }
    ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    // A plain file already holds the name, so the folder cannot be created.
    std::ofstream(scratch / "Blocked") << "a file where the folder belongs";
    EXPECT_EQ(pref_path("", "Blocked"), "");
    // Searching backwards from position 0 tests for a prefix, leaving the system's reason after it
    // open.
    EXPECT_EQ(last_error().rfind("cannot create " + (scratch / "Blocked").string() + ": ", 0), 0u) << last_error();
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace vorn::platform
