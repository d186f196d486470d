#pragma once

#include <cstdint>

namespace vantrelle::devices {

// The live reading of one arrow panel.
struct ArrowState {
    bool pressed = false;
    double position = 0.0; // across the panel, nominally -1..1
    double force = 0.0;    // normalised, nominally 0..1
    std::uint16_t leftSensor = 0;
    std::uint16_t rightSensor = 0;

    bool operator==(const ArrowState&) const = default;
};

} // namespace vantrelle::devices
