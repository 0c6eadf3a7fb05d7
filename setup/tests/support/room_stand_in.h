#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "setup/disk_space.h"

namespace vorn::setup::testing {

// While it lives, every file system answers that it has `bytes` of room left.
class RoomStandIn {
public:
    explicit RoomStandIn(std::uintmax_t bytes)
        : previous_(replace_room_query(
              [bytes](const std::filesystem::path&) { return std::optional<std::uintmax_t>(bytes); })) {}
    ~RoomStandIn() { replace_room_query(std::move(previous_)); }
    RoomStandIn(const RoomStandIn&) = delete;
    RoomStandIn& operator=(const RoomStandIn&) = delete;

private:
    RoomQuery previous_;
};

}  // namespace vorn::setup::testing
