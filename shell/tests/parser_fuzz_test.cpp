// Mutated settings texts, argument vectors and input recipes: the parsers
// never crash and only their documented exceptions leave them. Meant to run
// under the address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/input_recipe.h"
#include "shell/settings.h"
#include "shell/tests/support/fuzz.h"

namespace vorn::shell {
namespace {

bool has_edge_blank(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

void read_every_value(const Settings& settings) {
    for (const auto& [key, value] : settings.values()) {
        settings.get_number(key, 0);
        settings.get_count(key.c_str());
    }
}

TEST(ParserFuzz, SettingsTexts) {
    const size_t runs = testing::fuzz("settings", testing::CorpusKind::text, [](const std::string& text) {
        Settings settings;
        settings.parse_text(text);
        for (const auto& [key, value] : settings.values()) {
            for (const std::string_view part : {std::string_view(key), std::string_view(value)}) {
                EXPECT_EQ(part.find_first_of("#\n"), std::string_view::npos) << part;
                EXPECT_FALSE(has_edge_blank(part)) << part;
            }
            EXPECT_EQ(key.find('='), std::string::npos) << key;
        }
        read_every_value(settings);
    });
    EXPECT_GT(runs, 0u);
}

// Each line of an input is one argument; index 0 is the program.
TEST(ParserFuzz, CommandLines) {
    const size_t runs = testing::fuzz("settings", testing::CorpusKind::text, [](const std::string& text) {
        std::vector<std::string> arguments;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) arguments.push_back(line.c_str());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        Settings settings;
        settings.parse_command_line(static_cast<int>(arguments.size()), argv.data());
        std::set<std::string> given;
        for (size_t i = 1; i < arguments.size(); ++i) given.insert(arguments[i]);
        for (const auto& [key, value] : settings.values())
            EXPECT_TRUE(given.contains("--config=" + key + "=" + value)) << key << "=" << value;
        read_every_value(settings);
    });
    EXPECT_GT(runs, 0u);
}

TEST(ParserFuzz, InputRecipes) {
    const size_t runs = testing::fuzz("recipe", testing::CorpusKind::json, [](const std::string& text) {
        std::istringstream in(text);
        std::vector<ScriptStep> steps;
        try {
            read_input_recipe(in, steps);
        } catch (const nlohmann::json::parse_error&) {
        } catch (const nlohmann::json::type_error& error) {
            EXPECT_TRUE(error.id == 302 || error.id == 304 || error.id == 306) << error.what();
        } catch (const nlohmann::json::out_of_range& error) {
            // 406: the parser's report of a number beyond a double.
            EXPECT_TRUE(error.id == 401 || error.id == 406) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "undocumented exception: " << error.what();
        }
        for (const ScriptStep& step : steps) {
            EXPECT_FALSE(step.started);
            EXPECT_FALSE(step.released);
            EXPECT_FALSE(step.release_field.has_value());
        }
    });
    EXPECT_GT(runs, 0u);
}

}  // namespace
}  // namespace vorn::shell
