/*
 * Declares the pad's housekeeping commands and the decoders of their replies. Commands without
 * arguments send only their id. SetAliasCommand sends the alias as UTF-8, cut between characters
 * to fit a frame. The save and discard commands send their list of pending changes as a one-byte
 * bit field. restorePadSettings uses the pending-change commands to learn what a pad held before a
 * restore and to undo it.
 */
#pragma once

#include "devices/stepbox/models/pending_change.h"
#include "devices/stepbox/models/power_stats.h"
#include "devices/protocol/command.h"

#include <optional>

namespace vantrelle::devices {

// Sends the pad into its bootloader for a firmware update.
class JumpToBootloaderCommand : public Command {
public:
    static constexpr int id = 0x0F;
    // No payload: the id alone is sent.
    JumpToBootloaderCommand() : Command(id) {}
};

class GetAliasCommand : public Command {
public:
    static constexpr int id = 0x10;
    GetAliasCommand() : Command(id) {}
};

class SetAliasCommand : public Command {
public:
    static constexpr int id = 0x11;
    // The payload is the UTF-8 alias with a terminating zero when it fits; a longer one is cut at
    // the last character boundary within the frame.
    explicit SetAliasCommand(const QString& alias) : Command(id, buildPayload(alias)) {}

private:
    static QByteArray buildPayload(const QString& alias);
};

class GetPowerStatsCommand : public Command {
public:
    static constexpr int id = 0x14;
    GetPowerStatsCommand() : Command(id) {}
};

class GetPendingChangesCommand : public Command {
public:
    static constexpr int id = 0x30;
    GetPendingChangesCommand() : Command(id) {}
};

class SavePendingChangesCommand : public Command {
public:
    static constexpr int id = 0x31;
    // The list becomes one byte, one bit per PendingChange.
    explicit SavePendingChangesCommand(const std::vector<PendingChange>& changes)
        : Command(id, buildPayload(changes)) {}

private:
    static QByteArray buildPayload(const std::vector<PendingChange>& changes);
};

class DiscardPendingChangesCommand : public Command {
public:
    static constexpr int id = 0x32;
    // Only the listed kinds are discarded; failRestore passes sensorProfile alone.
    explicit DiscardPendingChangesCommand(const std::vector<PendingChange>& changes)
        : Command(id, buildPayload(changes)) {}

private:
    static QByteArray buildPayload(const std::vector<PendingChange>& changes);
};

struct GetAliasResponse {
    // decode always fills it, with the bytes up to the first zero.
    std::optional<QString> alias;
    // The bytes before the first zero, as UTF-8; FormatException when they are not.
    static GetAliasResponse decode(const QByteArray& payload);
};

struct GetPowerStatsResponse {
    // Nine u16 values at the even offsets 0 to 16, in PowerStats field order.
    PowerStats stats;
    static GetPowerStatsResponse decode(const QByteArray& payload);
};

struct GetPendingChangesResponse {
    // Decoded from the bits of byte 0; an empty list means the pad holds nothing unsaved.
    std::vector<PendingChange> changes;
    static GetPendingChangesResponse decode(const QByteArray& payload);
};

} // namespace vantrelle::devices
