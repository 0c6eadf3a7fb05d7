/*
 * Loads a library at run time, calls a function found in it, and checks that failures leave their
 * reason in last_error. The order matters: a function pointer obtained from find_symbol may be
 * called only until its library is unloaded.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "platform/error.h"
#include "platform/shared_object.h"
#include "testing/build_paths.h"

namespace vorn::platform {
namespace {

using ::testing::HasSubstr;

TEST(SharedObjects, LoadFindAndUnload) {
    SharedObject* library = load_shared_object(vorn::build_paths::answer_library());
    ASSERT_NE(library, nullptr) << last_error();
    // The symbol comes without a type, so the cast has to match the function's real signature; the
    // compiler cannot check it.
    auto* answer = reinterpret_cast<int (*)()>(find_symbol(library, "platform_test_answer"));
    ASSERT_NE(answer, nullptr) << last_error();
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(find_symbol(library, "no_such_function"), nullptr);
    EXPECT_THAT(last_error(), HasSubstr("no_such_function"));
    unload_shared_object(library);

    // To dlsym on Linux a null handle means the default search, which would find malloc.
    EXPECT_EQ(find_symbol(nullptr, "malloc"), nullptr);  // never a search of everything loaded
    unload_shared_object(nullptr);
}

TEST(SharedObjects, FilesThatAreNoLibraryGiveTheLoadersReason) {
    const std::string text_file = ::testing::TempDir() + "vorn-not-a-library.so";
    std::FILE* file = std::fopen(text_file.c_str(), "w");
    std::fputs("not a library\n", file);
    // Closing writes the buffered text out, so the loader meets a file with content.
    std::fclose(file);
    EXPECT_EQ(load_shared_object(text_file), nullptr);
    EXPECT_THAT(last_error(), HasSubstr(text_file));
    std::remove(text_file.c_str());

    EXPECT_EQ(load_shared_object("/nowhere/vorn-missing.so"), nullptr);
    EXPECT_THAT(last_error(), HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace vorn::platform
