#pragma once

#include "common/cubit.h"
#include "devices/stepbox/backup/preset_library.h"
#include "devices/stepbox/backup/settings_restore.h"
#include "devices/stepbox/stepbox_device.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::console {

struct PadSettingsIdle {
    bool operator==(const PadSettingsIdle&) const = default;
};
// A task that talks to the pad; the page offers nothing else meanwhile.
struct PadSettingsWorking {
    QString task;
    bool operator==(const PadSettingsWorking&) const = default;
};
struct PadSettingsDone {
    QString message;
    bool operator==(const PadSettingsDone&) const = default;
};
struct PadSettingsFailure {
    QString message;
    bool operator==(const PadSettingsFailure&) const = default;
};
using PadSettingsActivity =
    std::variant<PadSettingsIdle, PadSettingsWorking, PadSettingsDone, PadSettingsFailure>;

struct PadSettingsState {
    PadSettingsActivity activity;
    QList<devices::PresetEntry> presets;
    bool operator==(const PadSettingsState&) const = default;
};

// The opened pad's settings as files and presets: export, import with a preview, and the
// preset library. Imports and presets go through the same fewest-commands restore as
// vantrelle-cli and stay pending, so the frame's UNDO and SAVE apply to them. The device
// is shared with the pad's other holders and never closed here.
class PadSettingsCubit : public Cubit<PadSettingsState> {
    Q_OBJECT
public:
    PadSettingsCubit(devices::StepboxDevicePtr device, devices::PresetLibrary library,
                     QObject* parent = nullptr);

    bool isWorking() const { return std::holds_alternative<PadSettingsWorking>(state().activity); }

    void reloadPresets();

    // A settings file (or preset) as it may be applied to this pad: nothing when it is
    // refused, and the state says why.
    std::optional<devices::PadSettings> readFile(const QString& path);
    std::optional<devices::PadSettings> readPreset(const QString& name);

    // What applying `target` would change on the pad as it is now (its alias included);
    // nothing when the pad cannot be read.
    QCoro::Task<std::optional<devices::RestorePreview>> preview(devices::PadSettings target);
    // Puts `target` on the pad as pending changes; what was done, or nothing on failure.
    QCoro::Task<std::optional<devices::RestoreReport>> apply(devices::PadSettings target,
                                                             bool withAlias, QString source);
    QCoro::Task<> exportTo(QString path);
    QCoro::Task<> saveAsPreset(QString name);

    // Library chores, no pad involved.
    void renamePreset(const QString& name, const QString& newName);
    void deletePreset(const QString& name);
    void exportPreset(const QString& name, const QString& path);

    void close() override;

private:
    void show(PadSettingsActivity activity);
    void watchLibrary();
    std::optional<devices::PadSettings> fitsThisPad(devices::PadSettings settings,
                                                    const QString& source);

    const devices::StepboxDevicePtr m_device;
    devices::PresetLibrary m_library;
    // A preset saved by vantrelle-cli, or the backup of an update, shows up at once.
    QFileSystemWatcher m_watcher;
};

} // namespace vantrelle::console
