/*
 * Drives the pad settings screen. Its state pairs the current activity (idle, working, done or
 * failure) with the preset list: show replaces only the activity and reloadPresets replaces only
 * the list. A file-system watcher on the library's data, presets and backups folders reloads the
 * list when they change, adding each folder once it exists. readFile and readPreset return
 * settings only after fitsThisPad has checked them against this pad's type and alias limit. The
 * pad coroutines keep a QPointer and their own copy of the device pointer, so a cubit destroyed
 * during a read reports nothing.
 */
#include "device/stepbox/state/pad_settings_cubit.h"

#include "devices/protocol_device.h"
#include "vantrelle/core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace vantrelle::console {

using namespace devices;

PadSettingsCubit::PadSettingsCubit(StepboxDevicePtr device, PresetLibrary library, QObject* parent)
    : Cubit(PadSettingsState{PadSettingsIdle{}, {}}, parent), m_device(std::move(device)),
      m_library(std::move(library)) {
    // Each change checks again which folders now exist; after close the watcher has no paths, and
    // the isClosed check covers a signal that arrives anyway.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (isClosed())
            return;
        watchLibrary();
        reloadPresets();
    });
    watchLibrary();
    reloadPresets();
}

void PadSettingsCubit::close() {
    // The guard skips the call when nothing is watched, because QFileSystemWatcher warns about an
    // empty path list.
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    Cubit::close();
}

void PadSettingsCubit::watchLibrary() {
    // The folders appear with the first preset or backup: the data folder tells when.
    for (const QString& folder : {m_library.dataDirectory(), m_library.presetsDirectory(),
                                  m_library.backupsDirectory()})
        if (QFileInfo::exists(folder) && !m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
}

void PadSettingsCubit::show(PadSettingsActivity activity) {
    // Copies the whole state, so the preset list is kept and only the activity changes.
    PadSettingsState next = state();
    next.activity = std::move(activity);
    safeEmit(std::move(next));
}

void PadSettingsCubit::reloadPresets() {
    PadSettingsState next = state();
    next.presets = m_library.entries();
    safeEmit(std::move(next));
}

std::optional<PadSettings> PadSettingsCubit::fitsThisPad(PadSettings settings,
                                                         const QString& source) {
    // A device that is not a ProtocolDevice counts as "stepbox"; the file's deviceType must match
    // this text exactly.
    QString padType = QStringLiteral("stepbox");
    if (const auto* device = dynamic_cast<const ProtocolDevice*>(m_device.get()))
        padType = deviceTypeName(device->deviceType());
    QString reason;
    // The type is checked first, so settings for another device report only the type mismatch,
    // even when their alias is also bad.
    if (settings.deviceType != padType)
        reason = QStringLiteral("it holds the settings of a device of type %1, and this pad is "
                                "of type %2")
                     .arg(settings.deviceType, padType);
    else if (settings.alias && !padCanKeepAlias(*settings.alias))
        reason = QStringLiteral("its alias is not one the pad can keep (at most %1 bytes of "
                                "UTF-8, no NUL)")
                     .arg(kMaxAliasBytes);
    if (reason.isEmpty())
        return settings;
    // A refusal is shown as a failure activity and the caller receives nothing.
    show(PadSettingsFailure{QStringLiteral("%1 is refused: %2").arg(source, reason)});
    return std::nullopt;
}

std::optional<PadSettings> PadSettingsCubit::readFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QString problem;
    PadSettings settings;
    try {
        // Only FormatException is caught here; the message names the file, not its full path.
        settings = padSettingsFromFileContents(readPadSettingsFileContents(path));
    } catch (const FormatException& error) { // unreadable, or not a settings file
        problem = error.message();
    }
    if (!problem.isEmpty()) {
        show(PadSettingsFailure{QStringLiteral("%1 is refused: %2").arg(name, problem)});
        return std::nullopt;
    }
    return fitsThisPad(std::move(settings), name);
}

std::optional<PadSettings> PadSettingsCubit::readPreset(const QString& name) {
    // Read again: the list may be older than the file.
    const std::optional<PresetEntry> entry = m_library.find(name);
    if (!entry) {
        reloadPresets();
        show(PadSettingsFailure{QStringLiteral("The preset \"%1\" is gone").arg(name)});
        return std::nullopt;
    }
    // The preset exists but could not be read; the library's problem text is shown.
    if (!entry->settings) {
        show(PadSettingsFailure{
            QStringLiteral("\"%1\" is refused: %2").arg(entry->title(), entry->problem)});
        return std::nullopt;
    }
    return fitsThisPad(*entry->settings, QStringLiteral("\"%1\"").arg(entry->title()));
}

QCoro::Task<std::optional<RestorePreview>> PadSettingsCubit::preview(PadSettings target) {
    QPointer<PadSettingsCubit> self(this);
    const auto device = m_device;
    show(PadSettingsWorking{QStringLiteral("Reading the pad's settings...")});
    std::optional<RestorePreview> preview;
    QString failure;
    try {
        const PadSettings current = co_await readPadSettings(device);
        preview = previewRestore(current, target, true);
    } catch (const RecoverableError& error) {
        failure = QStringLiteral("The pad's settings could not be read: ") + error.toString();
    }
    if (!self)
        co_return std::nullopt;
    // Success goes back to idle rather than done, because the preview itself is handed to the
    // caller.
    self->show(preview ? PadSettingsActivity(PadSettingsIdle{})
                       : PadSettingsActivity(PadSettingsFailure{failure}));
    co_return preview;
}

QCoro::Task<std::optional<RestoreReport>> PadSettingsCubit::apply(PadSettings target,
                                                                   bool withAlias, QString source) {
    QPointer<PadSettingsCubit> self(this);
    const auto device = m_device;
    show(PadSettingsWorking{QStringLiteral("Applying %1...").arg(source)});
    std::optional<RestoreReport> report;
    PadSettingsActivity outcome;
    try {
        // Read again right before: the pad may have changed while the preview was open.
        const PadSettings current = co_await readPadSettings(device);
        // report stays empty on any failure, so the caller can tell that the restore did not
        // happen.
        report = co_await restorePadSettings(device, current, target, withAlias);
        outcome = PadSettingsDone{QStringLiteral("%1 applied. The changes are pending: SAVE keeps "
                                                 "them, UNDO drops them.")
                                      .arg(source)};
    } catch (const RestoreFailure& failure) {
        outcome = PadSettingsFailure{QStringLiteral("%1 could not be applied: %2")
                                         .arg(source, failure.message())};
    } catch (const RecoverableError& error) {
        outcome = PadSettingsFailure{QStringLiteral("%1 could not be applied: %2")
                                         .arg(source, error.toString())};
    }
    // The report is returned even when the cubit is gone and nothing was shown.
    if (self)
        self->show(std::move(outcome));
    co_return report;
}

QCoro::Task<> PadSettingsCubit::exportTo(QString path) {
    QPointer<PadSettingsCubit> self(this);
    const auto device = m_device;
    show(PadSettingsWorking{QStringLiteral("Reading the pad's settings...")});
    PadSettingsActivity outcome;
    try {
        const PadSettings settings = co_await readPadSettings(device);
        // A write error uses the same failure text as a read error, as long as it is a
        // RecoverableError.
        writePadSettingsFile(path, settings);
        outcome = PadSettingsDone{QStringLiteral("Settings exported to %1").arg(path)};
    } catch (const RecoverableError& error) {
        outcome = PadSettingsFailure{QStringLiteral("The settings could not be exported: ") +
                                     error.toString()};
    }
    if (self)
        self->show(std::move(outcome));
}

QCoro::Task<> PadSettingsCubit::saveAsPreset(QString name) {
    QPointer<PadSettingsCubit> self(this);
    const auto device = m_device;
    show(PadSettingsWorking{QStringLiteral("Reading the pad's settings...")});
    std::optional<PadSettings> settings;
    QString failure;
    try {
        settings = co_await readPadSettings(device);
    } catch (const RecoverableError& error) {
        failure = error.toString();
    }
    // Checked only after the read, so nothing is saved into the library once the cubit is closed.
    if (!self || self->isClosed())
        co_return;
    PadSettingsActivity outcome;
    try {
        // A failed read is rethrown so both kinds of failure share one message path; only
        // PresetLibraryError shows its bare message, and other errors show toString().
        if (!settings)
            throw GenericException(failure);
        m_library.save(name, *settings);
        outcome = PadSettingsDone{QStringLiteral("Preset \"%1\" saved").arg(name)};
    } catch (const RecoverableError& error) {
        outcome = PadSettingsFailure{QStringLiteral("The preset could not be saved: ") +
                                     (dynamic_cast<const PresetLibraryError*>(&error)
                                          ? error.message()
                                          : error.toString())};
    }
    // The list is reloaded whether or not the save worked, then the outcome is shown, so these
    // arrive as two separate states.
    reloadPresets();
    show(std::move(outcome));
}

void PadSettingsCubit::renamePreset(const QString& name, const QString& newName) {
    PadSettingsActivity outcome;
    try {
        m_library.rename(name, newName);
        outcome = PadSettingsDone{QStringLiteral("Renamed to \"%1\"").arg(newName)};
    } catch (const PresetLibraryError& error) {
        outcome = PadSettingsFailure{QStringLiteral("Could not rename: ") + error.message()};
    }
    // Only PresetLibraryError is caught; any other exception leaves before the list is reloaded.
    reloadPresets();
    show(std::move(outcome));
}

void PadSettingsCubit::deletePreset(const QString& name) {
    PadSettingsActivity outcome;
    try {
        m_library.remove(name);
        outcome = PadSettingsDone{QStringLiteral("Deleted \"%1\"").arg(name)};
    } catch (const PresetLibraryError& error) {
        outcome = PadSettingsFailure{QStringLiteral("Could not delete: ") + error.message()};
    }
    reloadPresets();
    show(std::move(outcome));
}

void PadSettingsCubit::exportPreset(const QString& name, const QString& path) {
    PadSettingsActivity outcome;
    const std::optional<PresetEntry> entry = m_library.find(name);
    try {
        // A missing preset and an unreadable one both become a GenericException whose message() is
        // shown; unlike saving or renaming, the list is not reloaded here.
        if (!entry || !entry->settings)
            throw GenericException(entry ? entry->problem
                                         : QStringLiteral("there is no preset \"%1\"").arg(name));
        writePadSettingsFile(path, *entry->settings);
        outcome = PadSettingsDone{QStringLiteral("Exported to %1").arg(path)};
    } catch (const RecoverableError& error) {
        outcome = PadSettingsFailure{QStringLiteral("Could not export: ") + error.message()};
    }
    show(std::move(outcome));
}

} // namespace vantrelle::console
