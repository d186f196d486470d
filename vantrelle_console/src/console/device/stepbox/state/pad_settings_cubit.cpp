/*
 * Drives the pad settings screen. Its state pairs the activity shown (idle, working, done or
 * failed) with the listing of presets and backups from a PresetLibrary. Each operation shows a
 * working activity, does its device or library work in a coroutine, then replaces only the
 * activity through show. Library work goes through onLibrary, and operations that change the
 * library reload the listing before showing their outcome. A directory watcher on the library's
 * folders triggers a reload whenever they change, and close removes the watched paths before
 * closing the cubit.
 */
#include "console/device/stepbox/state/pad_settings_cubit.h"

#include "devices/protocol_device.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace vantrelle::console {

using namespace devices;

namespace {
const QString kListing = QStringLiteral("Listing the presets and backups");
}

PadSettingsCubit::PadSettingsCubit(StepboxDevicePtr device, PresetLibrary library, QObject* parent)
    : Cubit(PadSettingsState{PadSettingsIdle{}, {}}, parent), m_device(std::move(device)),
      m_library(std::move(library)) {
    // A change may mean a folder has just appeared, so the watch list is refreshed before the new
    // listing is requested; once closed, the signal is ignored.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (isClosed())
            return;
        watchLibrary();
        startDetached(reloadPresets(), kListing);
    });
    watchLibrary();
    startDetached(reloadPresets(), kListing);
}

void PadSettingsCubit::close() {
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
    // The whole state is copied and only the activity is swapped, so the listing and presetsListed
    // survive every status message.
    PadSettingsState next = state();
    next.activity = std::move(activity);
    safeEmit(std::move(next));
}

QCoro::Task<> PadSettingsCubit::reloadPresets() {
    QPointer<PadSettingsCubit> self(this);
    // Each listing gets a rising serial, and a listing older than the one already shown is
    // dropped. If requests 1 and 2 run together and 2 is shown first, 1 then finds 1 < 2 and
    // returns without emitting.
    const quint64 asked = ++m_listingsAsked;
    const auto list = [](const PresetLibrary& library) { return library.entries(); };
    QList<PresetEntry> presets = co_await onLibrary(list);
    if (!self || self->isClosed() || asked < self->m_listingShown)
        co_return;
    self->m_listingShown = asked;
    PadSettingsState next = self->state();
    next.presets = std::move(presets);
    next.presetsListed = true;
    self->safeEmit(std::move(next));
}

std::optional<PadSettings> PadSettingsCubit::fitsThisPad(PadSettings settings,
                                                         const QString& source) {
    // A device that is not a ProtocolDevice is taken to be a stepbox.
    QString padType = QStringLiteral("stepbox");
    if (const auto* device = dynamic_cast<const ProtocolDevice*>(m_device.get()))
        padType = deviceTypeName(device->deviceType());
    QString reason;
    // The settings' deviceType must equal the pad's type name exactly; an alias, when present,
    // must also pass padCanKeepAlias.
    if (settings.deviceType != padType)
        reason = QStringLiteral("it holds the settings of a device of type %1, and this pad is "
                                "of type %2")
                     .arg(settings.deviceType, padType);
    else if (settings.alias && !padCanKeepAlias(*settings.alias))
        reason = QStringLiteral("its alias is not one the pad can keep (at most %1 bytes of "
                                "UTF-8, no NUL)")
                     .arg(kMaxAliasBytes);
    // Accepting clears any earlier message by showing idle; a refusal names the source and the
    // reason and yields nothing.
    if (reason.isEmpty()) {
        show(PadSettingsIdle{});
        return settings;
    }
    show(PadSettingsFailure{QStringLiteral("%1 is refused: %2").arg(source, reason)});
    return std::nullopt;
}

QCoro::Task<std::optional<PadSettings>> PadSettingsCubit::readFile(QString path) {
    QPointer<PadSettingsCubit> self(this);
    const QString name = QFileInfo(path).fileName();
    show(PadSettingsWorking{QStringLiteral("Reading %1...").arg(name)});
    // Parsing runs through blockingCall. A FormatException becomes an empty result carrying its
    // message; other exceptions are not caught here.
    const auto read = [path]() -> std::pair<std::optional<PadSettings>, QString> {
        try {
            return {padSettingsFromFileContents(readPadSettingsFileContents(path)), QString()};
        } catch (const FormatException& error) { // unreadable, or not a settings file
            return {std::nullopt, error.message()};
        }
    };
    auto outcome = co_await blockingCall(read);
    if (!self || self->isClosed())
        co_return std::nullopt;
    if (!outcome.first) {
        self->show(
            PadSettingsFailure{QStringLiteral("%1 is refused: %2").arg(name, outcome.second)});
        co_return std::nullopt;
    }
    co_return self->fitsThisPad(std::move(*outcome.first), name);
}

QCoro::Task<std::optional<PadSettings>> PadSettingsCubit::readPreset(QString name) {
    QPointer<PadSettingsCubit> self(this);
    show(PadSettingsWorking{QStringLiteral("Reading the preset...")});
    // Read again: the list may be older than the file.
    const auto find = [name](const PresetLibrary& library) { return library.find(name); };
    const std::optional<PresetEntry> entry = co_await onLibrary(find);
    if (!self || self->isClosed())
        co_return std::nullopt;
    // A preset missing from the library also refreshes the listing, so the stale entry leaves the
    // screen.
    if (!entry) {
        self->show(PadSettingsFailure{QStringLiteral("The preset \"%1\" is gone").arg(name)});
        startDetached(self->reloadPresets(), kListing);
        co_return std::nullopt;
    }
    // An entry the library could not read carries no settings but a problem text, and that text is
    // shown as the refusal.
    if (!entry->settings) {
        self->show(PadSettingsFailure{
            QStringLiteral("\"%1\" is refused: %2").arg(entry->title(), entry->problem)});
        co_return std::nullopt;
    }
    co_return self->fitsThisPad(*entry->settings, QStringLiteral("\"%1\"").arg(entry->title()));
}

QCoro::Task<std::optional<RestorePreview>> PadSettingsCubit::preview(PadSettings target) {
    QPointer<PadSettingsCubit> self(this);
    const auto device = m_device;
    show(PadSettingsWorking{QStringLiteral("Reading the pad's settings...")});
    std::optional<RestorePreview> preview;
    QString failure;
    try {
        const PadSettings current = co_await readPadSettings(device);
        // The preview rests on a fresh read of the pad, not on any earlier one.
        preview = previewRestore(current, target, true);
    } catch (const RecoverableError& error) {
        failure = QStringLiteral("The pad's settings could not be read: ") + error.toString();
    }
    if (!self)
        co_return std::nullopt;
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
        // withAlias is passed straight to restorePadSettings. The report is returned even when the
        // outcome cannot be shown, and it stays empty on failure.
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
        // The file is written only after the read succeeded, so a failed read leaves the path
        // untouched.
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
        // A read failure is kept as text and rethrown below, so read and save failures share one
        // handler and one listing refresh.
        settings = co_await readPadSettings(device);
    } catch (const RecoverableError& error) {
        failure = error.toString();
    }
    if (!self || self->isClosed())
        co_return;
    PadSettingsActivity outcome;
    try {
        if (!settings)
            throw GenericException(failure);
        const PadSettings read = *settings;
        const auto save = [name, read](PresetLibrary& library) { library.save(name, read); };
        co_await self->onLibrary(save);
        outcome = PadSettingsDone{QStringLiteral("Preset \"%1\" saved").arg(name)};
    } catch (const RecoverableError& error) {
        // A library error shows its bare message; any other error, such as the rethrown read
        // failure, shows toString().
        outcome = PadSettingsFailure{QStringLiteral("The preset could not be saved: ") +
                                     (dynamic_cast<const PresetLibraryError*>(&error)
                                          ? error.message()
                                          : error.toString())};
    }
    co_await showAfterListing(self, std::move(outcome));
}

QCoro::Task<> PadSettingsCubit::renamePreset(QString name, QString newName) {
    QPointer<PadSettingsCubit> self(this);
    PadSettingsActivity outcome;
    try {
        const auto rename = [name, newName](PresetLibrary& library) {
            library.rename(name, newName);
        };
        co_await onLibrary(rename);
        outcome = PadSettingsDone{QStringLiteral("Renamed to \"%1\"").arg(newName)};
    } catch (const PresetLibraryError& error) {
        outcome = PadSettingsFailure{QStringLiteral("Could not rename: ") + error.message()};
    }
    co_await showAfterListing(self, std::move(outcome));
}

QCoro::Task<> PadSettingsCubit::deletePreset(QString name) {
    QPointer<PadSettingsCubit> self(this);
    PadSettingsActivity outcome;
    try {
        const auto remove = [name](PresetLibrary& library) { library.remove(name); };
        co_await onLibrary(remove);
        outcome = PadSettingsDone{QStringLiteral("Deleted \"%1\"").arg(name)};
    } catch (const PresetLibraryError& error) {
        outcome = PadSettingsFailure{QStringLiteral("Could not delete: ") + error.message()};
    }
    co_await showAfterListing(self, std::move(outcome));
}

QCoro::Task<> PadSettingsCubit::exportPreset(QString name, QString path) {
    QPointer<PadSettingsCubit> self(this);
    PadSettingsActivity outcome;
    try {
        const auto exportIt = [name, path](const PresetLibrary& library) {
            const std::optional<PresetEntry> entry = library.find(name);
            // The lookup and the write both run inside the library call, so the export uses the
            // entry as it is now, not the listed one. A missing entry and an unreadable one each
            // throw with their own text.
            if (!entry || !entry->settings)
                throw GenericException(
                    entry ? entry->problem : QStringLiteral("there is no preset \"%1\"").arg(name));
            writePadSettingsFile(path, *entry->settings);
        };
        co_await onLibrary(exportIt);
        outcome = PadSettingsDone{QStringLiteral("Exported to %1").arg(path)};
    } catch (const RecoverableError& error) {
        outcome = PadSettingsFailure{QStringLiteral("Could not export: ") + error.message()};
    }
    // Exporting leaves the library unchanged, so no listing reload comes before the outcome.
    if (self)
        self->show(std::move(outcome));
}

// The library changed: its new listing first, then the word on what was done, as a user
// reads them.
QCoro::Task<> PadSettingsCubit::showAfterListing(QPointer<PadSettingsCubit> self,
                                                 PadSettingsActivity outcome) {
    // The holder may be gone after the operation's await, so self is checked before the reload and
    // again after it.
    if (!self || self->isClosed())
        co_return;
    // Awaited, so the listing is emitted before the outcome. This reload also takes a serial, so
    // an older listing that finishes afterwards is dropped.
    co_await self->reloadPresets();
    if (self)
        self->show(std::move(outcome));
}

} // namespace vantrelle::console
