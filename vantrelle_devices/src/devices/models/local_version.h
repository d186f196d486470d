#pragma once

#include "devices/models/version.h"

#include <cstdint>

namespace vantrelle::devices {

// The version a device reports about itself: 8-bit major and minor, 16-bit patch.
class LocalVersion : public Version {
public:
    LocalVersion(std::uint8_t maj, std::uint8_t min, std::uint16_t pat) : Version{maj, min, pat} {}
    LocalVersion(const LocalVersion&) = default;
    LocalVersion& operator=(const LocalVersion&) = default;

    bool operator==(const LocalVersion& other) const { return sameNumbers(other); }
};

} // namespace vantrelle::devices
