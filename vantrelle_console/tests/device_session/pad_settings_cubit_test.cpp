// The settings card's holder and its library on disk, without a window: the folders are
// listed and read away from the thread that draws, refused files are named with their
// reason beside the good ones, and what comes back after the holder closed is dropped.
#include "console/device/stepbox/state/pad_settings_cubit.h"
#include "devices/stepbox/backup/preset_library.h"
#include "session_support.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <sys/stat.h>

using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using namespace vantrelle::devices;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;

namespace {

// A library folder holding one good preset and, beside it, what anyone may leave there:
// a link to an endless device, a FIFO nobody writes to, a link to nothing, a damaged file.
struct PresetFolderOnDisk {
    explicit PresetFolderOnDisk(const OpenPad& pad) {
        library.save(QStringLiteral("Good"), runTask(readPadSettings(pad.device)));
        const QDir presets(library.presetsDirectory());
        EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), presets.filePath("zero.json")));
        EXPECT_EQ(::mkfifo(QFile::encodeName(presets.filePath("fifo.json")).constData(), 0600), 0);
        EXPECT_TRUE(QFile::link(presets.filePath("gone.json"), presets.filePath("dangling.json")));
        QFile damaged(presets.filePath(QStringLiteral("damaged.json")));
        EXPECT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"formatVersion\": 1,");
    }
    QString path(const char* name) const {
        return QDir(library.presetsDirectory()).filePath(QString::fromLatin1(name));
    }

    QTemporaryDir data;
    PresetLibrary library{data.path()};
};

QMap<QString, QString> problemsByName(const QList<PresetEntry>& entries) {
    QMap<QString, QString> problems;
    for (const PresetEntry& entry : entries)
        problems[entry.name] = entry.settings ? QStringLiteral("-") : entry.problem;
    return problems;
}

} // namespace

TEST(PadSettingsCubit, ListsTheLibraryAwayFromTheWindowsThreadAndNamesWhatItRefuses) {
    OpenPad pad;
    const PresetFolderOnDisk folder(pad);
    PadSettingsCubit cubit(pad.device, folder.library);
    // Built and handed back before a single file was read: the listing comes later,
    // through the event loop.
    EXPECT_TRUE(cubit.state().presets.isEmpty());
    EXPECT_FALSE(cubit.state().presetsListed);

    ASSERT_TRUE(spinUntil([&] { return cubit.state().presetsListed; }));
    const QMap<QString, QString> problems = problemsByName(cubit.state().presets);
    EXPECT_EQ(problems.value("Good"), QStringLiteral("-"));
    EXPECT_EQ(problems.value("zero"), QStringLiteral("it is not a regular file"));
    EXPECT_EQ(problems.value("fifo"), QStringLiteral("it is not a regular file"));
    EXPECT_EQ(problems.value("dangling"), QStringLiteral("No such file or directory"));
    EXPECT_THAT(problems.value("damaged").toStdString(), ::testing::HasSubstr("not a settings file"));
    EXPECT_EQ(problems.size(), 5);

    // A file picked by hand is read the same way, and refused with the same reasons.
    const struct {
        const char* file;
        const char* status;
    } picked[] = {
        {"zero.json", "zero.json is refused: it is not a regular file"},
        {"fifo.json", "fifo.json is refused: it is not a regular file"},
        {"dangling.json", "dangling.json is refused: No such file or directory"},
    };
    for (const auto& c : picked) {
        auto reading = cubit.readFile(folder.path(c.file));
        EXPECT_TRUE(cubit.isWorking()) << c.file; // not read yet
        EXPECT_FALSE(runTask(std::move(reading))) << c.file;
        EXPECT_EQ(cubit.state().activity, PadSettingsActivity(PadSettingsFailure{c.status}));
    }
    EXPECT_TRUE(runTask(cubit.readPreset(QStringLiteral("good"))));
    EXPECT_EQ(cubit.state().activity, PadSettingsActivity(PadSettingsIdle{}));
}

// The card may close (the user leaves the page) while a listing is out on its thread; the
// listing ends later and must find nothing of the holder to touch.
TEST(PadSettingsCubit, AListingThatReturnsAfterTheHolderClosedOrWentIsDropped) {
    OpenPad pad;
    const PresetFolderOnDisk folder(pad);

    PadSettingsCubit closed(pad.device, folder.library);
    StateLog log(closed);
    auto late = closed.reloadPresets();
    closed.close();
    runTask(std::move(late));
    EXPECT_TRUE(log.states.empty());
    EXPECT_FALSE(closed.state().presetsListed);

    auto* gone = new PadSettingsCubit(pad.device, folder.library);
    auto orphan = gone->reloadPresets();
    auto reading = gone->readPreset(QStringLiteral("Good"));
    delete gone;
    runTask(std::move(orphan));
    EXPECT_FALSE(runTask(std::move(reading)));
}
