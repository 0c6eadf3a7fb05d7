// Names a listed function cannot take: the generated C defines every function
// under its own name, so a C keyword, a name the generated code, the runtime
// header (with the C headers it includes) or the module's main source already
// uses, or a C library function the module calls would only fail later in the
// C compiler with an unrelated message. The Vrc tests compile every other name
// those sources contain, so a name the header gains must be added here.
#pragma once

#include <string_view>

namespace vrc_tool {

bool is_reserved_function_name(std::string_view name);

}  // namespace vrc_tool
