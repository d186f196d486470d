// The preset library on a temporary folder: names, saving, renaming, and the backups of
// update runs listed beside the presets.
#include "devices/stepbox/backup/preset_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrelle::devices {
namespace {

using ::testing::HasSubstr;

PadSettings padSettings(quint32 serial, std::optional<QString> alias) {
    PadSettings settings;
    settings.serialNumber = serial;
    settings.version = QStringLiteral("1.2.12");
    settings.alias = std::move(alias);
    for (ArrowDirection direction : kArrowDirections)
        settings.curve(direction).points = {{-1.0, 0.5}, {1.0, 0.5}};
    return settings;
}

QStringList names(const QList<PresetEntry>& entries) {
    QStringList out;
    for (const PresetEntry& entry : entries)
        out << entry.name;
    return out;
}

TEST(PresetLibraryTest, ANameMustBeOneEveryFileSystemTakes) {
    const struct {
        const char* name;
        const char* problem; // empty: accepted
    } cases[] = {
        {"Stage left", ""},
        {"Tournament 2026 (soft)", ""},
        {"é-ü ✓", ""},
        {"", "needs a name"},
        {"   ", "needs a name"},
        {" padded", "cannot start or end with a space"},
        {"../up", "cannot hold \"/\""},
        {"a\\b", "cannot hold \"\\\""},
        {"what?", "cannot hold \"?\""},
        {"tab\there", "control characters"},
        {".hidden", "cannot start or end with a dot"},
        {"ends.", "cannot start or end with a dot"},
        {"con", "a name Windows keeps"},
        {"COM3.json", "a name Windows keeps"},
    };
    for (const auto& c : cases) {
        const QString problem = PresetLibrary::nameProblem(QString::fromUtf8(c.name));
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
        else
            EXPECT_THAT(problem.toStdString(), HasSubstr(c.problem)) << c.name;
    }
    EXPECT_FALSE(PresetLibrary::nameProblem(QString(65, u'x')).isEmpty());
}

TEST(PresetLibraryTest, PresetsAreSavedFoundRenamedAndRemovedByName) {
    QTemporaryDir data;
    PresetLibrary library(data.path());
    EXPECT_TRUE(library.entries().isEmpty()); // no folder yet

    const PresetEntry saved = library.save(QStringLiteral("Stage left"), padSettings(7, "Left"));
    EXPECT_EQ(saved.path, data.filePath(QStringLiteral("presets/Stage left.json")));
    ASSERT_TRUE(saved.settings);
    EXPECT_EQ(saved.settings->alias, QStringLiteral("Left"));
    library.save(QStringLiteral("another"), padSettings(8, std::nullopt));
    EXPECT_EQ(names(library.entries()), (QStringList{"another", "Stage left"}));

    ASSERT_TRUE(library.find(QStringLiteral("STAGE LEFT")));
    EXPECT_EQ(library.find(QStringLiteral("STAGE LEFT"))->name, QStringLiteral("Stage left"));
    EXPECT_THROW(library.save(QStringLiteral("stage left"), padSettings(9, "x")), PresetLibraryError);
    library.save(QStringLiteral("stage left"), padSettings(9, "x"), true);
    EXPECT_EQ(library.find(QStringLiteral("Stage left"))->settings->serialNumber, 9u);
    EXPECT_EQ(library.entries().size(), 2); // replaced, not doubled

    EXPECT_THROW(library.rename(QStringLiteral("another"), QStringLiteral("Stage LEFT")),
                 PresetLibraryError);
    library.rename(QStringLiteral("Stage left"), QStringLiteral("Stage right"));
    library.rename(QStringLiteral("another"), QStringLiteral("ANOTHER")); // case alone
    EXPECT_EQ(names(library.entries()), (QStringList{"ANOTHER", "Stage right"}));
    EXPECT_THROW(library.rename(QStringLiteral("gone"), QStringLiteral("x")), PresetLibraryError);

    library.remove(QStringLiteral("another"));
    EXPECT_EQ(names(library.entries()), (QStringList{"Stage right"}));
    EXPECT_THROW(library.remove(QStringLiteral("another")), PresetLibraryError);
}

TEST(PresetLibraryTest, BackupsOfUpdatesFollowThePresetsNewestFirstNamedByPadAndVersions) {
    QTemporaryDir data;
    PresetLibrary library(data.path());
    library.save(QStringLiteral("Mine"), padSettings(1, "Mine"));
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("backups")));
    PadSettings before = padSettings(12345678, "Stage left");
    before.updateTo = QStringLiteral("1.3.0");
    writePadSettingsFile(data.filePath(QStringLiteral("backups/stepbox-12345678-20261217-034005.json")),
                         before);
    PadSettings older = padSettings(12345678, std::nullopt);
    writePadSettingsFile(data.filePath(QStringLiteral("backups/stepbox-12345678-20251101-120000.json")),
                         older);
    QFile damaged(data.filePath(QStringLiteral("backups/stepbox-1-20240101-000000.json")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"formatVersion\": 1,");
    damaged.close();

    const QList<PresetEntry> entries = library.entries();
    ASSERT_EQ(names(entries), (QStringList{"Mine", "stepbox-12345678-20261217-034005",
                                           "stepbox-12345678-20251101-120000",
                                           "stepbox-1-20240101-000000"}));
    EXPECT_EQ(entries[1].kind, PresetEntry::Kind::updateBackup);
    EXPECT_EQ(entries[1].title(),
              QStringLiteral("Stage left (12345678), before 1.2.12 → 1.3.0, 2026-12-17 03:40"));
    EXPECT_EQ(entries[2].title(), QStringLiteral("Stepbox 12345678, before 1.2.12, 2025-11-01 12:00"));
    // A damaged file is listed with its reason, never hidden or fatal.
    EXPECT_FALSE(entries[3].settings);
    EXPECT_THAT(entries[3].problem.toStdString(), HasSubstr("not a settings file"));

    // A backup renamed becomes a preset, and no longer the record of an update.
    library.rename(entries[1].name, QStringLiteral("Before the update"));
    const auto renamed = library.find(QStringLiteral("Before the update"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->kind, PresetEntry::Kind::preset);
    EXPECT_EQ(library.entries().size(), 4);
}

} // namespace
} // namespace vantrelle::devices
