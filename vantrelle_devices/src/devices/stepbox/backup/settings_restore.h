#pragma once

#include "devices/stepbox/backup/pad_settings.h"

#include <QStringList>
#include <array>

// Putting a settings file on a pad: what it would change, and the change itself, shared by
// vantrelle-cli's restore and presets and the console's import and presets.
namespace vantrelle::devices {

struct CurveChangeCounts {
    int added = 0;
    int moved = 0;
    int removed = 0;

    bool isEmpty() const { return added == 0 && moved == 0 && removed == 0; }
    bool operator==(const CurveChangeCounts&) const = default;
};

CurveChangeCounts countChanges(const std::vector<PointCommand>& plan);

// What a restore of `target` onto a pad holding `current` sends, before it sends it.
struct RestorePreview {
    // Set when the alias is part of the restore and differs.
    std::optional<QString> aliasBefore;
    std::optional<QString> aliasAfter;
    std::array<CurveChangeCounts, 4> curves; // in kArrowDirections order
    // Differences the pad has no command for (hysteresis).
    QStringList notes;

    bool changesAlias() const { return aliasAfter.has_value(); }
    bool changesNothing() const;
    const CurveChangeCounts& curve(ArrowDirection direction) const {
        return curves[static_cast<std::size_t>(direction)];
    }
    bool operator==(const RestorePreview&) const = default;
};

RestorePreview previewRestore(const PadSettings& current, const PadSettings& target,
                              bool withAlias);

// Whether the pad can keep `alias` whole: at most kMaxAliasBytes of UTF-8, no NUL.
bool padCanKeepAlias(const QString& alias);

struct RestoreReport {
    std::array<CurveChangeCounts, 4> curves;
    bool aliasChanged = false;
};

// A restore that stopped part-way. `step` names the step and the pad's answer; `changed`
// the curves (and "alias") the pad took before, "left (partly)" for the one that failed
// half-done; `putBack` whether the pad was then returned to its state before the restore.
class RestoreFailure : public RecoverableError {
public:
    RestoreFailure(QString step, QStringList changed, bool putBack);

    const QString& step() const { return m_step; }
    const QStringList& changed() const { return m_changed; }
    bool putBack() const { return m_putBack; }

private:
    QString m_step;
    QStringList m_changed;
    bool m_putBack;
};

// Sends the fewest point commands (and the alias when `withAlias`) that turn the pad
// holding `current` into `target`, and reads each changed curve back. Changes stay
// pending. When the pad refuses part-way (or reads back otherwise) and held no pending
// change before, its changes are discarded so it is as it was; a pad that stops
// answering is left alone. Throws RestoreFailure.
QCoro::Task<RestoreReport> restorePadSettings(StepboxDevicePtr pad, PadSettings current,
                                              PadSettings target, bool withAlias);

} // namespace vantrelle::devices
