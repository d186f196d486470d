/*
 * Maps each unsaved pad setting to one bit of a byte, using the enum's value as the bit index, and
 * back again. pendingChangesToBits ORs the masks of a list. pendingChangesFromBits walks
 * kPendingChanges to rebuild a list in the table's order. toString gives each change a fixed text.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace vantrelle::devices {

// Settings a pad can hold unsaved, in bit order.
enum class PendingChange { alias, powerSettings, sensorProfile, lightProfile };

// pendingChangesFromBits lists changes in this table's order, so a change left out of this table
// would never be decoded, even with its bit set.
inline constexpr std::array<PendingChange, 4> kPendingChanges = {
    PendingChange::alias, PendingChange::powerSettings, PendingChange::sensorProfile,
    PendingChange::lightProfile};

inline std::uint8_t pendingChangeMask(PendingChange change) {
    // Shifts by the enum's value: alias is 0x01, powerSettings 0x02, sensorProfile 0x04 and
    // lightProfile 0x08.
    return static_cast<std::uint8_t>(1u << static_cast<int>(change));
}

// A change listed twice sets its bit once, and an empty list gives 0.
inline std::uint8_t pendingChangesToBits(const std::vector<PendingChange>& changes) {
    std::uint8_t bits = 0;
    for (PendingChange change : changes)
        bits |= pendingChangeMask(change);
    return bits;
}

// Set bits in table order; bits 4-7 mean nothing to us.
inline std::vector<PendingChange> pendingChangesFromBits(std::uint8_t bits) {
    std::vector<PendingChange> changes;
    for (PendingChange change : kPendingChanges)
        if (bits & pendingChangeMask(change))
            changes.push_back(change);
    return changes;
}

inline QString toString(PendingChange change) {
    switch (change) {
    case PendingChange::alias:
        return QStringLiteral("PendingChange.alias");
    case PendingChange::powerSettings:
        return QStringLiteral("PendingChange.powerSettings");
    case PendingChange::sensorProfile:
        return QStringLiteral("PendingChange.sensorProfile");
    case PendingChange::lightProfile:
        return QStringLiteral("PendingChange.lightProfile");
    }
    // Reached only for a value outside the enum's four, which gets an empty string.
    return {};
}

} // namespace vantrelle::devices
