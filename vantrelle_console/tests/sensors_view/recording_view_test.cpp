// Recording on the sensors page of a pad opened in the console, against a virtual pad.
#include "console/device/stepbox/elements/force_history_strip.h"
#include "console/device/stepbox/state/arrow_threshold_curve_cubit.h"
#include "console/device/stepbox/state/recording_cubit.h"
#include "console/device/stepbox/view/sensors_view.h"
#include "device_view_support.h"
#include "devices/stepbox/recording/recording_file.h"
#include "file_size_limit.h"
#include "vantrelle/core/detached.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using namespace vantrelle::console::testing;
using vantrelle::testing::runTask;
using vantrelle::testing::spinUntil;
using Phase = RecordingStatus::Phase;

namespace {
// Casts the frame's current page to SensorsView; qobject_cast yields null while any other page is
// shown, so callers use it only after opening "sensors".
SensorsView* sensorsPage(const OpenedPadApp& pad) {
    return qobject_cast<SensorsView*>(pad.frame()->page());
}

// Looks up the RecordingCubit provided under the connected pad rather than under the page, and
// dereferences it without a null check, so a pad without one would crash here.
RecordingCubit& recorderOf(const OpenedPadApp& pad) {
    return *findProvided<RecordingCubit>(pad.connected());
}

// Records from the page's own button until the pad has answered `readings` times.
bool recordFromThePage(OpenedPadApp& pad, qint64 readings) {
    // The page is fetched after the pad is open; the click goes through the page's own record
    // button, so the button's wiring to the cubit is what starts the recording.
    SensorsView* page = sensorsPage(pad);
    QTest::mouseClick(page->recordButton(), Qt::LeftButton);
    RecordingCubit& recorder = recorderOf(pad);
    // Polls for up to 20 s until the cubit is recording and has counted at least `readings`
    // answers; false on timeout, which every caller turns into an ASSERT failure.
    return spinUntil([&] {
        return recorder.state().phase == Phase::recording && recorder.state().readings >= readings;
    }, 20s);
}
} // namespace

// One recording walked through the page: the button's label flips RECORD, STOP, RECORD, the save
// button shows only once stopped, and the saved file reads back the same readings.
TEST(RecordingView, RecordStopAndSaveFromThePage) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* page = sensorsPage(pad);
    EXPECT_EQ(page->recordButton()->text(), QStringLiteral("RECORD"));
    EXPECT_FALSE(page->saveRecordingButton()->isVisible());

    // 200 readings leaves the strip far more than the 20 samples checked below, so a strip fed
    // only at the poll rate would fall short.
    ASSERT_TRUE(recordFromThePage(pad, 200));
    EXPECT_EQ(page->recordButton()->text(), QStringLiteral("STOP"));
    // Matching only "REC 00:0" accepts any elapsed time below ten seconds, since how long 200
    // readings take depends on how fast the pad answers.
    EXPECT_THAT(page->recordingStatusText()->text().toStdString(),
                ::testing::StartsWith("REC 00:0"));
    // The strip is fed every reading of the selected arrow, not ten a second.
    RecordingCubit& recorder = recorderOf(pad);
    const std::size_t shown = page->forceHistory()->shown().samples().size();
    EXPECT_GT(shown, 20u);

    // The same button stops; the phase is checked at once with no spin, so stopping must have
    // taken effect by the time the click returns.
    QTest::mouseClick(page->recordButton(), Qt::LeftButton);
    ASSERT_EQ(recorder.state().phase, Phase::stopped);
    EXPECT_EQ(page->recordButton()->text(), QStringLiteral("RECORD"));
    EXPECT_TRUE(page->saveRecordingButton()->isVisible());
    const auto recording = recorder.recording();
    ASSERT_TRUE(recording);
    // A recording stopped by the button is not marked as ended early, and its header lists four
    // arrows.
    EXPECT_FALSE(recording->end.endedEarly);
    EXPECT_EQ(recording->header.arrows.size(), 4u);

    QTemporaryDir dir;
    // The suggested file name is placed in a temporary directory that is removed when `dir` goes
    // out of scope.
    const QString path = dir.filePath(recorder.suggestedFileName());
    // runTask waits for the save to finish, so savedTo and the status text are final when checked.
    runTask(recorder.save(path));
    EXPECT_EQ(recorder.state().savedTo, path);
    EXPECT_THAT(page->recordingStatusText()->text().toStdString(),
                ::testing::HasSubstr(QFileInfo(path).fileName().toStdString()));
    // Reading the file back must give the very readings held in memory, and the header must keep
    // the pad's serial number.
    const vantrelle::devices::Recording read = vantrelle::devices::readRecordingFile(path);
    EXPECT_EQ(read.readings, recording->readings);
    EXPECT_EQ(read.header.pad.serialNumber, 12345678u);
}

// A point stepped on the chart while a recording runs, against a pad that answers late:
// the pad gets the edit right after the reading under way. (The page's own ten-a-second
// poll may have queued one more just before; the recorder adds none.)
TEST(RecordingView, AnEditOnTheChartIsNotHeldUpByARecording) {
    // A 10 ms latency on every answer keeps the recorder's reading requests in flight when the
    // edit arrives, which is what would hold an edit up.
    OpenedPadApp pad;
    pad.server.setFaults(vantrelle::sim::Faults{.latency = 10ms});
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* page = sensorsPage(pad);
    // Twenty readings are enough: the test needs only a recording under way.
    ASSERT_TRUE(recordFromThePage(pad, 20));

    // The listener is attached after recording has started, so `received` holds only commands sent
    // from this point on.
    std::vector<quint8> received;
    QObject::connect(&pad.server, &vantrelle::sim::PadServer::commandReceived,
                     [&](quint8 command) { received.push_back(command); });
    // The two command bytes counted below; the test only compares them with the bytes the pad
    // receives.
    constexpr quint8 kArrowState = 0x87;
    constexpr quint8 kMovePoint = 0x8A;
    // The curve is read again after every poll of the pending changes; an edit is taken
    // while it is loaded.
    ASSERT_TRUE(spinUntil([&] {
        return std::holds_alternative<ArrowThresholdCurveLoadSuccess>(page->curveCubit().state());
    }));
    // Everything up to `made` was sent before the edit; both searches below start there.
    const auto made = static_cast<std::ptrdiff_t>(received.size());
    // Steps point 1 of the loaded curve; the test needs only that this produces a move command on
    // the pad.
    page->curveCubit().stepPoint(1, 0.0, 0.05);
    ASSERT_TRUE(spinUntil([&] {
        return std::find(received.begin() + made, received.end(), kMovePoint) != received.end();
    }));
    // At most two arrow-state requests may precede the move: the recorder's reading under way and
    // one page poll queued just before; a third would mean the recorder queued readings ahead of
    // the edit.
    const auto move = std::find(received.begin() + made, received.end(), kMovePoint);
    EXPECT_LE(std::count(received.begin() + made, move, kArrowState), 2);
    // The edit leaves the recording running.
    EXPECT_EQ(recorderOf(pad).state().phase, Phase::recording);
}

TEST(RecordingView, AFullDiskKeepsTheRecordingToSaveElsewhere) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    // 300 readings so the file to write is expected to exceed the 1024-byte limit set below.
    ASSERT_TRUE(recordFromThePage(pad, 300));
    RecordingCubit& recorder = recorderOf(pad);
    // Stopped on the cubit directly, not through the page's button.
    recorder.stop();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.jsonl"));
    {
        // The limit object lives only in this block, so the second save below runs without it.
        vantrelle::testing::FileSizeLimit full(1024);
        runTask(recorder.save(path));
    }
    // A failed save leaves the recording stopped, names the file in saveFailure, shows "not saved"
    // on the page, leaves no file at the path and keeps the recording marked unsaved.
    EXPECT_EQ(recorder.state().phase, Phase::stopped);
    EXPECT_THAT(recorder.state().saveFailure.toStdString(), ::testing::HasSubstr("full.jsonl"));
    EXPECT_THAT(sensorsPage(pad)->recordingStatusText()->text().toStdString(),
                ::testing::HasSubstr("not saved"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(recorder.hasUnsavedRecording());

    // The same recording saved under another name clears saveFailure and writes every reading held
    // in memory.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.jsonl"));
    runTask(recorder.save(elsewhere));
    EXPECT_TRUE(recorder.state().saveFailure.isEmpty());
    EXPECT_EQ(vantrelle::devices::readRecordingFile(elsewhere).readings.size(),
              recorder.recording()->readings.size());
}

TEST(RecordingView, LeavingThePageEndsTheRecordingWhichWaitsThereToBeSaved) {
    OpenedPadApp pad;
    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    ASSERT_TRUE(recordFromThePage(pad, 100));
    // Opening another page of the same pad ends the recording; the spin below is needed because
    // the stop is observed after the page change, not during it.
    ASSERT_TRUE(pad.open(QStringLiteral("general")));
    // The cubit is found from the connected pad after the sensors page is gone, so it outlives the
    // page and keeps the recording.
    RecordingCubit& recorder = recorderOf(pad);
    ASSERT_TRUE(spinUntil([&] { return recorder.state().phase == Phase::stopped; }));
    ASSERT_TRUE(recorder.recording());
    EXPECT_EQ(recorder.recording()->end.reason, QStringLiteral("the sensors page was left"));

    ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
    SensorsView* page = sensorsPage(pad);
    // isVisibleTo(page) checks visibility relative to the new page, independent of whether its
    // window is shown yet.
    EXPECT_TRUE(page->saveRecordingButton()->isVisibleTo(page));
    EXPECT_THAT(page->recordingStatusText()->text().toStdString(),
                ::testing::HasSubstr("ended early: the sensors page was left"));
}

TEST(RecordingView, ARecordingLeftUnsavedWithThePadIsKept) {
    // XDG_DATA_HOME is pointed at a temporary directory for the block below and restored at the
    // end, so the kept file lands in a throwaway folder.
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    {
        OpenedPadApp pad;
        ASSERT_TRUE(pad.open(QStringLiteral("sensors")));
        ASSERT_TRUE(recordFromThePage(pad, 100));
        // The count when the pad is left; the kept file must hold at least these readings.
        const std::size_t recorded = recorderOf(pad).state().readings;
        // The window is taken before leaving, since the toast is looked for on it after the pad's
        // view is gone.
        QWidget* window = pad.connected()->window();
        // Going to the device list leaves the pad itself, not just the page; the reason written
        // below differs from the page-left case accordingly.
        pad.app.router().go(QStringLiteral("/device_list"));
        ASSERT_TRUE(spinUntil([&] { return pad.atDeviceList(); }));
        // The folder is looked up only after the environment change above has taken effect.
        const QDir folder(RecordingCubit::unsavedRecordingsFolder());
        ASSERT_TRUE(spinUntil([&] { return !folder.entryList(QDir::Files).isEmpty(); }));
        const QString kept = folder.filePath(folder.entryList(QDir::Files).front());
        // The kept file may be read while still partly written; a read error counts as not yet,
        // and the spin ends once the file holds every reading counted above.
        ASSERT_TRUE(spinUntil([&] {
            try {
                return vantrelle::devices::readRecordingFile(kept).readings.size() >= recorded;
            } catch (const vantrelle::devices::RecordingFileError&) {
                return false; // still being written
            }
        }));
        EXPECT_EQ(vantrelle::devices::readRecordingFile(kept).end.reason,
                  QStringLiteral("the pad was left"));
        EXPECT_TRUE(spinUntil([&] {
            return toastTitles(window).join('\n').contains(QStringLiteral("Unsaved recording kept in"));
        }));
    }
    // Restores the earlier value, which is empty if none was set.
    qputenv("XDG_DATA_HOME", previous);
}
