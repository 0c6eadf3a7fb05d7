/*
 * Exercises the logger by capturing standard output and comparing the complete text, which covers
 * prefix, level filter and line ends together. The current level is shared by the whole process
 * and outlives a test, so a test whose output depends on it sets it first. Each capture is ended
 * before the next one starts.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"

namespace {

using vorn::log::Level;

// Line ends are dropped, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Sends one message per level, each with a different conversion, so the result shows both which
// levels pass and that arguments are formatted: 0xff through %x becomes "ff".
std::string log_all_levels() {
    ::testing::internal::CaptureStdout();
    vorn::log::debug("d %d", 1);
    vorn::log::info("i %s", "two");
    vorn::log::warning("w %c", '3');
    vorn::log::error("e %x", 0xff);
    return ::testing::internal::GetCapturedStdout();
}

TEST(LogTest, WritesLevelsAtOrAboveTheCurrentOne) {
    struct Case {
        Level level;
        const char* expected;
    };
    const Case cases[] = {
        {Level::debug, "DEBUG:VORN: d 1\nINFO:VORN: i two\nWARNING:VORN: w 3\nERROR:VORN: e ff\n"},
        {Level::info, "INFO:VORN: i two\nWARNING:VORN: w 3\nERROR:VORN: e ff\n"},
        {Level::warning, "WARNING:VORN: w 3\nERROR:VORN: e ff\n"},
        {Level::error, "ERROR:VORN: e ff\n"},
    };
    for (const Case& c : cases) {
        vorn::log::set_level(c.level);
        EXPECT_EQ(log_all_levels(), c.expected) << static_cast<int>(c.level);
        // Error passes at each of the four settings, debug only when debug itself is the setting.
        EXPECT_TRUE(vorn::log::enabled(Level::error));
        EXPECT_EQ(vorn::log::enabled(Level::debug), c.level == Level::debug);
    }
}

TEST(LogTest, WriteTakesFormattedTextAndIgnoresUnknownLevels) {
    vorn::log::set_level(Level::debug);
    ::testing::internal::CaptureStdout();
    // The percent sign has to come out unchanged, which would fail if write treated its text as a
    // format.
    vorn::log::write("100% as given", Level::warning);
    // Both numbers are dropped even at the debug setting: the expected text holds no "never".
    vorn::log::write("never", static_cast<Level>(5));
    vorn::log::write("never", static_cast<Level>(-1));
    // An empty message still produces its prefix and line end.
    vorn::log::info("%s", "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "WARNING:VORN: 100% as given\nINFO:VORN: \n");
}

TEST(LogTest, ParseLevelAcceptsOnlyTheExactWords) {
    struct Case {
        const char* word;
        bool accepted;
        Level level;
    };
    const Case cases[] = {
        {"debug", true, Level::debug},   {"info", true, Level::info},   {"warning", true, Level::warning},
        {"error", true, Level::error},   {"Debug", false, Level::info}, {" info", false, Level::info},
        {"warn", false, Level::info},    {"", false, Level::info},      {"error ", false, Level::info},
    };
    for (const Case& c : cases) {
        // Starts as info so that a rejected word can be seen to leave the caller's value alone.
        Level level = Level::info;
        EXPECT_EQ(vorn::log::parse_level(c.word, level), c.accepted) << "'" << c.word << "'";
        EXPECT_EQ(level, c.level) << "'" << c.word << "'";
    }
}

// The attribute lets the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it after the parameter list of a definition.
std::string format_text(const char* text, ...) __attribute__((format(printf, 1, 2)));
// Wraps the variadic arguments in the va_list that vorn::log::format takes.
std::string format_text(const char* text, ...) {
    va_list args;
    va_start(args, text);
    std::string result = vorn::log::format(text, args);
    va_end(args);
    return result;
}

TEST(LogTest, FormatMeasuresThenFills) {
    EXPECT_EQ(format_text("%s-%04d", "rom", 7), "rom-0007");
    EXPECT_EQ(format_text("%s", ""), "");
    // With the brackets the result is 10002 characters, so a short fixed buffer would cut it.
    const std::string long_text(10000, 'x');
    EXPECT_EQ(format_text("[%s]", long_text.c_str()), "[" + long_text + "]");
}

TEST(LogTest, LinesFromTwoThreadsStayWhole) {
    vorn::log::set_level(Level::info);
    const std::string a(5000, 'a');
    const std::string b(5000, 'b');
    constexpr int lines_per_thread = 200;
    ::testing::internal::CaptureStdout();
    auto writer = [](const std::string& text) {
        for (int i = 0; i < lines_per_thread; ++i) {
            vorn::log::info("%s", text.c_str());
        }
    };
    std::thread first(writer, std::cref(a));
    std::thread second(writer, std::cref(b));
    // Both threads must finish before the capture ends, or some of the 400 lines would be missing
    // from it.
    first.join();
    second.join();
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u * lines_per_thread);
    int as = 0;
    for (const std::string& line : lines) {
        // Each line must be purely one thread's text; two interleaved writes would match neither.
        ASSERT_TRUE(line == "INFO:VORN: " + a || line == "INFO:VORN: " + b) << line.substr(0, 40);
        as += line == "INFO:VORN: " + a;
    }
    // With 400 lines in total, 200 from the first thread leaves exactly 200 for the second.
    EXPECT_EQ(as, lines_per_thread);
}

}  // namespace
