// A point of two doubles, in whatever space its holder names.
#pragma once

namespace vorn::input {

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

}  // namespace vorn::input
