// The preset library on a temporary folder: names, saving, renaming, and the backups of
// update runs listed beside the presets.
#include "devices/stepbox/backup/preset_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMap>
#include <sys/stat.h>

namespace vantrelle::devices {
namespace {

using ::testing::HasSubstr;

// Settings for one pad: the given serial and alias, a fixed version, and a flat two-point curve
// (0.5 from -1 to 1) on every arrow. Presets built with it differ only in serial and alias.
PadSettings padSettings(quint32 serial, std::optional<QString> alias) {
    PadSettings settings;
    settings.serialNumber = serial;
    settings.version = QStringLiteral("1.2.12");
    settings.alias = std::move(alias);
    for (ArrowDirection direction : kArrowDirections)
        settings.curve(direction).points = {{-1.0, 0.5}, {1.0, 0.5}};
    return settings;
}

// Keeps the order entries() returned, so the list comparisons below check the listing order
// itself.
QStringList names(const QList<PresetEntry>& entries) {
    QStringList out;
    for (const PresetEntry& entry : entries)
        out << entry.name;
    return out;
}

TEST(PresetLibraryTest, ANameMustBeOneEveryFileSystemTakes) {
    // Unicode text, digits and parentheses pass. Separators, leading or trailing spaces or dots,
    // control and invisible formatting characters, and reserved device names are refused. Reserved
    // names are refused in any case, with an extension, or with a superscript digit. COM10 passing
    // while COM3 is refused shows that only single-digit device numbers count as reserved.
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
        {"COM\u00b9", "a name Windows keeps"}, // superscript one
        {"lpt\u00b3.txt", "a name Windows keeps"},
        {"COM10", ""},
        {"Stage\u200bleft", "invisible formatting characters (U+200B)"},
        {"evil\u202etxt.json", "invisible formatting characters (U+202E)"},
    };
    // Refusals are matched by substring, so a reason may carry more words around the quoted phrase
    // without breaking the case.
    for (const auto& c : cases) {
        const QString problem = PresetLibrary::nameProblem(QString::fromUtf8(c.name));
        // An empty problem literal marks a name that must be accepted; its first character being
        // the terminator is how the empty literal is recognised.
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
        else
            EXPECT_THAT(problem.toStdString(), HasSubstr(c.problem)) << c.name;
    }
    // A name of 65 characters is refused, so the length cap lies at 64 characters or fewer.
    EXPECT_FALSE(PresetLibrary::nameProblem(QString(65, u'x')).isEmpty());
}

TEST(PresetLibraryTest, NamesInEitherUnicodeFormAreOneName) {
    QTemporaryDir data;
    PresetLibrary library(data.path());
    const QString composed = QStringLiteral("\u00e9t\u00e9");     // é as one character
    const QString decomposed = QStringLiteral("e\u0301te\u0301"); // e and a combining accent
    // The preset is saved in composed form and looked up in decomposed form. Finding it shows that
    // names are compared after Unicode normalization, so the second save collides without the
    // overwrite flag and the folder still holds one entry.
    library.save(composed, padSettings(1, "Mine"));
    ASSERT_TRUE(library.find(decomposed));
    EXPECT_THROW(library.save(decomposed, padSettings(2, "Other")), PresetLibraryError);
    EXPECT_EQ(library.entries().size(), 1);
}

// What sits in the folders may be anything a user or another program put there: each is
// listed with its reason, nothing is read past the size of a settings file, and nothing
// waits (a FIFO blocks whoever opens it to read).
TEST(PresetLibraryTest, FilesThatAreNotRegularFilesAreListedAsRefused) {
    QTemporaryDir data;
    PresetLibrary library(data.path());
    library.save(QStringLiteral("Good"), padSettings(1, "Mine"));
    const QDir presets(library.presetsDirectory());
    // A link to /dev/zero would give bytes without end if read, so it has to be refused by its
    // type before any reading.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), presets.filePath("zero.json")));
    // A FIFO with a preset's extension: opening it to read would block until a writer appears, so
    // the listing must check the type before opening.
    ASSERT_EQ(::mkfifo(QFile::encodeName(presets.filePath("fifo.json")).constData(), 0600), 0);
    // A directory named like a preset. The keys checked below show it is left out of the listing
    // entirely, unlike the other refused entries.
    ASSERT_TRUE(presets.mkdir(QStringLiteral("folder.json")));
    QFile large(presets.filePath(QStringLiteral("large.json")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte past the limit. The file is grown by resize, so it need not hold real data, and it
    // must be refused by its size alone.
    ASSERT_TRUE(large.resize(maxPadSettingsFileSize + 1));
    large.close();

    // The link's target is never created, so the link dangles and its problem is the system's own
    // error text.
    ASSERT_TRUE(QFile::link(presets.filePath("gone.json"), presets.filePath("dangling.json")));

    const QList<PresetEntry> entries = library.entries();
    QMap<QString, QString> problems;
    for (const PresetEntry& entry : entries)
        problems[entry.name] = entry.problem;
    // Everything but the folder is listed, the good preset among the refused ones.
    EXPECT_EQ(problems.keys(), (QStringList{"Good", "dangling", "fifo", "large", "zero"}));
    EXPECT_TRUE(problems.value("Good").isEmpty());
    EXPECT_EQ(problems.value("large"), QStringLiteral("the file is larger than a settings file can be"));
    EXPECT_EQ(problems.value("dangling"), QStringLiteral("No such file or directory"));
    for (const char* name : {"zero", "fifo"})
        EXPECT_EQ(problems.value(name), QStringLiteral("it is not a regular file")) << name;
    // The low-level reader also refuses the device link, the FIFO and the directory on its own,
    // not just the listing. If it returns normally, ADD_FAILURE marks the test.
    for (const char* name : {"zero.json", "fifo.json", "folder.json"}) {
        try {
            readPadSettingsFileContents(presets.filePath(name));
            ADD_FAILURE() << name << " was read";
        } catch (const PadSettingsFileUnreadable& error) {
            EXPECT_EQ(error.message(), QStringLiteral("it is not a regular file")) << name;
        }
    }
}

TEST(PresetLibraryTest, PresetsAreSavedFoundRenamedAndRemovedByName) {
    QTemporaryDir data;
    PresetLibrary library(data.path());
    EXPECT_TRUE(library.entries().isEmpty()); // no folder yet

    // save returns the stored entry. Its path is the name plus .json inside a presets folder under
    // the data path, and its settings are filled in.
    const PresetEntry saved = library.save(QStringLiteral("Stage left"), padSettings(7, "Left"));
    EXPECT_EQ(saved.path, data.filePath(QStringLiteral("presets/Stage left.json")));
    ASSERT_TRUE(saved.settings);
    EXPECT_EQ(saved.settings->alias, QStringLiteral("Left"));
    library.save(QStringLiteral("another"), padSettings(8, std::nullopt));
    // "another" comes before "Stage left" even though lowercase letters sort after uppercase by
    // code point, so the listing is ordered without regard to case.
    EXPECT_EQ(names(library.entries()), (QStringList{"another", "Stage left"}));

    // Lookup ignores case but returns the name as it was stored.
    ASSERT_TRUE(library.find(QStringLiteral("STAGE LEFT")));
    EXPECT_EQ(library.find(QStringLiteral("STAGE LEFT"))->name, QStringLiteral("Stage left"));
    // A name differing only in case counts as taken: without the overwrite flag save throws, and
    // with it (the third argument) the existing preset is replaced.
    EXPECT_THROW(library.save(QStringLiteral("stage left"), padSettings(9, "x")), PresetLibraryError);
    library.save(QStringLiteral("stage left"), padSettings(9, "x"), true);
    EXPECT_EQ(library.find(QStringLiteral("Stage left"))->settings->serialNumber, 9u);
    EXPECT_EQ(library.entries().size(), 2); // replaced, not doubled

    // Renaming onto a name that matches another preset apart from case is refused, just like an
    // exact clash.
    EXPECT_THROW(library.rename(QStringLiteral("another"), QStringLiteral("Stage LEFT")),
                 PresetLibraryError);
    library.rename(QStringLiteral("Stage left"), QStringLiteral("Stage right"));
    library.rename(QStringLiteral("another"), QStringLiteral("ANOTHER")); // case alone
    EXPECT_EQ(names(library.entries()), (QStringList{"ANOTHER", "Stage right"}));
    EXPECT_THROW(library.rename(QStringLiteral("gone"), QStringLiteral("x")), PresetLibraryError);

    // Removing by the old lowercase spelling still hits the entry now called "ANOTHER", and a
    // second removal throws because nothing matches.
    library.remove(QStringLiteral("another"));
    EXPECT_EQ(names(library.entries()), (QStringList{"Stage right"}));
    EXPECT_THROW(library.remove(QStringLiteral("another")), PresetLibraryError);
}

TEST(PresetLibraryTest, BackupsOfUpdatesFollowThePresetsNewestFirstNamedByPadAndVersions) {
    QTemporaryDir data;
    PresetLibrary library(data.path());
    library.save(QStringLiteral("Mine"), padSettings(1, "Mine"));
    // Backups live in a backups folder beside presets under the same data path, and entries()
    // lists both folders.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("backups")));
    PadSettings before = padSettings(12345678, "Stage left");
    // Setting updateTo makes the backup's title show the version the update was heading to.
    before.updateTo = QStringLiteral("1.3.0");
    writePadSettingsFile(data.filePath(QStringLiteral("backups/stepbox-12345678-20261217-034005.json")),
                         before);
    PadSettings older = padSettings(12345678, std::nullopt);
    writePadSettingsFile(data.filePath(QStringLiteral("backups/stepbox-12345678-20251101-120000.json")),
                         older);
    // Truncated JSON: the listing must still include it, with a problem and no settings.
    QFile damaged(data.filePath(QStringLiteral("backups/stepbox-1-20240101-000000.json")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"formatVersion\": 1,");
    damaged.close();

    const QList<PresetEntry> entries = library.entries();
    // Presets come first, then backups newest first by the date and time in their file names:
    // 20261217 before 20251101 before 20240101.
    ASSERT_EQ(names(entries), (QStringList{"Mine", "stepbox-12345678-20261217-034005",
                                           "stepbox-12345678-20251101-120000",
                                           "stepbox-1-20240101-000000"}));
    EXPECT_EQ(entries[1].kind, PresetEntry::Kind::updateBackup);
    // Title for a pad with an alias: the alias is wrapped in the U+2068/U+2069 isolation marks,
    // followed by the serial in parentheses, the saved version, an arrow to updateTo, and the file
    // name's date and time without seconds.
    EXPECT_EQ(entries[1].title(),
              QStringLiteral("\u2068Stage left\u2069 (12345678), before 1.2.12 → 1.3.0, 2026-12-17 03:40"));
    // Without an alias the title names the pad by model and serial with no isolation marks, and
    // without updateTo there is no arrow.
    EXPECT_EQ(entries[2].title(), QStringLiteral("Stepbox 12345678, before 1.2.12, 2025-11-01 12:00"));
    // A damaged file is listed with its reason, never hidden or fatal.
    EXPECT_FALSE(entries[3].settings);
    EXPECT_THAT(entries[3].problem.toStdString(), HasSubstr("not a settings file"));

    // A backup renamed becomes a preset, and no longer the record of an update.
    library.rename(entries[1].name, QStringLiteral("Before the update"));
    const auto renamed = library.find(QStringLiteral("Before the update"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->kind, PresetEntry::Kind::preset);
    // Still four entries: the renamed backup moved into the presets rather than being copied.
    EXPECT_EQ(library.entries().size(), 4);
}

} // namespace
} // namespace vantrelle::devices
