#include "devices/stepbox/backup/preset_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

namespace vantrelle::devices {

namespace {

const QString kExtension = QStringLiteral(".json");
constexpr int kMaxNameLength = 64;

// The time an update run wrote into a backup's name ("...-20261217-034000.json", or
// "...-20261217-034000-2.json" when that name was taken).
std::optional<QDateTime> dateInName(const QString& baseName) {
    static const QRegularExpression pattern(QStringLiteral("-(\\d{8}-\\d{6})(?:-\\d+)?$"));
    const QRegularExpressionMatch match = pattern.match(baseName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime date =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    return date.isValid() ? std::optional(date) : std::nullopt;
}

QString padName(const PadSettings& settings) {
    const QString serial = QString::number(settings.serialNumber);
    if (settings.alias && !settings.alias->trimmed().isEmpty())
        // Isolated: direction marks in the alias reorder only the alias, not the title.
        return QStringLiteral("\u2068%1\u2069 (%2)").arg(settings.alias->trimmed(), serial);
    return QStringLiteral("Stepbox %1").arg(serial);
}

// Names compare as file systems that fold case and Unicode forms do: "été" typed as one
// character or as "e" and an accent is one name.
bool sameName(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C)
               .compare(b.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive) == 0;
}

QStringList settingsFilesIn(const QDir& folder) {
    // FIFOs, devices and broken links too: they are listed with the reason they cannot be
    // read, rather than left out without a word.
    return folder.entryList({QLatin1Char('*') + kExtension}, QDir::Files | QDir::System,
                            QDir::Name);
}

} // namespace

QString PresetEntry::updateVersions() const {
    if (kind != Kind::updateBackup || !settings)
        return {};
    if (!settings->updateTo)
        return settings->version;
    return settings->version + QStringLiteral(" → ") + *settings->updateTo;
}

QString PresetEntry::title() const {
    if (kind == Kind::preset)
        return name;
    const QString when = date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!settings)
        return QStringLiteral("Backup of %1").arg(when);
    return QStringLiteral("%1, before %2, %3").arg(padName(*settings), updateVersions(), when);
}

PresetLibrary::PresetLibrary(QString dataDirectory) : m_directory(std::move(dataDirectory)) {}

QString PresetLibrary::sharedDataDirectory() {
    // The folder follows the application's names; vantrelle-cli borrows the console's for
    // the moment it asks.
    const QString application = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    QCoreApplication::setApplicationName(QStringLiteral("Vantrelle Console"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrelle"));
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(application);
    QCoreApplication::setOrganizationName(organization);
    return directory;
}

QString PresetLibrary::presetsDirectory() const {
    return QDir(m_directory).filePath(QStringLiteral("presets"));
}

QString PresetLibrary::backupsDirectory() const {
    return QDir(m_directory).filePath(QStringLiteral("backups"));
}

PresetEntry PresetLibrary::entryAt(const QString& path, PresetEntry::Kind kind) const {
    const QFileInfo info(path);
    PresetEntry entry;
    entry.kind = kind;
    entry.path = path;
    entry.name = info.completeBaseName();
    entry.date = info.lastModified();
    if (kind == PresetEntry::Kind::updateBackup)
        if (const auto taken = dateInName(entry.name))
            entry.date = *taken;
    try {
        entry.settings = padSettingsFromFileContents(readPadSettingsFileContents(path));
    } catch (const FormatException& error) { // unreadable, or not a settings file
        entry.problem = error.message();
    }
    return entry;
}

QList<PresetEntry> PresetLibrary::entries() const {
    QList<PresetEntry> presets;
    const QDir presetFolder(presetsDirectory());
    for (const QString& file : settingsFilesIn(presetFolder))
        presets.append(entryAt(presetFolder.filePath(file), PresetEntry::Kind::preset));
    std::sort(presets.begin(), presets.end(), [](const PresetEntry& a, const PresetEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });

    QList<PresetEntry> backups;
    const QDir backupFolder(backupsDirectory());
    for (const QString& file : settingsFilesIn(backupFolder))
        backups.append(entryAt(backupFolder.filePath(file), PresetEntry::Kind::updateBackup));
    std::stable_sort(backups.begin(), backups.end(),
                     [](const PresetEntry& a, const PresetEntry& b) { return a.date > b.date; });
    return presets + backups;
}

std::optional<PresetEntry> PresetLibrary::find(const QString& name) const {
    for (const PresetEntry& entry : entries())
        if (sameName(entry.name, name))
            return entry;
    return std::nullopt;
}

PresetEntry PresetLibrary::existing(const QString& name) const {
    if (auto entry = find(name))
        return *entry;
    throw PresetLibraryError(QStringLiteral("there is no preset \"%1\"").arg(name));
}

QString PresetLibrary::nameProblem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("a preset needs a name");
    if (name != name.trimmed())
        return QStringLiteral("a preset's name cannot start or end with a space");
    if (name.size() > kMaxNameLength)
        return QStringLiteral("a preset's name is at most %1 characters").arg(kMaxNameLength);
    // The name is a file name here and on Windows: no separators, nothing Windows keeps
    // for itself, and no leading dot that would hide the file.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("a preset's name cannot hold control characters");
        // Zero-width and direction marks: two names that look alike, or a name that
        // reorders the line it is shown in.
        if (c.category() == QChar::Other_Format)
            return QStringLiteral("a preset's name cannot hold invisible formatting "
                                  "characters (U+%1)")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        if (forbidden.contains(c))
            return QStringLiteral("a preset's name cannot hold \"%1\"").arg(c);
    }
    if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.')))
        return QStringLiteral("a preset's name cannot start or end with a dot");
    static const QRegularExpression reserved(
        // Windows keeps COM¹ to COM³ and LPT¹ to LPT³ (superscript digits) too.
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9\\x{B9}\\x{B2}\\x{B3}]|LPT[1-9\\x{B9}\\x{B2}\\x{B3}])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(name).hasMatch())
        return QStringLiteral("\"%1\" is a name Windows keeps for a device").arg(name);
    return {};
}

PresetEntry PresetLibrary::save(const QString& name, const PadSettings& settings, bool replace) {
    if (const QString problem = nameProblem(name); !problem.isEmpty())
        throw PresetLibraryError(problem);
    QString path = QDir(presetsDirectory()).filePath(name + kExtension);
    if (const auto taken = find(name)) {
        if (!replace || taken->kind != PresetEntry::Kind::preset)
            throw PresetLibraryError(QStringLiteral("a preset \"%1\" exists already").arg(taken->name));
        path = taken->path; // keeps the spelling the user first gave it
    }
    if (!QDir().mkpath(presetsDirectory()))
        throw PresetLibraryError(QStringLiteral("could not create %1").arg(presetsDirectory()));
    PadSettings kept = settings;
    kept.updateTo.reset(); // a preset is no longer the record of an update
    writePadSettingsFile(path, kept);
    return entryAt(path, PresetEntry::Kind::preset);
}

void PresetLibrary::rename(const QString& name, const QString& newName) {
    const PresetEntry entry = existing(name);
    if (const QString problem = nameProblem(newName); !problem.isEmpty())
        throw PresetLibraryError(problem);
    if (const auto taken = find(newName); taken && taken->path != entry.path)
        throw PresetLibraryError(QStringLiteral("a preset \"%1\" exists already").arg(taken->name));
    if (!QDir().mkpath(presetsDirectory()))
        throw PresetLibraryError(QStringLiteral("could not create %1").arg(presetsDirectory()));
    const QString target = QDir(presetsDirectory()).filePath(newName + kExtension);
    if (target == entry.path)
        return;
    // A change of case alone is a rename to itself where names ignore case: through a
    // temporary name, so that it takes everywhere.
    const QString step = target + QStringLiteral(".renaming");
    if (!QFile::rename(entry.path, step) || !QFile::rename(step, target)) {
        QFile::rename(step, entry.path);
        throw PresetLibraryError(
            QStringLiteral("could not rename %1 to %2").arg(entry.path, target));
    }
}

void PresetLibrary::remove(const QString& name) {
    const PresetEntry entry = existing(name);
    if (!QFile::remove(entry.path))
        throw PresetLibraryError(QStringLiteral("could not remove %1").arg(entry.path));
}

} // namespace vantrelle::devices
