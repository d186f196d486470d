#pragma once

#include "console/common/cubit.h"
#include "devices/stepbox/backup/preset_library.h"
#include "devices/stepbox/backup/settings_restore.h"
#include "devices/stepbox/stepbox_device.h"
#include "vantrelle/core/blocking_call.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QPointer>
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
    // Whether `presets` is a listing of the library yet: until then an empty list says
    // nothing.
    bool presetsListed = false;
    bool operator==(const PadSettingsState&) const = default;
};

// The opened pad's settings as files and presets: export, import with a preview, and the
// preset library. Imports and presets go through the same fewest-commands restore as
// vantrelle-cli and stay pending, so the frame's UNDO and SAVE apply to them. The device
// is shared with the pad's other holders and never closed here.
//
// The library's folders are listed and its files read, written and moved only on the
// threads kept for blocking calls (the watcher's checks that a folder exists stay here):
// what sits in the library is anyone's (a folder on a network share that stops answering,
// a hundred large backups), and the window must go on drawing meanwhile. What comes back
// after the holder closed is dropped.
class PadSettingsCubit : public Cubit<PadSettingsState> {
    Q_OBJECT
public:
    PadSettingsCubit(devices::StepboxDevicePtr device, devices::PresetLibrary library,
                     QObject* parent = nullptr);

    bool isWorking() const { return std::holds_alternative<PadSettingsWorking>(state().activity); }

    // Lists the library again; ends once the listing is shown, or dropped because the
    // holder closed or a listing asked for later was shown first. The folders' changes
    // start it by themselves.
    QCoro::Task<> reloadPresets();

    // A settings file (or preset) as it may be applied to this pad: nothing when it is
    // refused, and the state says why.
    QCoro::Task<std::optional<devices::PadSettings>> readFile(QString path);
    QCoro::Task<std::optional<devices::PadSettings>> readPreset(QString name);

    // What applying `target` would change on the pad as it is now (its alias included);
    // nothing when the pad cannot be read.
    QCoro::Task<std::optional<devices::RestorePreview>> preview(devices::PadSettings target);
    // Puts `target` on the pad as pending changes; what was done, or nothing on failure.
    QCoro::Task<std::optional<devices::RestoreReport>> apply(devices::PadSettings target,
                                                             bool withAlias, QString source);
    QCoro::Task<> exportTo(QString path);
    QCoro::Task<> saveAsPreset(QString name);

    // Library chores, no pad involved.
    QCoro::Task<> renamePreset(QString name, QString newName);
    QCoro::Task<> deletePreset(QString name);
    QCoro::Task<> exportPreset(QString name, QString path);

    void close() override;

private:
    void show(PadSettingsActivity activity);
    void watchLibrary();
    // Shows why `settings` is refused, or the holder idle again when it is not.
    std::optional<devices::PadSettings> fitsThisPad(devices::PadSettings settings,
                                                    const QString& source);
    static QCoro::Task<> showAfterListing(QPointer<PadSettingsCubit> self,
                                          PadSettingsActivity outcome);

    // Runs `work(library)` on a blocking-call thread with a copy of the library (a folder
    // name, nothing shared) and hands back its result or its exception.
    template <typename F> auto onLibrary(F work) const {
        return blockingCall([library = m_library, work = std::move(work)]() mutable {
            return work(library);
        });
    }

    const devices::StepboxDevicePtr m_device;
    devices::PresetLibrary m_library;
    // Listings may overlap (each change of a folder starts one); the newest asked for wins.
    quint64 m_listingsAsked = 0;
    quint64 m_listingShown = 0;
    // A preset saved by vantrelle-cli, or the backup of an update, shows up at once.
    QFileSystemWatcher m_watcher;
};

} // namespace vantrelle::console
