/*
 * Turns text or a file into a JSON value, or into a files::Error that names the source. Text goes
 * through a SAX parse into a builder that counts open containers, and both file readers fetch the
 * text under the caller's size limit before handing it to that same parse.
 */
#include <nlohmann/json.hpp>

#include "files/files.h"

namespace vorn::files {

namespace {

using json = nlohmann::json;

// The library's document builder, with the nesting depth counted as the
// parser goes: a document deeper than the limit stops the parse before the
// value exists, so no recursive copy, comparison or destruction of it can
// ever run out of stack.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    // With true, the base throws on a syntax error, which parse_json catches to keep the parser's
    // own account.
    explicit DepthLimitedBuilder(json& result) : json_sax_dom_parser(result, true) {}

    // These methods hide the base's rather than override them, so sax_parse must be given a
    // pointer to this type for the depth to be counted.
    bool start_object(std::size_t elements) { return enter() && json_sax_dom_parser::start_object(elements); }
    bool start_array(std::size_t elements) { return enter() && json_sax_dom_parser::start_array(elements); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }
    bool too_deep() const { return too_deep_; }

private:
    // Objects and arrays share one count: the 512th open container is accepted, the 513th returns
    // false and ends the parse.
    bool enter() {
        too_deep_ = ++depth_ > json_depth_limit;
        return !too_deep_;
    }

    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

Error not_json(std::string_view name, const std::string& why) {
    return Error::with_cause(Fault::not_json, std::string(name) + " is not valid JSON: " + why, why);
}

}  // namespace

json parse_json(std::string_view text, std::string_view name, JsonExtent extent) {
    json result;
    DepthLimitedBuilder builder(result);
    try {
        const bool parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                            extent == JsonExtent::whole_text);
        // A false result without an exception is how a refused container shows up here.
        if (!parsed) {
            throw not_json(name, builder.too_deep() ? "nested deeper than " + std::to_string(json_depth_limit) +
                                                          " levels"
                                                    : "the parse stopped");
        }
    } catch (const json::exception& error) {
        throw not_json(name, error.what());
    }
    return result;
}

json read_json(const std::filesystem::path& path, std::uint64_t max_bytes, JsonExtent extent) {
    return parse_json(read_text(path, max_bytes), path.string(), extent);
}

std::optional<json> try_read_json(const std::filesystem::path& path, std::uint64_t max_bytes, Problem* problem,
                                  JsonExtent extent) {
    // On failure try_read_text has already filled `problem`.
    const std::optional<std::string> text = try_read_text(path, max_bytes, problem);
    if (!text) return std::nullopt;
    try {
        return parse_json(*text, path.string(), extent);
    } catch (const Error& error) {
        if (problem) *problem = Problem{error.fault(), error.what()};
    }
    return std::nullopt;
}

}  // namespace vorn::files
