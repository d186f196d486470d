#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace vantrelle::devices {

enum class ArrowDirection { left, down, up, right };

inline constexpr std::array<ArrowDirection, 4> kArrowDirections = {
    ArrowDirection::left, ArrowDirection::down, ArrowDirection::up, ArrowDirection::right};

// The direction's byte on the wire: 1 to 4 in panel order.
inline std::uint8_t directionToByte(ArrowDirection direction) {
    return static_cast<std::uint8_t>(static_cast<int>(direction) + 1);
}

// The two panels that share an edge with `direction`: a step on one shakes the other.
// Left and right lie either side of up and down.
inline std::array<ArrowDirection, 2> adjacentArrows(ArrowDirection direction) {
    if (direction == ArrowDirection::left || direction == ArrowDirection::right)
        return {ArrowDirection::down, ArrowDirection::up};
    return {ArrowDirection::left, ArrowDirection::right};
}

// "left", "down", "up", "right"
inline QString directionName(ArrowDirection direction) {
    switch (direction) {
    case ArrowDirection::left:
        return QStringLiteral("left");
    case ArrowDirection::down:
        return QStringLiteral("down");
    case ArrowDirection::up:
        return QStringLiteral("up");
    case ArrowDirection::right:
        return QStringLiteral("right");
    }
    return {};
}

inline QString toString(ArrowDirection direction) {
    return QStringLiteral("ArrowDirection.") + directionName(direction);
}

} // namespace vantrelle::devices
