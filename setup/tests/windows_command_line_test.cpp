/*
 * Checks the strings needed to start a program on Windows: quoted arguments, the joined command
 * line, UTF-8 turned into UTF-16 and the environment block. The cases compare whole results with
 * literals, so a change in quoting or order shows up exactly.
 */
#include <gtest/gtest.h>

#include "setup/windows_command_line.h"

namespace vorn::setup {
namespace {

// Backslashes are doubled only before a quote, whether one in the argument or the closing one: the
// single backslash in a\"b becomes two plus one for the quote, while the pair in a\\b c stays as
// it is.
TEST(WindowsCommandLine, QuotesArgumentsByTheWindowsRules) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain", "plain"},
        {"with blank", "\"with blank\""},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"vertical\vtab", "\"vertical\vtab\""},
        {"C:\\Program\\gcc.exe", "C:\\Program\\gcc.exe"},
        {"C:\\My Folder\\", "\"C:\\My Folder\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"-DVORN_MODULE_ROM_SHA1=\"0\"", "\"-DVORN_MODULE_ROM_SHA1=\\\"0\\\"\""},
        {"a\\\\b c", "\"a\\\\b c\""},
    };
    for (const auto& item : cases) EXPECT_EQ(quote_argument(item.argument), item.quoted) << item.argument;
}

TEST(WindowsCommandLine, JoinsTheQuotedProgramAndArguments) {
    Command command{.program = "C:\\Tools Dir\\gcc.exe", .args = {"-c", "", "a b"}};
    EXPECT_EQ(command_line(command), "\"C:\\Tools Dir\\gcc.exe\" -c \"\" \"a b\"");
}

TEST(WindowsCommandLine, ConvertsUtf8AndReplacesInvalidBytes) {
    EXPECT_EQ(utf8_to_wide(""), u"");
    EXPECT_EQ(utf8_to_wide("a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC");
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80"), u"\U0001F600");
    // Each invalid or cut-off byte becomes one U+FFFD.
    EXPECT_EQ(utf8_to_wide("x\xFFy\xC3"), u"x\uFFFDy\uFFFD");
    EXPECT_EQ(utf8_to_wide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is invalid
}

TEST(WindowsCommandLine, EnvironmentBlockDropsOverriddenNamesIgnoringCase) {
    const std::vector<std::u16string> inherited = {u"=C:=C:\\work", u"PATH=C:\\bin", u"PATHEXT=.EXE", u"Home=x",
                                                   u"NOEQUALS"};
    // Built by count, because a literal holding just a NUL would be read as an empty string.
    const std::u16string nul(1, u'\0');
    EXPECT_EQ(windows_environment_block(inherited, {{"Path", "D:\\tools"}}),
              u"=C:=C:\\work" + nul + u"PATHEXT=.EXE" + nul + u"Home=x" + nul + u"NOEQUALS" + nul +
                  u"Path=D:\\tools" + nul + nul);
    // A name that only begins like an inherited one removes nothing; duplicates are all appended.
    EXPECT_EQ(windows_environment_block({u"PATH=C:\\bin"}, {{"PAT", "1"}, {"PAT", "2"}}),
              u"PATH=C:\\bin" + nul + u"PAT=1" + nul + u"PAT=2" + nul + nul);
    // Without any entry just the closing NUL remains.
    EXPECT_EQ(windows_environment_block({}, {}), nul);
}

}  // namespace
}  // namespace vorn::setup
