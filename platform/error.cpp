/*
 * Each thread sees only the text it set last, however many threads fail.
 */
#include "platform/error.h"

#include <utility>

namespace vorn::platform {

namespace {

thread_local std::string error_text;

}  // namespace

std::string last_error() { return error_text; }

void set_error(std::string text) { error_text = std::move(text); }

}  // namespace vorn::platform
