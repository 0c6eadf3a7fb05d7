// Names a listed function cannot take: the generated C defines every function
// under its own name, so a C keyword or a name the runtime header already
// defines would only fail later in the C compiler with an unrelated message.
#pragma once

#include <string_view>

namespace vrc_tool {

bool is_reserved_function_name(std::string_view name);

}  // namespace vrc_tool
