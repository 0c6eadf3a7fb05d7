// Settings from the command line and from text, and the typed getters,
// including number reading under a process locale with a decimal comma.
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/tests/support/comma_decimal_locale.h"

namespace vorn::shell {
namespace {

using Values = std::map<std::string, std::string>;

// The count is passed apart from the vector so that a case can claim fewer arguments than there
// are. The strings are this function's own copies and are gone once it returns, so the tests also
// rely on Settings keeping copies of keys and values.
Settings from_arguments(std::vector<std::string> arguments, int argc) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // Like the argv of main, the array ends in a null pointer, which argv[argc] reaches when argc
    // is the full length.
    argv.push_back(nullptr);
    Settings settings;
    settings.parse_command_line(argc, argv.data());
    return settings;
}

TEST(SettingsCommandLine, StoresOnlyWellFormedConfigOptions) {
    // The negative argc case uses -5 because -1 would be replaced by the vector's length before
    // the call.
    constexpr int all = -1;  // argc: every argument of the case
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int argc;
        Values stored;
    };
    // What follows the prefix is split at its first equals sign: "a=b=c" gives key "a" and value
    // "b=c", and "=x" gives an empty key. Without an equals sign nothing is stored, while an empty
    // value is.
    const Case cases[] = {
        {"path value with backslashes and colon", {"vorn-app", "--config=vorn.rom=C:\\games\\a.z64"}, all,
         {{"vorn.rom", "C:\\games\\a.z64"}}},
        {"no second equals sign", {"vorn-app", "--config=vorn.rom"}, all, {}},
        {"prefix alone", {"vorn-app", "--config="}, all, {}},
        {"prefix in capitals", {"vorn-app", "--CONFIG=x=1"}, all, {}},
        {"shorter than the prefix", {"vorn-app", "--config", "--conf"}, all, {}},
        {"other prefixes and positional", {"vorn-app", "-config=a=1", "--configx=a=1", "rom.z64"}, all, {}},
        {"empty key", {"vorn-app", "--config==x"}, all, {{"", "x"}}},
        {"empty value", {"vorn-app", "--config=vorn.seconds="}, all, {{"vorn.seconds", ""}}},
        {"value keeps later equals signs", {"vorn-app", "--config=a=b=c"}, all, {{"a", "b=c"}}},
        {"last occurrence wins",
         {"vorn-app", "--config=vorn.haptics=0", "--config=other=1", "--config=vorn.haptics=1"}, all,
         {{"vorn.haptics", "1"}, {"other", "1"}}},
        {"keys are case-sensitive", {"vorn-app", "--config=Key=1", "--config=key=2"}, all,
         {{"Key", "1"}, {"key", "2"}}},
        {"argument zero is never read", {"--config=a=1"}, 1, {}},
        {"argc 1", {"vorn-app", "--config=a=1"}, 1, {}},
        {"argc 0", {"vorn-app", "--config=a=1"}, 0, {}},
        {"negative argc", {"vorn-app", "--config=a=1"}, -5, {}},
        {"argc below the vector's length", {"vorn-app", "--config=a=1", "--config=b=2"}, 2, {{"a", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int argc = c.argc == all ? static_cast<int>(c.arguments.size()) : c.argc;
        // Comparing the whole map also catches an entry that should not have been stored.
        EXPECT_EQ(from_arguments(c.arguments, argc).values(), c.stored);
    }
}

TEST(SettingsCommandLine, NullArgumentVectorStoresNothing) {
    Settings settings;
    // The count claims three arguments, so the null pointer has to be noticed before the count is
    // used.
    settings.parse_command_line(3, nullptr);
    EXPECT_TRUE(settings.values().empty());
}

TEST(SettingsText, KeyValueLinesWithCommentsAndBlanks) {
    Settings settings;
    // Blanks around key and value are dropped, inner ones stay. A # starts a comment only as the
    // first non-blank character, so "other=a#b" keeps its value and "#=x" stores nothing.
    settings.parse_text(
        "  key = value \r\n"
        "# a comment line with = in it\n"
        "other=a#b\n"
        "novalue\n"
        "\n"
        "\t\ttabbed\t=\t1e0\t\n"
        "   # indented comment=1\n"
        "#=x\n"
        "=empty key\n"
        "empty value= \t\r\n"
        " \t = \r\n"
        "\r\n"
        "key=second\n"
        "inner = a b  c\n"
        "last=no newline");
    // Two lines have an empty key: "=empty key" stores a text, then " \t = \r\n" replaces it with
    // the empty value expected here.
    const Values expected{{"key", "second"},          {"other", "a"},       {"tabbed", "1e0"},
                          {"", ""},                   {"empty value", ""},  {"inner", "a b  c"},
                          {"last", "no newline"}};
    EXPECT_EQ(settings.values(), expected);
}

TEST(SettingsText, EmptyTextAndTextsWithoutAssignments) {
    for (const char* text : {"", "\n", "\n\n\r\n", "# only = a comment", "no assignment here\nnor here"}) {
        Settings settings;
        settings.parse_text(text);
        EXPECT_TRUE(settings.values().empty()) << text;
    }
}

TEST(SettingsStrings, PresentEmptyValueIsNotTheFallback) {
    const Settings settings = from_arguments({"vorn-app", "--config=vorn.seconds=", "--config=vorn.rom=a"}, 3);
    EXPECT_EQ(settings.get_string("vorn.seconds", "fallback"), "");
    EXPECT_EQ(settings.get_string("vorn.rom", "fallback"), "a");
    EXPECT_EQ(settings.get_string("vorn.inputs", "fallback"), "fallback");
    // The same stored empty text that get_string returns is no number, so get_number gives its
    // fallback.
    EXPECT_EQ(settings.get_number("vorn.seconds", 7), 7);
}

// Settings that hold `value` under the key "n", exactly as given.
Settings stored_as_n(const std::optional<std::string>& value) {
    // A default Settings lacks the key altogether, which is a different case from a key with an
    // empty value.
    if (!value) return Settings();
    // This goes through the command line because parse_text would trim the value, and cases such
    // as "12 " depend on their blanks.
    return from_arguments({"vorn-app", "--config=n=" + *value}, 2);
}

// No case stores this number, so a result equal to it can only be the fallback.
constexpr double fallback = -42.5;
constexpr uint64_t max_count = std::numeric_limits<uint64_t>::max();

struct NumberCase {
    std::optional<std::string> stored;  // absent: the key is not given
    double number;                      // get_number with `fallback`
};

// Leading blanks are accepted but nothing may follow the number. Overflow and underflow give the
// fallback, not infinity or zero, though a spelled-out "inf" is read. "-0" matches 0 because the
// two compare equal.
const NumberCase number_cases[] = {
    {" 12", 12},
    {"\t\n12", 12},
    {"12", 12},
    {"-3.25", -3.25},
    {"1.5", 1.5},
    {"+.5", 0.5},
    {"1e3", 1000},
    {"0x10", 16},
    {"0x1p3", 8},
    {"-0", 0},
    {"inf", std::numeric_limits<double>::infinity()},
    {"-Infinity", -std::numeric_limits<double>::infinity()},
    {"12 ", fallback},
    {"12s", fallback},
    {"1,5", fallback},
    {"1e400", fallback},
    {"-1e400", fallback},
    {"1e-400", fallback},
    {"", fallback},
    {" ", fallback},
    {"yes", fallback},
    {"0x", fallback},  // the 0 reads, the x is left over
    {std::nullopt, fallback},
};

// Each case is stored and read afresh here, so a caller that switches the locale first covers both
// steps.
void expect_number_cases() {
    for (const NumberCase& c : number_cases) {
        SCOPED_TRACE(c.stored ? "\"" + *c.stored + "\"" : "absent");
        EXPECT_EQ(stored_as_n(c.stored).get_number("n", fallback), c.number);
    }
}

TEST(SettingsNumbers, WholeTextOrFallback) { expect_number_cases(); }

// This stands outside the table because NaN is unequal even to itself, so EXPECT_EQ could not
// pass.
TEST(SettingsNumbers, NotANumberIsANumber) {
    const Settings settings = from_arguments({"vorn-app", "--config=n=nan"}, 2);
    EXPECT_TRUE(std::isnan(settings.get_number("n", fallback)));
}

TEST(SettingsNumbers, TextAfterANulByteIsLeftOver) {
    Settings settings;
    // The lengths are explicit because a plain literal would end at the NUL: 7 counts n, =, 1, 2,
    // NUL, 3 and the newline. The literal is split because "\03" would be a single octal escape.
    settings.parse_text(std::string("n=12\0" "3\n", 7));
    ASSERT_EQ(settings.get_string("n", ""), std::string("12\0" "3", 4));
    EXPECT_EQ(settings.get_number("n", fallback), fallback);
}

// The number of a key is that of its last value, whichever way each value
// came; keys of one length are told apart.
TEST(SettingsNumbers, TheLastValueOfAKeyDecides) {
    struct Case {
        const char* argument;  // from the command line first
        const char* text;      // then parsed
        double ab, ba, abc;    // get_number with `fallback`
    };
    // A later value that is no number also cancels an earlier one: after "ab=1" and "ab=yes", ab
    // reads as the fallback, not 1.
    const Case cases[] = {
        {"", "ab=1\nba=2\nabc=3", 1, 2, 3},
        {"", "ab=1\nab=yes", fallback, fallback, fallback},
        {"", "ab=yes\nab=4", 4, fallback, fallback},
        {"--config=ab=1", "ab=", fallback, fallback, fallback},
        {"--config=ab=", "ab=5", 5, fallback, fallback},
        {"--config=abc=3", "ba=2\nabc=x", fallback, 2, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + " then " + c.text);
        // In the cases with an empty argument it lacks the prefix, so only the text stores
        // anything.
        Settings settings = from_arguments({"vorn-app", c.argument}, 2);
        settings.parse_text(c.text);
        EXPECT_EQ(settings.get_number("ab", fallback), c.ab);
        EXPECT_EQ(settings.get_number("ba", fallback), c.ba);
        EXPECT_EQ(settings.get_number("abc", fallback), c.abc);
        // "a" is never stored; it only begins the other keys, so a match by prefix would fail
        // here.
        EXPECT_EQ(settings.get_number("a", fallback), fallback);
    }
}

struct CountCase {
    std::optional<std::string> stored;
    uint64_t count;
};

// Fractions are cut towards zero, so 7.9 counts as 7; negative numbers and NaN count as 0. From
// 2^64 up the result must be clamped before conversion, since casting such a double to uint64_t is
// undefined.
const CountCase count_cases[] = {
    {"42", 42},
    {"7.9", 7},
    {"0.999", 0},
    {"0", 0},
    {"-5", 0},
    {"-0.5", 0},
    {"nan", 0},
    {"-inf", 0},
    {"0x10", 16},
    {"1e15", 1000000000000000},
    {"18446744073709549568", 18446744073709549568u},  // the largest double below 2^64
    {"18446744073709551616", max_count},              // 2^64
    {"1e30", max_count},
    {"inf", max_count},
    {"1e400", 0},  // out of range: the fallback 0
    {"12s", 0},
    {std::nullopt, 0},
};

void expect_count_cases() {
    for (const CountCase& c : count_cases) {
        SCOPED_TRACE(c.stored ? "\"" + *c.stored + "\"" : "absent");
        EXPECT_EQ(stored_as_n(c.stored).get_count("n"), c.count);
    }
}

TEST(SettingsCounts, NonNegativeWholeCountsThatSaturate) {
    expect_count_cases();
    EXPECT_EQ(Settings().get_count(nullptr), 0u);
}

// A library that switches the process to the user's locale (toolkits and
// input methods do) must not change what a setting reads as.
TEST(SettingsNumbers, ReadTheSameUnderACommaDecimalLocale) {
    testing::CommaDecimalLocale locale;
    char* end = nullptr;
    // Under a decimal comma strtod stops at the point and returns 1. Without this check the test
    // could pass with the locale having no effect.
    ASSERT_NE(std::strtod("1.5", &end), 1.5) << "the locale does not change how strtod reads 1.5";
    expect_number_cases();
    expect_count_cases();
}

}  // namespace
}  // namespace vorn::shell
