#pragma once

#include "devices/stepbox/backup/pad_settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Named pad settings kept on this computer, shared by the console and vantrelle-cli: the
// presets a user saved (presets/NAME.json) and the backups an update run made before it
// switched a pad into its bootloader (backups/*.json), all in the settings file format.
namespace vantrelle::devices {

struct PresetEntry {
    enum class Kind { preset, updateBackup };

    Kind kind = Kind::preset;
    // What a user types to pick it: a preset's own name; a backup's file name without
    // its extension.
    QString name;
    QString path;
    // When the backup was taken, or when the preset was last written.
    QDateTime date;
    // The file's contents; absent when the file cannot be read, and `problem` says why.
    std::optional<PadSettings> settings;
    QString problem;

    // The line a list shows: a preset's name; for a backup the pad, the update's versions
    // and the date, as in "Stage pad (12345678), before 1.2.12 → 1.3.0, 2026-12-17 03:40".
    QString title() const;
    // "1.2.12 → 1.3.0", "1.2.12 → stepbox-1.3.0.hex" or "1.2.12"; empty for a preset.
    QString updateVersions() const;

    bool operator==(const PresetEntry&) const = default;
};

// A failure of the library itself: a name it cannot take, one already taken or missing, a
// file it cannot move or remove. The message says which and why.
class PresetLibraryError : public RecoverableError {
public:
    explicit PresetLibraryError(QString message)
        : RecoverableError(QStringLiteral("PresetLibraryError"), std::move(message)) {}
};

class PresetLibrary {
public:
    // `dataDirectory` holds the presets/ and backups/ folders; sharedDataDirectory() in
    // the programs.
    explicit PresetLibrary(QString dataDirectory);

    // The console's application data folder, whichever of the programs asks, so both use
    // one library and an update run of either leaves its backup where both list it.
    static QString sharedDataDirectory();

    const QString& dataDirectory() const { return m_directory; }
    QString presetsDirectory() const;
    QString backupsDirectory() const;

    // Presets by name, then the backups newest first. Every file is read, so that a list
    // can say which ones cannot be used and why: a program with a window calls it away
    // from its UI thread.
    QList<PresetEntry> entries() const;
    // Names compare without regard to case, as they would on the file systems of Windows
    // and macOS.
    std::optional<PresetEntry> find(const QString& name) const;

    // Why `name` cannot name a preset (it becomes a file name on any system), or an empty
    // text when it can.
    static QString nameProblem(const QString& name);

    // Throws PresetLibraryError for a bad name, or a taken one unless `replace`; a write
    // failure as GenericException naming the file.
    PresetEntry save(const QString& name, const PadSettings& settings, bool replace = false);
    // A backup renamed becomes a preset. Throws PresetLibraryError.
    void rename(const QString& name, const QString& newName);
    void remove(const QString& name);

private:
    PresetEntry entryAt(const QString& path, PresetEntry::Kind kind) const;
    PresetEntry existing(const QString& name) const;

    QString m_directory;
};

} // namespace vantrelle::devices
