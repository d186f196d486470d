#pragma once

#include <cstdint>

namespace vantrelle::devices {

// Nine raw figures of the pad's USB power supply, in the order the pad sends them.
// Nothing in the console interprets them.
struct PowerStats {
    std::uint16_t value0 = 0;
    std::uint16_t value1 = 0;
    std::uint16_t value2 = 0;
    std::uint16_t value3 = 0;
    std::uint16_t value4 = 0;
    std::uint16_t value5 = 0;
    std::uint16_t value6 = 0;
    std::uint16_t value7 = 0;
    std::uint16_t value8 = 0;

    bool operator==(const PowerStats&) const = default;
};

} // namespace vantrelle::devices
