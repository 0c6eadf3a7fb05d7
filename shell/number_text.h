// Numbers as the telemetry lines write them in text: whole numbers below
// 10^15 in magnitude as plain integers, anything else as "%.14g" would print
// it in the "C" locale, whatever locale the process runs in.
#pragma once

#include <string>

namespace vorn::shell {

std::string number_text(double x);

}  // namespace vorn::shell
