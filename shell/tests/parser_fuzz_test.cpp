// Mutated settings texts, argument vectors, input recipes and layout files:
// the parsers never crash and only their documented exceptions leave them. A
// layout file that fails to load is never changed. Meant to run under the
// address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "shell/input_recipe.h"
#include "shell/layout_json.h"
#include "shell/layout_store.h"
#include "shell/settings.h"
#include "shell/tests/support/fuzz.h"
#include "shell/tests/support/scratch_folder.h"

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
        std::vector<ScriptStep> steps;
        try {
            read_input_recipe(text, steps);
        } catch (const files::Error& error) {
            // Not JSON, or nested too deep; numbers beyond a double are the parser's too.
            EXPECT_EQ(error.fault(), files::Fault::not_json) << error.what();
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

// The errors a layout document may raise: the JSON reader's (not JSON, too
// deep, a number beyond a double) and the type error of a wrong-typed "version".
void expect_layout_error(const std::exception& error) {
    if (const auto* json_error = dynamic_cast<const nlohmann::json::exception*>(&error)) {
        EXPECT_EQ(json_error->id, 302) << error.what();
    } else if (const auto* reader_error = dynamic_cast<const files::Error*>(&error)) {
        EXPECT_EQ(reader_error->fault(), files::Fault::not_json) << error.what();
    } else {
        ADD_FAILURE() << "undocumented exception: " << error.what();
    }
}

void expect_complete_layout(const input::TouchLayout& layout) {
    EXPECT_EQ(layout.size(), input::touch_controls().size());
    for (const auto& [name, placement] : layout) {
        EXPECT_TRUE(placement.x >= input::placement_min && placement.x <= input::placement_max) << name;
        EXPECT_TRUE(placement.y >= input::placement_min && placement.y <= input::placement_max) << name;
        EXPECT_TRUE(placement.size >= input::size_min && placement.size <= input::size_max) << name;
        EXPECT_TRUE(placement.opacity >= input::opacity_min && placement.opacity <= input::opacity_max) << name;
    }
    EXPECT_EQ(layout_from_json(layout_to_json(layout)), layout) << "a written layout reads back the same";
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the text as the layout file through the store: the file stays as it
// was, and a failed load leaves a backup of exactly its bytes.
void expect_load_keeps_the_file(const testing::ScratchFolder& folder, const std::string& text) {
    const std::filesystem::path path = folder.write("touch-layout-v2.json", text);
    const std::filesystem::path backup = folder.path() / "touch-layout-v2.json.bak";
    std::filesystem::remove(backup);
    bool failed = false;
    try {
        layout_from_json(FileLayoutStore(path).load());
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_EQ(file_text(path), text) << "loading never changes the layout file";
    EXPECT_TRUE(!failed || std::filesystem::exists(backup)) << "a failed load keeps a backup";
    EXPECT_TRUE(!std::filesystem::exists(backup) || file_text(backup) == text);
}

// Every input is read as a document in memory; inputs also go through the
// file store while that has had less than a quarter of the time so far,
// because its backups are flushed to disk and so are slow.
TEST(ParserFuzz, LayoutFiles) {
    const testing::ScratchFolder folder;
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration in_store{};
    const size_t runs = testing::fuzz("layout", testing::CorpusKind::json, [&](const std::string& text) {
        try {
            expect_complete_layout(layout_from_json(files::parse_json(text, "the layout")));
        } catch (const std::exception& error) {
            expect_layout_error(error);
        }
        const auto now = std::chrono::steady_clock::now();
        if (in_store * 4 > now - started) return;
        expect_load_keeps_the_file(folder, text);
        in_store += std::chrono::steady_clock::now() - now;
    });
    EXPECT_GT(runs, 0u);
}

}  // namespace
}  // namespace vorn::shell
